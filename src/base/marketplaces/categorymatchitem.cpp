#include "marketplaces/categorymatchitem.h"

CategoryMatchItem::CategoryMatchItem()
    : QObject(nullptr)
{
}

CategoryMatchItem::CategoryMatchItem(const QString &id, const QString &path, const QString &attributes)
    : QObject(nullptr)
    , id(id)
    , path(path)
    , attributes(attributes)
{
}
