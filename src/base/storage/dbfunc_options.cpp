#include "dbfunc.h"

#include "common/statics.h"
#include "storage/busydatabase.h"
#include "storage/databasedamage.h"
#include "storage/idchunks.h"
#include "storage/lockwaits.h"
#include "tablecolumns.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QSysInfo>
#include <QThread>

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString notNull(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}
} // namespace

QString Dbfunc::likeLiteral(QString text)
{
    text.replace(QLatin1Char('!'), QLatin1String("!!"));
    text.replace(QLatin1Char('%'), QLatin1String("!%"));
    text.replace(QLatin1Char('_'), QLatin1String("!_"));
    return text;
}

QVariant Dbfunc::idValue(const QString &id)
{
    bool ok = false;
    const qlonglong number = id.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(notNull(id));
}

bool Dbfunc::beginWork()
{
    // Only the outermost call opens a transaction; MySQL would commit an open one
    // on a second START TRANSACTION.
    if (m_workDepth++ > 0)
        return false;
    m_workLost = false;
    m_workRefused = false;
    // One bound for the whole unit, itself within what its caller or the window's turn allows.
    m_unitWaitLeftMs = LockWaits::bound(kLockWaitMs);
    // The window's few short units leave no gap: its thread must not sleep.
    if (!isMysql && !LockWaits::onTurnBudget())
        leaveGapForOthers();
    m_unitClock.start();
    if (m_db.transaction()) {
        // SQLite: the write lock first. A unit that read before it writes holds a read lock
        // it cannot raise while another connection commits: the write fails at once, and
        // waiting inside the transaction never helps. A lock not had within the bound fails
        // the unit: its statements would each wait again and then run without it.
        if (!isMysql && !executeSQL(QStringLiteral("DELETE FROM options WHERE 0"))) {
            m_workRefused = true;
            m_workRefusal = lastError;
            qWarning() << "Could not start a unit of work:" << lastError;
        } else {
            BusyDatabase::unitHeld(this, true);
        }
        return true;
    }
    if (!isMysql)
        return false;
    // A connection that dropped while idle is opened again before the unit starts;
    // without a transaction the unit would run statement by statement.
    if (mayReopen(m_db) && reopen(m_db) && m_db.transaction()) {
        BusyDatabase::unitHeld(this, true);
        return true;
    }
    lastError = m_reopenFailed ? m_reopenError : m_db.lastError().text();
    qWarning() << "Could not start a unit of work:" << lastError;
    m_workLost = true;
    return false;
}

bool Dbfunc::endWork(bool started, bool ok)
{
    return closeWork(started, ok);
}

void Dbfunc::rollbackWork(bool started)
{
    closeWork(started, false);
}

bool Dbfunc::closeWork(bool started, bool ok)
{
    --m_workDepth;
    const bool lost = m_workLost;
    const bool refused = m_workRefused;
    if (m_workDepth == 0) {
        m_workLost = false;
        m_workRefused = false;
    }
    if (!started)
        return ok && !lost && !refused;
    // What the unit wrote before damage was met stays out of the file.
    const bool stopped = !isMysql && DatabaseDamage::writesStopped();
    const bool committed = ok && !lost && !refused && !stopped && commitWork();
    if (!committed)
        m_db.rollback();
    BusyDatabase::unitHeld(this, false);
    if (refused)
        lastError = m_workRefusal; // the rollback must not hide why
    m_heldSinceGapMs += m_unitClock.elapsed();
    m_sinceUnitEnd.start();
    if (committed)
        return true;
    if (lost) {
        // Outside the unit the next statement may use a fresh connection again.
        if (mayReopen(m_db) && !reopen(m_db))
            qWarning() << "Database connection could not be opened again after the unit:" << m_reopenError;
    }
    return false;
}

void Dbfunc::abandonWork(int depth)
{
    if (m_workDepth <= depth)
        return;
    qWarning() << "Units of work left open by an exception are rolled back:" << m_workDepth - depth;
    if (depth > 0) {
        m_workDepth = depth;
        if (!m_workRefused)
            m_workRefusal = tr("Ein Programmfehler hat die Änderung abgebrochen, nichts wurde gespeichert");
        m_workRefused = true;
        return;
    }
    m_workDepth = 1;
    // A transaction that could not be opened has nothing to roll back; the call is harmless then.
    rollbackWork(true);
}

// On SQLite a COMMIT waits for the readers of other connections only as long as the
// busy time-out; a worker thread starved of CPU may read longer. The transaction stays
// open after such a refusal, so the commit is tried again like a locked statement, within
// what the unit may still wait.
bool Dbfunc::commitWork()
{
    LockWaits::Allowance allowance(m_unitWaitLeftMs);
    while (true) {
        if (m_db.commit())
            return true;
        const QString error = m_db.lastError().text();
        if (isMysql || !error.contains(QLatin1String("database is locked")) || !LockWaits::pause(50)) {
            qWarning() << "Could not commit a unit of work:" << error;
            lastError = error; // the rollback that follows must not hide why
            return false;
        }
        qWarning() << "Database is locked at commit, wait and try again";
        noteLockWait();
    }
}

// SQLite hands a free lock to whoever asks first, and another process asks only every 100 ms
// once it has waited a while: a writer of many short units would take the lock again each
// time before that process looks. So after some time of holding, the lock stays free a while.
void Dbfunc::leaveGapForOthers()
{
    if (!m_sinceUnitEnd.isValid())
        return;
    const qint64 idle = m_sinceUnitEnd.elapsed();
    if (idle < kUnitGapMs && m_heldSinceGapMs >= kHoldBeforeGapMs)
        QThread::msleep(static_cast<unsigned long>(kUnitGapMs - idle));
    else if (idle < kUnitGapMs)
        return;
    m_heldSinceGapMs = 0;
}

bool Dbfunc::setOption(QString name, QString value)
{
    const QVariantList key{notNull(name)};
    const DbRead<int> stored = selectCount(QStringLiteral("SELECT optionvalue FROM options WHERE optionname=?"), key);
    // A count that could not be read is no "none stored": inserting then would add a second row.
    if (!stored.ok())
        return false;
    if (*stored <= 0)
        return executeSQL(QStringLiteral("INSERT INTO options (optionname,optionvalue) VALUES (?,?)"),
                          {notNull(name), notNull(value)});
    return executeSQL(QStringLiteral("UPDATE options SET optionvalue=? WHERE optionname=?"), {notNull(value), notNull(name)});
}

OptionRead Dbfunc::getOption(const QString &name)
{
    const DbRead<QString> value =
        selectOne(QStringLiteral("SELECT optionvalue FROM options WHERE optionname = ?"), {notNull(name)});
    if (!value.ok()) {
        qWarning().noquote() << "Option" << name << "could not be read:" << value.error();
        return OptionRead::failed(value.error());
    }
    return OptionRead::read(value.value());
}

bool Dbfunc::addStat(QString account, QString itemId, QString action, QString dateTime)
{
    return insertSql(QStringLiteral("INSERT INTO items_work (account,indate,itemid,theaction) VALUES (?,?,?,?)"),
              {account.toLongLong(), notNull(dateTime), notNull(itemId), notNull(action)})
        > 0;
}

QString Dbfunc::fixDateTime(QString text)
{
    if (!text.contains(QLatin1Char('T')) && !text.contains(QLatin1Char('+')))
        return text;
    QString head = text.left(23);
    head.replace(QLatin1Char('T'), QLatin1Char(' '));
    QDateTime value = QDateTime::fromString(head, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (!value.isValid()) // a time without milliseconds, for instance 2020-05-06T14:03:27+0200
        value = QDateTime::fromString(head.left(19), kDateFormat);
    if (value.isValid())
        return value.toString(kDateFormat);
    qWarning() << "fixDateTime throws an exception with format " << text << ", return today";
    return QDateTime::currentDateTime().toString(kDateFormat);
}

QString Dbfunc::calcEbayEndTime(QString text)
{
    const QString fixed = fixDateTime(text);
    QDateTime start = QDateTime::fromString(fixed, kDateFormat);
    if (start.isNull() || !start.isValid()) {
        start = QDateTime::currentDateTime();
        qWarning() << "calcEbayEndTime throws an exception " << text << " fixdate " << fixed;
    }
    while (start < QDateTime::currentDateTime())
        start = start.addDays(60);
    return start.toString(kDateFormat);
}

bool Dbfunc::addInfoToClients(const QString &action)
{
    if (!isMysql)
        return true;
    const DbRead<DbRows> rows = select(
        QStringLiteral("SELECT pcname FROM clients WHERE DATE_ADD(STR_TO_DATE(lastupdate, '%Y-%m-%d %H:%i:%s'), "
                       "INTERVAL 1 MINUTE)>NOW() AND pcname NOT LIKE ?"),
        {Statics::GetComputerNameFromPC()});
    if (!rows.ok())
        return false;
    bool ok = true;
    for (const DbRow &row : *rows)
        ok = executeSQL(QStringLiteral("INSERT INTO clients_info SET pcname=?, action=?"),
                        {row.value(QStringLiteral("pcname")).toString(), notNull(action)})
            && ok;
    return ok;
}

bool Dbfunc::mysqlAddRemoveInfo(int number, const QString &text)
{
    if (!isMysql)
        return true;
    const QString title = tr("Gelöscht");
    const QString info = tr("Anzeige wurde zur Neueinlesung gelöscht (%1,%2)").arg(number).arg(text);
    const int id = insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                            "infotype,itemid) VALUES (0,0,?,?,?,'','removeitem','0')"),
                             {QDateTime::currentDateTime().toString(kDateFormat), info, title});
    if (id <= 0)
        return false;
    const QVariant sync = QCoreApplication::instance()->property("mysqlsyncworkstation");
    if (sync.isValid() && !sync.toBool())
        // The table has no id of its own: the insert's id says nothing of whether it ran.
        return executeSQL(QStringLiteral("INSERT INTO clienttoserver SET newsid=?"), {id});
    return true;
}

DbRead<bool> Dbfunc::isBlackListed(const QString &userId, const QString &platform)
{
    const DbRead<int> rows = selectCount(QStringLiteral("SELECT id FROM blacklist_conversation WHERE blacklist_userid "
                                                        "LIKE ? ESCAPE '!' AND blacklist_platform LIKE ? ESCAPE '!'"),
                                         {likeLiteral(userId), likeLiteral(platform)});
    return rows.ok() ? DbRead<bool>::read(*rows > 0) : rows.failedAs<bool>();
}

QList<int> Dbfunc::folderWithChilds(int folderId, int kind, bool *ok)
{
    // One read of all folders, walked here: a tree of any depth costs no statement per level.
    const DbRead<DbRows> rows = select(QStringLiteral("SELECT id, folderparentid, modul FROM folders"));
    *ok = rows.ok();
    if (!*ok)
        return {};
    QHash<int, QVector<QPair<int, int>>> children; // parent -> (id, group)
    for (const DbRow &row : *rows)
        children[row.value(QStringLiteral("folderparentid")).toInt()].append(
            qMakePair(row.value(QStringLiteral("id")).toInt(), row.value(QStringLiteral("modul")).toInt()));
    QList<int> folders{folderId};
    QSet<int> seen{folderId};
    for (int at = 0; at < folders.size(); ++at) {
        for (const auto &child : children.value(folders.at(at))) {
            if ((kind != kAnyKind && child.second != kind) || seen.contains(child.first))
                continue;
            seen.insert(child.first);
            folders.append(child.first);
        }
    }
    return folders;
}

bool Dbfunc::deleteFolderWithChilds(QString folderId)
{
    bool ok = false;
    const int root = folderId.trimmed().toInt(&ok);
    if (!ok)
        return false;
    const bool started = beginWork();
    QVariantList ids;
    for (int id : folderWithChilds(root, kAnyKind, &ok))
        ids << id;
    QVariantList externalIds;
    if (ok) {
        const DbRows linked = IdChunks::select(
            *this, QStringLiteral("SELECT externalid FROM folders WHERE id IN (%1) AND externalid<>''"), ids, &ok);
        for (const DbRow &row : linked)
            externalIds << row.value(QStringLiteral("externalid"));
    }
    ok = ok && IdChunks::execute(*this, QStringLiteral("DELETE FROM folders WHERE id IN (%1)"), {}, ids)
        && IdChunks::execute(*this, QStringLiteral("DELETE FROM items WHERE folder IN (%1)"), {}, ids)
        && IdChunks::execute(*this, QStringLiteral("DELETE FROM itemstofolders WHERE folder_id IN (%1)"), {},
                             externalIds);
    return endWork(started, ok);
}

int Dbfunc::DuplicateRow(QString table, QString keyColumn, QString keyValue, QString setColumn, QString setValue)
{
    // The columns are read once per table; a column the kept list lacks reads them again.
    const auto lacksNamed = [&](const TableColumns::Columns *known) {
        return !known || !known->contains(keyColumn) || (!setColumn.isEmpty() && !known->contains(setColumn));
    };
    const TableColumns::Columns *known = TableColumns::find(m_columnCache, m_db, table);
    if (lacksNamed(known))
        known = TableColumns::read(m_columnCache, m_db, table);
    if (lacksNamed(known)) {
        lastError = QStringLiteral("Unknown table or column");
        qWarning() << "DuplicateRow: unknown table or column" << table << keyColumn << setColumn;
        return 0;
    }
    QStringList kept;
    for (auto it = known->cbegin(); it != known->cend(); ++it) {
        const QString &name = it.key();
        if (name == keyColumn || name == setColumn)
            continue;
        kept.append(isMysql ? QLatin1Char('`') + name + QLatin1Char('`') : name);
    }
    QString valuePart;
    QString columnPart;
    QVariantList values;
    if (!setColumn.isEmpty()) {
        valuePart = QStringLiteral(", ? AS ") + setColumn;
        columnPart = QStringLiteral(", ") + setColumn;
        values.append(notNull(setValue));
    }
    values.append(notNull(keyValue));
    const QString columns = kept.join(QLatin1Char(','));
    const QString sql = QStringLiteral("INSERT INTO ") + table + QLatin1Char('(') + columns + columnPart
        + QStringLiteral(") SELECT ") + columns + valuePart + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ")
        + keyColumn + QStringLiteral("=?");

    const DbRead<int> present = selectCount(QStringLiteral("SELECT ") + keyColumn + QStringLiteral(" FROM ") + table
                                                + QStringLiteral(" WHERE ") + keyColumn + QStringLiteral("=?"),
                                            {notNull(keyValue)});
    if (!present.ok() || *present == 0)
        return 0;
    const bool started = beginWork();
    const int newId = insertSql(sql, values);
    bool ok = newId > 0;
    // Platform rows are copied only under a copy that exists, and the copy stands only with all of them.
    if (ok && table == QLatin1String("items")) {
        const DbRead<DbRows> platforms =
            select(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=?"), {idValue(keyValue)});
        ok = platforms.ok();
        for (int i = 0; ok && i < platforms->size(); ++i)
            ok = DuplicateRow(QStringLiteral("ip_items_platforms"), QStringLiteral("ip_id"),
                              platforms->at(i).value(QStringLiteral("ip_id")).toString(), QStringLiteral("ip_parentid"),
                              QString::number(newId))
                > 0;
    }
    return endWork(started, ok) ? newId : 0;
}
