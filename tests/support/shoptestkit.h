#pragma once

#include "adactionstestkit.h"
#include "mysqltestenv.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QAtomicInt>
#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QVariantMap>

#include <memory>

// A shop worker whose marketplace requests go to fake clients; `clients` is set to them.
inline std::unique_ptr<Shopware> makeShopWorker(FakeClients *&clients)
{
    auto worker = std::make_unique<Shopware>();
    auto fakes = std::make_unique<FakeClients>();
    clients = fakes.get();
    worker->setMarketplaceClients(std::move(fakes));
    return worker;
}

// What the shop worker told the window, in order, one line per signal:
//   "folder", "api:<id>:<external id>:<name>:<type>", "item:<id>:<external id>:<parent external id>:<name>",
//   "remove:<external id>", "sync:1" / "sync:0", "count:<folder>:<change>", "news:<type>:<title>:<text>",
//   "status:<text>".
class ShopSignalLog
{
public:
    explicit ShopSignalLog(Shopware &worker)
    {
        QObject::connect(&worker, &Shopware::CheckAndAddInterfaceFolder, [this] { lines << QStringLiteral("folder"); });
        QObject::connect(&worker, &Shopware::CheckAndAddInterfaceApi,
                         [this](int id, const QString &external, const QString &name, const QString &type) {
                             lines << QStringLiteral("api:%1:%2:%3:%4").arg(id).arg(external, name, type);
                         });
        QObject::connect(&worker, &Shopware::CheckAndAddInterfaceFolderItem,
                         [this](int id, const QString &external, const QString &parent, const QString &name) {
                             lines << QStringLiteral("item:%1:%2:%3:%4").arg(id).arg(external, parent, name);
                         });
        QObject::connect(&worker, &Shopware::removeFolderWithExternalId,
                         [this](const QString &external) { lines << QStringLiteral("remove:") + external; });
        QObject::connect(&worker, &Shopware::setIsInSyncState,
                         [this](bool running) { lines << QStringLiteral("sync:%1").arg(running ? 1 : 0); });
        QObject::connect(&worker, &Shopware::ChangeFolderCount, [this](int folder, int change, bool) {
            lines << QStringLiteral("count:%1:%2").arg(folder).arg(change);
        });
        QObject::connect(&worker, &Shopware::sendaddNewsItem, [this](const NewsItem &item) {
            lines << QStringLiteral("news:%1:%2:%3").arg(item.infotype, item.title, item.textinfo);
            news << item;
        });
        QObject::connect(&worker, &Shopware::getStatus, [this](const QString &text, int maximum, int value) {
            lines << QStringLiteral("status:") + text;
            bars << qMakePair(value, maximum);
        });
    }

    // The lines that start with the prefix.
    QStringList starting(const QString &prefix) const
    {
        QStringList result;
        for (const QString &line : lines) {
            if (line.startsWith(prefix))
                result << line;
        }
        return result;
    }

    QStringList lines;
    QList<NewsItem> news;
    QList<QPair<int, int>> bars; // value and maximum of each status
};

// A fresh data folder on the template database, the stand-in server, and the shop
// worker's waits and time-outs made quick: a stalled stand-in fails after a second.
class ShopTestEnvironment
{
public:
    explicit ShopTestEnvironment(const TemplateDatabase &templateDatabase)
    {
        ok = templateDatabase.copyIntoDataFolder();
        QCoreApplication::instance()->setProperty("avapiurl", server.url(QStringLiteral("/relay")));
        QCoreApplication::instance()->setProperty("afterbuyurl", server.url(QStringLiteral("/ab")));
        QCoreApplication::instance()->setProperty("mysqlsyncworkstation", QVariant());
        QCoreApplication::instance()->setProperty("datatransfer", QVariant());
        QCoreApplication::instance()->setProperty("AppDown", 0);
        Shopware::setTimeoutFunction([](int) { return 1; });
        db = std::make_unique<Dbfunc>(QString());
    }
    ~ShopTestEnvironment()
    {
        Shopware::setTimeoutFunction(nullptr);
        Shopware::setWaitFunction(nullptr);
        db.reset();
        resetStorageState();
    }
    ShopTestEnvironment(const ShopTestEnvironment &) = delete;
    ShopTestEnvironment &operator=(const ShopTestEnvironment &) = delete;

    // Moves the data folder's database onto a scratch database of the MariaDB server.
    bool useServer(const MySqlTestEnv &env, const QString &databaseName)
    {
        db.reset();
        resetStorageState();
        const QString database = env.createScratchDatabase(databaseName);
        if (database.isEmpty())
            return false;
        writeMysqlSetup(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/'), env.host,
                        env.port, env.user, env.password, database, true);
        db = std::make_unique<Dbfunc>(QString());
        return db->isMysql;
    }

    // An interface row as the set-up dialogs leave it; `values` replace or add columns.
    int addInterface(const QString &kind, const QString &name, const QString &uid, const QVariantMap &values = {})
    {
        QMap<QString, QVariant> row{{"extapis_type", kind},
                                    {"extapis_name", name},
                                    {"extapis_uid", uid},
                                    {"extapis_active", 1},
                                    {"extapis_fixtext", ""},
                                    {"extapis_lastrefresh", ""}};
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            row[it.key()] = it.value();
        return db->insertSqlClean(row, QStringLiteral("extapis"));
    }

    // A folder row of an interface's tree (below -33 for its root).
    int addFolder(const QString &name, const QString &externalId, int parent, const QString &platform)
    {
        return db->insertSqlClean({{"foldername", name},
                                   {"modul", -33},
                                   {"externalid", externalId},
                                   {"folderparentid", parent},
                                   {"platform", platform}},
                                  QStringLiteral("folders"));
    }

    // A column of the first ad with that external id.
    QString adValue(const QString &externalId, const QString &column) const
    {
        return db->selectOne(QStringLiteral("SELECT `%1` FROM items WHERE externalid=? ORDER BY id").arg(column),
                             {externalId}).value();
    }

    // Loads the interface row of that id into the worker, as the loop does.
    void load(Shopware &worker, int interfaceId)
    {
        const DbRows rows = db->select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {interfaceId}).value();
        if (!rows.isEmpty())
            worker.loadInterface(rows.first().value(QStringLiteral("extapis_type")).toString().toLower(), rows.first());
    }

    // The interface's folder rows as "external id|name|parent external id|platform", by id.
    QStringList folders(const QString &uid) const
    {
        QStringList result;
        const DbRows rows = db->select(QStringLiteral("SELECT f.externalid, f.foldername, f.platform, "
                                                      "p.externalid AS parentext, f.folderparentid FROM folders f "
                                                      "LEFT JOIN folders p ON p.id = f.folderparentid "
                                                      "WHERE f.externalid LIKE ? ORDER BY f.id"),
                                       {uid + QStringLiteral("%")}).value();
        for (const DbRow &row : rows) {
            const QString parent = row.value(QStringLiteral("folderparentid")).toInt() == -33
                ? QStringLiteral("-33")
                : row.value(QStringLiteral("parentext")).toString();
            result << QStringList{row.value(QStringLiteral("externalid")).toString(),
                                  row.value(QStringLiteral("foldername")).toString(), parent,
                                  row.value(QStringLiteral("platform")).toString()}
                          .join(QLatin1Char('|'));
        }
        return result;
    }

    TestDataDir dir;
    StandInServer server;
    std::unique_ptr<Dbfunc> db;
    bool ok = false;
};

// Runs the worker's loop on the calling thread for one pass: the first wait ends at once,
// the wait after the pass ends the loop. The waits are recorded as "<kind>:<seconds>".
inline QStringList runOnePass(Shopware &worker)
{
    QStringList waits;
    Shopware::setWaitFunction([&waits](Shopware::Wait kind, int seconds, bool &shutdown, bool &) {
        waits << QStringLiteral("%1:%2").arg(int(kind)).arg(seconds);
        if (kind == Shopware::Wait::AfterPass || kind == Shopware::Wait::Viewer
            || kind == Shopware::Wait::DataTransfer)
            shutdown = true;
    });
    worker.ExecuteAll();
    Shopware::setWaitFunction(nullptr);
    return waits;
}

// Runs the steps of one interface row as a pass does: its categories, its articles and the
// pass's end with its entries.
inline void runInterfaceSteps(Shopware &worker, Dbfunc &db, int interfaceId)
{
    const DbRows rows = db.select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {interfaceId}).value();
    if (!rows.isEmpty())
        worker.runInterface(db, rows.first().value(QStringLiteral("extapis_type")).toString().toLower(), rows.first());
}

// The text of a walk of `list` that a repeating shop cut short after `pages` pages.
inline QString repeatCutText(const QString &list, int pages)
{
    return QStringLiteral("Die Liste von %1 wurde nach %2 Seiten abgebrochen: die Antwort wiederholt sich oder "
                          "endet nicht.")
        .arg(list)
        .arg(pages);
}

// What a pass with a walk cut short did not tell: the one failure entry with the walk's text
// `told`, and its summary, as entry and as last status, that says it was cut short, with
// `counts` ("1 neu, 0 geändert, 0 beendet") unless that is empty. Empty when it told all.
inline QString cutShortUntold(const ShopSignalLog &log, const QString &interfaceName, const QString &told,
                              const QString &counts = QString())
{
    const QStringList failures = log.starting(QStringLiteral("news:xfail:"));
    if (failures != QStringList{QStringLiteral("news:xfail:%1:%2").arg(interfaceName, told)})
        return QStringLiteral("failure entries: ") + failures.join(QStringLiteral(" | "));
    const QString summary = QStringLiteral("Abgleich abgebrochen: ") + counts;
    const auto says = [&summary, &counts](const QString &line, const QString &head) {
        return counts.isEmpty() ? line.startsWith(head + summary) : line == head + summary;
    };
    const QStringList infos = log.starting(QStringLiteral("news:info:"));
    if (infos.size() != 1 || !says(infos.first(), QStringLiteral("news:info:%1:").arg(interfaceName)))
        return QStringLiteral("summary entries: ") + infos.join(QStringLiteral(" | "));
    const QStringList statuses = log.starting(QStringLiteral("status:"));
    if (statuses.isEmpty() || !says(statuses.last(), QStringLiteral("status:%1: ").arg(interfaceName)))
        return QStringLiteral("last status: ") + statuses.value(statuses.size() - 1);
    return QString();
}

// For stand-in shops whose lists never end: the number of this list request, from 1. Beyond
// `bound` requests it asks for the shut-down (carried out on the test's thread while it waits for
// the reply) and is 0: the shop then answers with an error. A walk that does not end by itself so
// fails its test at once instead of asking for hours.
inline int listRequest(QAtomicInt &requests, int bound = 40)
{
    const int number = requests.fetchAndAddRelaxed(1) + 1;
    if (number <= bound)
        return number;
    QMetaObject::invokeMethod(QCoreApplication::instance(),
        [] { QCoreApplication::instance()->setProperty("AppDown", 1); }, Qt::QueuedConnection);
    return 0;
}

// For stand-in shops whose answers of some requests come `delayMs` late: how many of them were
// open at once, counted as they arrive (on the server's thread). A request counts as open
// while less than half its delay has passed since it arrived: one after another, each request
// comes after the answer of the one before, and none overlaps.
class OpenRequests
{
public:
    explicit OpenRequests(int delayMs)
        : m_delayMs(delayMs)
    {
        m_clock.start();
    }
    // Notes a request that arrives now.
    void arrived()
    {
        QMutexLocker lock(&m_mutex);
        const qint64 now = m_clock.elapsed();
        int open = 1;
        for (const qint64 earlier : qAsConst(m_arrivals))
            open += now < earlier + m_delayMs / 2 ? 1 : 0;
        m_most = qMax(m_most, open);
        m_arrivals << now;
    }
    int most() const
    {
        QMutexLocker lock(&m_mutex);
        return m_most;
    }
    int delayMs() const { return m_delayMs; }

private:
    const int m_delayMs;
    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QList<qint64> m_arrivals;
    int m_most = 0;
};

// A small picture encoded in `format` ("PNG", "JPEG", ...).
inline QByteArray shopPicture(const char *format)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// JSON text of a list of objects.
inline QByteArray jsonList(const QList<QJsonObject> &objects)
{
    QJsonArray list;
    for (const QJsonObject &object : objects)
        list << object;
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// A shop category as WooCommerce and the bridge list it.
inline QJsonObject shopCategory(int id, int parent, const QString &name)
{
    return QJsonObject{{"id", id}, {"parent", parent}, {"name", name}};
}
