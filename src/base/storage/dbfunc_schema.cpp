#include "dbfunc.h"

#include "storage/busydatabase.h"
#include "storage/cryptkeys.h"
#include "storage/databasedamage.h"
#include "storage/platformid.h"
#include "storage/schemadefinition.h"
#include "storage/simplecrypt.h"
#include "storage/usernotice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>

#include <functional>

namespace {
const QString kVersionOption = QStringLiteral("DatabaseVersion");
const int kCurrentVersion = 26;

// Index numbers into SchemaDefinition::indexes(), in the order they run.
enum IndexNumber {
    PlatformdataIdx = 0, CatTreeIdx, ConversationsIdx, FoldersIdx, ZiplistIdx,
    FirstItemsIdx, LastItemsIdx = FirstItemsIdx + 8, IpItemsIdx, ExternalPushIdx, ItemsParentadIdx,
    ItemsFolderCountIdx, ConversationsListIdx, ConversationsCidlongIdx, ConversationsAdidIdx, IpItemsItemIdx,
    ItemsTitleIdx, ItemsQueuedActionIdx, ItemsListStartIdx
};
// The object making the layout of an SQLite file without any table on this thread,
// if any: its tables are made with every column at once, and neither the column
// checks nor the version steps find a row to convert.
thread_local const Dbfunc *freshLayoutOf = nullptr;
// The object whose version steps run inside the transaction that makes a new file:
// the version is stored once when all stood, a failure leaves the file empty.
thread_local const Dbfunc *stepsInLayoutOf = nullptr;

// The names of a table's columns, read with one statement.
QSet<QString> columnNames(QSqlDatabase &db, bool mysql, const QString &table)
{
    QSet<QString> names;
    QSqlQuery query(db);
    const bool ok = mysql ? query.exec(QStringLiteral("SHOW COLUMNS FROM ") + table)
                          : query.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    const int field = mysql ? 0 : 1;
    while (ok && query.next())
        names.insert(query.value(field).toString());
    return names;
}
} // namespace

void Dbfunc::runDirect(const QString &sql, bool logFailure)
{
    DatabaseDamage::guard(m_db);
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return;
    DatabaseDamage::meets(query.lastError(), m_db.driver());
    BusyDatabase::noteIfBusy(query.lastError().text());
    if (logFailure)
        qDebug() << query.lastError();
}

namespace {
// A change the layout step makes to old rows: repeated at every start, so one refused now is
// made at the next.
void repair(Dbfunc &db, const QString &sql, const QVariantList &values = QVariantList())
{
    if (!db.executeSQL(sql, values))
        qWarning() << "Layout repair refused, repeated at the next start:" << sql;
}

// The layout step could not read the names of indexes or triggers: those are left as they are.
thread_local bool t_namesUnread = false;
} // namespace

void Dbfunc::createTable(const QString &table)
{
    runDirect(SchemaDefinition::createStatement(table, isMysql, freshLayoutOf == this), true);
}

void Dbfunc::createIndex(int number)
{
    if (t_namesUnread)
        return;
    const SchemaDefinition::Index &index = SchemaDefinition::indexes().at(number);
    if (isMysql && (index.sqliteOnly || m_indexNames.contains(index.name)))
        return;
    runDirect(SchemaDefinition::indexStatement(index, isMysql), true);
}

void Dbfunc::runColumnChecks(const QString &table)
{
    if (freshLayoutOf == this)
        return; // made with every column, and no rows to follow up
    const SchemaDefinition::Table *definition = SchemaDefinition::table(table);
    // The table's columns are read once, not once per checked column.
    const QSet<QString> existing = columnNames(m_db, isMysql, table);
    for (const QString &column : definition->checkOrder) {
        if (existing.contains(column))
            continue;
        runDirect(SchemaDefinition::addColumnStatement(table, column, isMysql), false);

        QSqlQuery followUp(m_db);
        if (table == QLatin1String("accounts") && column == QLatin1String("iscompany")) {
            const DbRead<int> quoka = selectCount(QStringLiteral("SELECT id FROM accounts WHERE platform LIKE 'quoka'"));
            if (quoka.ok() && *quoka > 0)
                m_userInfos.append(tr("Wenn Du Gewerblich bist, ändere in den Einstellungen bei Quoka Konten die "
                                      "Nutzungsart auf Gewerblich!"));
        } else if (table == QLatin1String("accounts") && column == QLatin1String("currency")) {
            followUp.exec(QStringLiteral("UPDATE accounts SET currency = 'eur'"));
        } else if (table == QLatin1String("extapis") && column == QLatin1String("extapis_active")) {
            followUp.exec(QStringLiteral("UPDATE extapis SET extapis_active=1"));
        } else if (table == QLatin1String("marker") && column == QLatin1String("markermodul")) {
            followUp.exec(QStringLiteral("UPDATE marker SET markermodul = 0"));
        } else if (table == QLatin1String("items") && column == QLatin1String("readin")) {
            const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (followUp.exec(QStringLiteral("UPDATE items SET readin = '") + now + QStringLiteral("' WHERE folderold = -5")))
                qInfo() << "Suchagent aktualisiert";
        }
    }
}

void Dbfunc::createTriggers()
{
    if (t_namesUnread)
        return;
    const auto missing = [this](const QString &name) { return !m_triggerNames.contains(name); };
    const auto create = [this, &missing](const QString &name) {
        if (!missing(name))
            return;
        for (const SchemaDefinition::Trigger &trigger : SchemaDefinition::triggers()) {
            if (trigger.name == name)
                runDirect(isMysql ? trigger.mysql : trigger.sqlite, true);
        }
    };

    create(QStringLiteral("items_remove"));
    create(QStringLiteral("ip_items_platforms_afu"));
    if (isMysql) {
        for (const char *old : {"items_bf_update", "items_bf_update_2"}) {
            if (m_triggerNames.contains(QLatin1String(old)))
                runDirect(QStringLiteral("DROP TRIGGER IF EXISTS ") + QLatin1String(old), false);
        }
        create(QStringLiteral("items_bf_update_3"));
        create(QStringLiteral("ip_items_platforms_afi"));
    } else {
        if (m_triggerNames.contains(QStringLiteral("items_af_update")))
            runDirect(QStringLiteral("DROP TRIGGER IF EXISTS items_af_update"), false);
        create(QStringLiteral("items_af_update_1"));
        create(QStringLiteral("items_af_update_2"));
        if (m_triggerNames.contains(QStringLiteral("ip_items_platforms_afi")))
            runDirect(QStringLiteral("DROP TRIGGER IF EXISTS ip_items_platforms_afi"), true);
        create(QStringLiteral("ip_items_platforms_afix"));
    }
}

void Dbfunc::createAndUpgradeSchema(bool syncWorkstation)
{
    m_indexNames.clear();
    m_triggerNames.clear();
    // Indexes and triggers whose names could not be read are left as they are at this start:
    // made again, a present one would fail, and an old trigger would stay beside its successor.
    t_namesUnread = false;
    if (isMysql) {
        const DbRead<DbRows> rows =
            select(QStringLiteral("SELECT DISTINCT INDEX_NAME FROM INFORMATION_SCHEMA.STATISTICS WHERE INDEX_SCHEMA LIKE ?"),
                   {QCoreApplication::instance()->property("mysqldatabase").toString()});
        t_namesUnread = !rows.ok();
        for (int i = 0; rows.ok() && i < rows->size(); ++i)
            m_indexNames.append(rows->at(i).value(QStringLiteral("INDEX_NAME")).toString());
    }
    const DbRead<DbRows> triggers =
        select(isMysql ? QStringLiteral("SHOW TRIGGERS")
                       : QStringLiteral("select name AS Trigger from sqlite_master where type = 'trigger'"));
    t_namesUnread = t_namesUnread || !triggers.ok();
    for (int i = 0; triggers.ok() && i < triggers->size(); ++i)
        m_triggerNames.append(triggers->at(i).value(QStringLiteral("Trigger")).toString());
    if (t_namesUnread)
        qWarning() << "Index or trigger names could not be read: they are checked at the next start";

    // On SQLite the whole layout is made in one transaction: one write to disk
    // instead of one per statement. MySQL commits each table change by itself. A new
    // file also takes its version steps in it: with no rows yet, nothing is left to
    // resume, and a failure leaves the file as empty as before.
    const QStringList tables = isMysql ? QStringList() : m_db.tables();
    const bool fresh = !isMysql && !tables.contains(QStringLiteral("items"));
    const bool inTransaction = !isMysql && m_db.transaction();
    // Each ALTER TABLE makes SQLite parse the whole layout again; a file without any
    // table has nothing to convert, so its tables take the upgrade's columns at once.
    freshLayoutOf = !isMysql && tables.isEmpty() ? this : nullptr;

    createTable(QStringLiteral("items_images"));

    createTable(QStringLiteral("accounts"));
    runColumnChecks(QStringLiteral("accounts"));
    repair(*this, QStringLiteral("UPDATE accounts SET hasshop=50 WHERE hasshop=0"));
    repair(*this, QStringLiteral("UPDATE accounts SET accountname=username WHERE accountname IS NULL OR accountname=''"));
    repair(*this, QStringLiteral("UPDATE accounts SET platform='eBay Kleinanzeigen' WHERE platform IS NULL OR platform=''"));
    repair(*this, QStringLiteral("UPDATE accounts SET platform=? WHERE platform=?"), {PlatformId::marktDe(), PlatformId::marktDeOld()});

    createTable(QStringLiteral("platformdata"));
    createIndex(PlatformdataIdx);
    createTable(QStringLiteral("blacklist_conversation"));
    createTable(QStringLiteral("chat_friends"));
    createTable(QStringLiteral("cat_tree_temp"));
    createIndex(CatTreeIdx);
    createTable(QStringLiteral("extapis"));
    runColumnChecks(QStringLiteral("extapis"));
    createTable(QStringLiteral("combohistory"));
    createTable(QStringLiteral("conversationsx"));
    runColumnChecks(QStringLiteral("conversationsx"));
    createIndex(ConversationsIdx);
    createIndex(ConversationsListIdx);
    createIndex(ConversationsCidlongIdx);
    createIndex(ConversationsAdidIdx);
    createTable(QStringLiteral("conversationsx_text"));
    createTable(QStringLiteral("folders"));
    createIndex(FoldersIdx);
    runColumnChecks(QStringLiteral("folders"));
    createTable(QStringLiteral("whatwedo"));
    createTable(QStringLiteral("itemshistory"));
    runColumnChecks(QStringLiteral("itemshistory"));
    for (const char *table : {"items_stats", "items_trash", "message_trash", "clients", "clients_info", "items_work",
                              "textshortcuts", "languages", "messagetemplates"})
        createTable(QLatin1String(table));
    runColumnChecks(QStringLiteral("messagetemplates"));
    createTable(QStringLiteral("clienttoserver"));
    if (isMysql && syncWorkstation)
        repair(*this, QStringLiteral("DELETE FROM clienttoserver"));
    createTable(QStringLiteral("options"));
    createTable(QStringLiteral("marker"));
    runColumnChecks(QStringLiteral("marker"));
    createTable(QStringLiteral("plugins_agent"));
    createTable(QStringLiteral("searchquery"));
    runColumnChecks(QStringLiteral("searchquery"));
    repair(*this, QStringLiteral("UPDATE searchquery SET lastexecute='2001-01-01 00:00:00' WHERE lastexecute IS NULL OR "
                          "lastexecute = ''"));
    repair(*this, QStringLiteral("UPDATE searchquery SET ownurl=REPLACE(ownurl, ?, ?) WHERE ownurl LIKE ?"),
           {PlatformId::kleinanzeigenFormerHost(), PlatformId::kleinanzeigenHost(),
            QStringLiteral("%") + PlatformId::kleinanzeigenFormerDomain() + QStringLiteral("%")});
    repair(*this, QStringLiteral("UPDATE searchquery SET ownurl=REPLACE(ownurl, ?, ?) WHERE ownurl LIKE ?"),
           {QStringLiteral("https://") + PlatformId::kleinanzeigenDomain(),
                QStringLiteral("https://") + PlatformId::kleinanzeigenHost(),
                QStringLiteral("%") + PlatformId::kleinanzeigenDomain() + QStringLiteral("%")});
    createTable(QStringLiteral("ziplist"));
    if (isMysql) {
        // Earlier builds made the coordinates integer columns on the server.
        const QString table = QStringLiteral("ziplist");
        for (const QString &column : {QStringLiteral("ziplat"), QStringLiteral("ziplng")}) {
            const DbRead<QString> type = selectOne(QStringLiteral("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                                                                  "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=? AND COLUMN_NAME=?"),
                                                   {table, column});
            const QString definition = SchemaDefinition::column(table, column)->definition;
            if (type.ok() && type->contains(QLatin1String("int"), Qt::CaseInsensitive))
                runDirect(QStringLiteral("ALTER TABLE ziplist MODIFY COLUMN %1 %2")
                              .arg(column, SchemaDefinition::engineDefinition(table, column, definition, true)),
                          true);
        }
    }
    createTable(QStringLiteral("chat_private"));
    createTable(QStringLiteral("itemstofolders"));
    createIndex(ZiplistIdx);
    createTable(QStringLiteral("items"));

    bool numeric = false;
    const OptionRead version = getOption(kVersionOption);
    const bool versionRead = version.ok();
    int storedVersion = versionRead ? version.valueOr(QStringLiteral("1")).toInt(&numeric) : 0;
    if (!numeric)
        storedVersion = 0;
    // The steps of an older version rewrite rows: none runs on a version that could not be read.
    if (!versionRead)
        qWarning().noquote() << "The database version could not be read: no upgrade step runs at this start";
    if (versionRead && storedVersion <= 15) {
        if (isMysql) {
            repair(*this, QStringLiteral("ALTER TABLE `items` CHANGE COLUMN `keywords` `keywords` VARCHAR(200) NULL DEFAULT NULL"));
            repair(*this, QStringLiteral("ALTER TABLE `items` CHANGE COLUMN `lasterror` `lasterror` VARCHAR(255) NULL DEFAULT NULL"));
            repair(*this, QStringLiteral("ALTER TABLE `items` CHANGE COLUMN `quokacatattr` `quokacatattr` VARCHAR(255) NULL "
                                  "DEFAULT NULL"));
        }
        // The version itself is stored step by step below, so an interrupted
        // upgrade resumes where it stopped.
        qInfo().noquote() << "Upgrade database to version 16";
    }
    runColumnChecks(QStringLiteral("items"));
    for (int i = FirstItemsIdx; i <= LastItemsIdx; ++i)
        createIndex(i);
    createIndex(ItemsParentadIdx);
    createIndex(ItemsFolderCountIdx);
    createIndex(ItemsTitleIdx);
    createIndex(ItemsQueuedActionIdx);
    createIndex(ItemsListStartIdx);
    createTable(QStringLiteral("ip_items_platforms"));
    createIndex(IpItemsIdx);
    createIndex(IpItemsItemIdx);
    runColumnChecks(QStringLiteral("ip_items_platforms"));
    createTable(QStringLiteral("external_push"));
    createIndex(ExternalPushIdx);
    runColumnChecks(QStringLiteral("external_push"));
    createTable(QStringLiteral("conversationsx_notes"));
    createTriggers();

    const DbRead<QString> engine =
        selectOne(isMysql ? QStringLiteral("SELECT VERSION()") : QStringLiteral("SELECT sqlite_version()"));
    if (engine.ok())
        qInfo() << (isMysql ? "Using MySQL Version" : "Using Sqlite Version ") << *engine;

    // Earlier builds kept a temporary parentad index while upgrading; the
    // permanent one replaces it.
    if (!isMysql)
        runDirect(QStringLiteral("DROP INDEX IF EXISTS items_upgrade_parentad"), true);
    if (inTransaction && !fresh && !m_db.commit()) {
        qWarning() << "Creating the database layout failed:" << m_db.lastError().text();
        m_db.rollback();
    }
    // Inside the open transaction of a new file the steps open none of their own and
    // store no version of their own: the final version below stands for all.
    stepsInLayoutOf = inTransaction && fresh ? this : nullptr;
    bool upgraded = versionRead && runVersionSteps(storedVersion);
    stepsInLayoutOf = nullptr;
    freshLayoutOf = nullptr;
    // A version not stored runs the steps again at the next start; in a new file nothing stands.
    if (upgraded && !setOption(kVersionOption, QString::number(kCurrentVersion))) {
        qWarning() << "The database version could not be stored:" << lastError;
        upgraded = false;
    }
    if (inTransaction && fresh) {
        if (!upgraded || !m_db.commit()) {
            qWarning() << "Creating the new database failed:" << m_db.lastError().text();
            m_db.rollback();
        }
    }
    // Tables may have changed their columns above: writes and copies read them again.
    m_columnCache.clear();
}

// Runs the data migrations the stored version still lacks, one transaction per
// step on SQLite. Each step stores its version when it succeeded; a failed step
// stops the chain, and the next start repeats it.
bool Dbfunc::runVersionSteps(int storedVersion)
{
    struct Step
    {
        int version;
        bool logBefore;
        std::function<bool()> work;
    };
    const auto exec = [this](const char *sql) { return [this, sql]() { return executeSQL(QLatin1String(sql)); }; };
    const auto viaSelect = [this](const char *sql) {
        return [this, sql]() { return select(QLatin1String(sql)).ok(); };
    };
    const auto mysqlOnly = [this](const char *sql) {
        return [this, sql]() { return !isMysql || executeSQL(QLatin1String(sql)); };
    };

    const QList<Step> steps = {
        {2, false, exec("UPDATE items SET messagecount = (SELECT count(*) FROM conversationsx WHERE adid = itemid OR adid = "
                        "marktdeid OR adid = kalaydoid OR adid = quokaid) WHERE (folder=-9 OR folder=-7)")},
        {3, false, exec("UPDATE items SET kalaydoid = '', marktdeid = '', quokaid = '', quokaidmod = '', itemid = '' WHERE "
                        "folder = -8")},
        {4, false, exec("UPDATE items SET hasonline=0 WHERE folder = -10 OR folder > 0")},
        {5, false, mysqlOnly("ALTER TABLE `extapis` CHANGE COLUMN `extapis_field1` `extapis_field1` TEXT NULL DEFAULT NULL;")},
        {6, false, mysqlOnly("ALTER TABLE folders MODIFY COLUMN foldername varchar(255) NOT NULL DEFAULT ''")},
        {7, true, exec("UPDATE accounts SET iscompany = 0 WHERE platform='shpock'")},
        {12, true, exec("UPDATE items SET totalviewcount=1 WHERE folder = -9 OR folder = -8 OR folder = -7")},
        {13, true, exec("UPDATE extapis SET extapis_active = 1")},
        {14, true, exec("UPDATE items SET folderactive=0 WHERE folderactive IS NULL")},
        {15, true, exec("UPDATE searchquery SET folder=0 WHERE folder IS NULL")},
        {17, true, exec("UPDATE extapis SET extapis_field5='1' WHERE extapis_type LIKE 'woocommerce'")},
        {19, true, [this]() {
             return removeAccountsOfPlatform(PlatformId::gebraucht(), true, QStringLiteral("gebrauchtcats.json"));
         }},
        {21, true, [this]() {
             const DbRead<DbRows> rows = select(QStringLiteral("SELECT id FROM items WHERE folder > 0 AND hasonline > 0 AND "
                                                               "id NOT IN (SELECT parentad FROM items WHERE folder = -9 OR "
                                                               "folder = -7)"));
             if (!rows.ok())
                 return false;
             bool ok = true;
             for (const DbRow &row : *rows)
                 ok = executeSQL(QStringLiteral("UPDATE items SET hasonline=0 WHERE id = ?"),
                                 {row.value(QStringLiteral("id")).toLongLong()}) && ok;
             return ok;
         }},
        {22, true, viaSelect("UPDATE items SET folder = -6 WHERE sale_price > 0 AND folder = -8")},
        {24, true, [this]() { return scramblePlainPasswords(); }},
        {25, true, viaSelect("UPDATE accounts SET currency = 'p' WHERE platform LIKE 'Quoka'")},
        {26, true, [this]() {
             return removeAccountsOfPlatform(PlatformId::kalaydo(), false, QStringLiteral("kalaydocats.json"));
         }},
    };

    for (const Step &step : steps) {
        if (step.version <= storedVersion)
            continue;
        const bool logs = step.version != 24;
        if (logs && step.logBefore)
            qInfo().noquote() << QStringLiteral("Upgrade database to version %1").arg(step.version);
        const bool inLayout = stepsInLayoutOf == this;
        const bool started = !isMysql && !inLayout && m_db.transaction();
        bool ok = freshLayoutOf == this || step.work(); // logged all the same
        if (ok && !inLayout)
            ok = setOption(kVersionOption, QString::number(step.version));
        if (started)
            ok = ok ? m_db.commit() : (m_db.rollback(), false);
        if (!ok) {
            qWarning() << "Upgrade to database version" << step.version << "failed; it runs again at the next start";
            return false;
        }
        if (logs && !step.logBefore)
            qInfo().noquote() << QStringLiteral("Upgrade database to version %1").arg(step.version);
    }
    return true;
}

// Scrambles the passwords still stored plain. A value that already unscrambles
// is left alone, so a repeated step never scrambles twice.
bool Dbfunc::scramblePlainPasswords()
{
    SimpleCrypt crypt(CryptKeys::accountKey());
    const DbRead<DbRows> rows = select(QStringLiteral("SELECT id, password FROM accounts"));
    if (!rows.ok())
        return false;
    bool ok = true;
    for (const DbRow &row : *rows) {
        const QString password = row.value(QStringLiteral("password")).toString();
        crypt.decryptToString(password);
        if (!password.isEmpty() && crypt.lastError() == SimpleCrypt::ErrorNoError)
            continue;
        ok = executeSQL(QStringLiteral("UPDATE accounts SET password=? WHERE id=?"),
                        {crypt.encryptToString(password), row.value(QStringLiteral("id")).toLongLong()})
            && ok;
    }
    return ok;
}

bool Dbfunc::removeAccountsOfPlatform(const QString &platform, bool dropPlatformRows, const QString &catsFile)
{
    const DbRead<DbRows> rows =
        select(QStringLiteral("SELECT id,accountname FROM accounts WHERE platform LIKE ?"), {platform});
    if (!rows.ok())
        return false;
    bool ok = true;
    for (const DbRow &row : *rows) {
        const qlonglong id = row.value(QStringLiteral("id")).toLongLong();
        const QString name = row.value(QStringLiteral("accountname")).toString();
        if (dropPlatformRows) {
            qInfo() << "entferne gebraucht Konto" << name;
            ok = executeSQL(QStringLiteral("DELETE FROM ip_items_platforms WHERE ip_platformtype=? AND ip_account=?"),
                            {platform, id}) && ok;
        } else {
            qInfo() << "enferne kalaydo Konto" << name;
        }
        ok = executeSQL(QStringLiteral("DELETE FROM accounts WHERE id = ?"), {id}) && ok;
        ok = executeSQL(QStringLiteral("UPDATE conversationsx SET archiv=1, account=0 WHERE account=?"), {id}) && ok;
    }
    if (dropPlatformRows)
        ok = executeSQL(QStringLiteral("DELETE FROM ip_items_platforms WHERE ip_platformtype=?"), {platform}) && ok;
    const QString file = getCurrentDataDir() + catsFile;
    if (ok && !rows->isEmpty() && QFile::exists(file))
        QFile::remove(file);
    return ok;
}

void Dbfunc::GetUserInfosAsMessage()
{
    if (m_userInfos.isEmpty())
        return;
    UserNotice::show(UserNotice::Information, m_userInfos.join(QLatin1Char('\n')));
}
