#include "tablecolumns.h"

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlRecord>

namespace {
QString keyOf(const QSqlDatabase &db, const QString &table)
{
    return db.connectionName() + QLatin1Char('/') + table;
}

bool isIntegerType(QVariant::Type type)
{
    switch (type) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Bool:
        return true;
    default:
        return false;
    }
}
} // namespace

namespace TableColumns {

const Columns *find(const Kept &kept, const QSqlDatabase &db, const QString &table)
{
    const auto found = kept.constFind(keyOf(db, table));
    return found == kept.constEnd() ? nullptr : &found.value();
}

const Columns *read(Kept &kept, const QSqlDatabase &db, const QString &table)
{
    const QSqlRecord record = db.record(table);
    if (record.isEmpty()) {
        kept.remove(keyOf(db, table));
        return nullptr;
    }
    Columns columns;
    for (int i = 0; i < record.count(); ++i)
        columns.insert(record.fieldName(i), isIntegerType(record.field(i).type()));
    return &kept.insert(keyOf(db, table), columns).value();
}

} // namespace TableColumns
