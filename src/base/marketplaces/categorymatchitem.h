#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// One category suggestion of a marketplace. Lists of these go to the caller,
// which deletes the items.
class CategoryMatchItem : public QObject
{
    Q_OBJECT
public:
    CategoryMatchItem();
    CategoryMatchItem(const QString &id, const QString &path, const QString &attributes);

    QString id;         // the marketplace's category id
    QString path;       // the readable category path
    QString attributes; // preset attribute values as "name=value|…", often empty
};

Q_DECLARE_METATYPE(CategoryMatchItem *)
