#include "marketplaces/categorymatchitem.h"

CategoryMatchItem::CategoryMatchItem(const QString &id, const QString &path, const QString &name)
    : QObject(nullptr)
    , id(id)
    , path(path)
    , name(name)
{
}
