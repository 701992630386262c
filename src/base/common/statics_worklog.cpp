#include "common/statics.h"

#include "storage/dbfunc.h"

#include <QDateTime>

bool Statics::addWorkEntry(Dbfunc *db, QString id, QString text)
{
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("dbid"), id);
    row.insert(QStringLiteral("infotext"), text);
    row.insert(QStringLiteral("indate"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return db->insertSqlClean(row, QStringLiteral("whatwedo")) > 0;
}
