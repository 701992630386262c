#include "storage/clientnotices.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace ClientNotices {

namespace {
constexpr int kRowsPerStatement = 500;

QString tuples(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("(?, ?)");
    return marks.join(QLatin1Char(','));
}
} // namespace

bool add(Dbfunc *db, const QStringList &actions)
{
    if (!db || !db->isMysql || actions.isEmpty())
        return true;
    if (actions.size() == 1) {
        if (db->addInfoToClients(actions.first()))
            return true;
        qWarning() << "Notice for other workstations failed:" << db->lastError;
        return false;
    }
    const DbRead<DbRows> clients = db->select(
        QStringLiteral("SELECT pcname FROM clients WHERE DATE_ADD(STR_TO_DATE(lastupdate, '%Y-%m-%d %H:%i:%s'), "
                       "INTERVAL 1 MINUTE)>NOW() AND pcname NOT LIKE ?"),
        {Statics::GetComputerNameFromPC()});
    if (!clients.ok()) {
        qWarning() << "Running workstations could not be read, no notices left:" << clients.error();
        return false;
    }
    QVariantList values;
    for (const DbRow &client : *clients) {
        const QString pcname = client.value(QStringLiteral("pcname")).toString();
        for (const QString &action : actions)
            values << pcname << (action.isNull() ? QStringLiteral("") : action);
    }
    if (values.isEmpty())
        return true;
    const bool started = db->beginWork();
    bool ok = true;
    QSqlQuery insert(db->database());
    int prepared = 0;
    for (int at = 0; ok && at < values.size(); at += 2 * kRowsPerStatement) {
        const int rows = qMin(kRowsPerStatement, int(values.size() - at) / 2);
        if (rows != prepared) {
            ok = insert.prepare(QStringLiteral("INSERT INTO clients_info (pcname, action) VALUES ") + tuples(rows));
            prepared = rows;
        }
        for (int i = 0; ok && i < 2 * rows; ++i)
            insert.addBindValue(values.at(at + i));
        ok = ok && insert.exec();
    }
    if (!ok)
        db->lastError = insert.lastError().text();
    if (db->endWork(started, ok))
        return true;
    qWarning() << "Notices for other workstations failed:" << db->lastError;
    return false;
}

} // namespace ClientNotices
