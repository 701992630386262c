#include "common/statics.h"

#include "storage/dbfunc.h"

#include <QDateTime>

void Statics::addWorkEntry(Dbfunc *db, QString id, QString text)
{
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("dbid"), id);
    row.insert(QStringLiteral("infotext"), text);
    row.insert(QStringLiteral("indate"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    db->insertSqlClean(row, QStringLiteral("whatwedo"));
}
