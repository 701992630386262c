// The data transfer between the local SQLite file and the private MariaDB server.
#include "settings/datatransfer.h"

#include "mysqltestenv.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

class TestSettingsMysql : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bothDirections();

private:
    std::unique_ptr<Dbfunc> openMain(const QString &database);
    static QStringList rowsOf(QSqlDatabase db, const QString &sql);
    std::unique_ptr<TestDataDir> m_dir;
    MySqlTestEnv m_env;
};

void TestSettingsMysql::init()
{
    m_env = MySqlTestEnv::fromEnvironment();
    m_dir.reset(new TestDataDir);
    resetStorageState();
}

void TestSettingsMysql::cleanup()
{
    resetStorageState();
    m_dir.reset();
}

std::unique_ptr<Dbfunc> TestSettingsMysql::openMain(const QString &database)
{
    writeMysqlSetup(m_dir->dataPath(), m_env.host, m_env.port, m_env.user, m_env.password, database, false);
    return std::unique_ptr<Dbfunc>(new Dbfunc(m_dir->dataPath()));
}

QStringList TestSettingsMysql::rowsOf(QSqlDatabase db, const QString &sql)
{
    QStringList rows;
    QSqlQuery query(db);
    if (!query.exec(sql))
        return {QStringLiteral("failed: ") + sql};
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i)
            values << query.value(i).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

void TestSettingsMysql::bothDirections()
{
    MYSQL_REQUIRE_OR_SKIP(m_env);
    const QString name = m_env.createScratchDatabase(QStringLiteral("adv_settings_transfer"));
    QVERIFY(!name.isEmpty());

    // A local database with accounts, ads and a statistics row.
    {
        QDir().mkpath(m_dir->dataPath());
        Dbfunc local(m_dir->dataPath());
        QVERIFY(!local.isMysql);
        QVERIFY(local.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform) VALUES (?, ?)"),
                                 {QStringLiteral("Laden Müller"), QStringLiteral("eBay Kleinanzeigen")}));
        QVERIFY(local.executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform) VALUES (?, ?)"),
                                 {QStringLiteral("Flohmarkt"), QStringLiteral("shpock")}));
        for (int i = 0; i < 40; ++i)
            QVERIFY(local.insertSqlClean({{QStringLiteral("title"), QStringLiteral("Anzeige %1 – Größe").arg(i)},
                                          {QStringLiteral("folder"), -9 - (i % 2)}},
                                         QStringLiteral("items")) > 0);
        QVERIFY(local.executeSQL(QStringLiteral("INSERT INTO items_stats (itemid) VALUES ('1')")));
    }
    resetStorageState();

    std::unique_ptr<Dbfunc> server = openMain(name);
    QVERIFY(server->isMysql);
    QVERIFY(server->database().isOpen());
    QVERIFY(server->executeSQL(QStringLiteral("INSERT INTO accounts (accountname, platform) VALUES ('alt', 'x')")));
    const int serverStats = server->selectCount(QStringLiteral("SELECT * FROM items_stats")).value();

    const QString accounts = QStringLiteral("SELECT id, accountname, platform FROM accounts ORDER BY id");
    const QString items = QStringLiteral("SELECT id, title, folder FROM items ORDER BY id");
    {
        DataTransfer up(server.get(), DataTransfer::LocalToMysql);
        QSignalSpy progress(&up, &DataTransfer::progress);
        QCOMPARE(up.run(), DataTransfer::Done);
        QVERIFY(up.skippedTables().isEmpty());
        QVERIFY(up.skippedRows().isEmpty());
        QVERIFY(progress.size() > 1);
        // The pictures stay behind: the closing message says where they are and where they belong.
        const QString local = server->getCurrentDataDir();
        QCOMPARE(up.picturesNote(), QStringLiteral("Die Bilder wurden nicht übertragen, sie liegen weiter auf diesem "
                                                   "Computer in %1. Damit alle Arbeitsplätze sie zeigen, wähle unter "
                                                   "„Netzlaufwerk“ einen zentralen Bildordner und kopiere die Ordner "
                                                   "adimages, agentimages, messagesimages dorthin.")
                                        .arg(local));
        QCoreApplication::instance()->setProperty("mysqlimagepath", QStringLiteral("/srv/bilder"));
        QCOMPARE(up.picturesNote(), QStringLiteral("Die Bilder wurden nicht übertragen, sie liegen weiter auf diesem "
                                                   "Computer in %1. Kopiere die Ordner adimages, agentimages, "
                                                   "messagesimages von dort in den zentralen Bildordner /srv/bilder, "
                                                   "damit alle Arbeitsplätze sie zeigen.")
                                        .arg(local));
        QVERIFY(DataTransfer(server.get(), DataTransfer::MysqlToLocal).picturesNote().contains(QStringLiteral("/srv/bilder")));
        QCoreApplication::instance()->setProperty("mysqlimagepath", QVariant());
    }
    QSqlDatabase local = QSqlDatabase::database(DataTransfer::connectionName());
    QCOMPARE(rowsOf(server->database(), accounts), rowsOf(local, accounts));
    QCOMPARE(rowsOf(server->database(), items).size(), 40);
    QCOMPARE(rowsOf(server->database(), items), rowsOf(local, items));
    QCOMPARE(server->selectCount(QStringLiteral("SELECT * FROM items_stats")).value(), serverStats);
    QFile log(server->getCurrentLogDir() + DataTransfer::logFileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    QVERIFY(logText.contains("DELETE FROM `accounts`\r\n"));
    QVERIFY(logText.endsWith("Completed\r\n"));

    // Changes on the server travel back into the local file.
    QVERIFY(server->executeSQL(QStringLiteral("UPDATE accounts SET accountname='Neu' WHERE accountname='Flohmarkt'")));
    QVERIFY(server->executeSQL(QStringLiteral("DELETE FROM items WHERE folder = -10")));
    {
        DataTransfer down(server.get(), DataTransfer::MysqlToLocal);
        QCOMPARE(down.run(), DataTransfer::Done);
        QVERIFY(down.skippedTables().isEmpty());
    }
    local = QSqlDatabase::database(DataTransfer::connectionName());
    QCOMPARE(rowsOf(local, accounts), rowsOf(server->database(), accounts));
    QVERIFY(rowsOf(local, accounts).join(QLatin1Char(',')).contains(QLatin1String("Neu")));
    QCOMPARE(rowsOf(local, items).size(), 20);
    QCOMPARE(rowsOf(local, items), rowsOf(server->database(), items));
    QCOMPARE(rowsOf(local, QStringLiteral("SELECT itemid FROM items_stats")), QStringList{QStringLiteral("1")});
}

QTEST_GUILESS_MAIN(TestSettingsMysql)
#include "testsettingsmysql.moc"
