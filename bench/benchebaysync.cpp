// One round of the eBay worker against the stand-in Trading API: 200 pages of 50 new
// listings without pictures, read by eight reader threads, beside a reference that
// makes the same requests one by one and writes the same items rows with plain bound
// INSERTs in one transaction; then the same round over the unchanged listings, and the
// removal of vanished items on its own. Time and peak memory are printed.
// Run by hand: build/bench/benchebaysync [pages]
#include "benchdata.h"
#include "benchoutput.h"
#include "ebay/api_ebay.h"
#include "ebay/ebay.h"
#include "ebaytestkit.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSqlQuery>
#include <QTimer>
#include <QXmlStreamReader>

#include <cstdio>

namespace {

constexpr int kPerPage = 50;
const QString kUid = QStringLiteral("benchuid");

QString listingId(int page, int n)
{
    return QString::number(100000000 + page * kPerPage + n);
}

int pageOf(const QByteArray &body, bool *reader)
{
    *reader = body.contains("<DetailLevel>");
    const int from = body.indexOf("<PageNumber>") + 12;
    return body.mid(from, body.indexOf("</PageNumber>") - from).toInt();
}

QString itemIdOf(const QByteArray &body)
{
    const int from = body.indexOf("<ItemID>") + 8;
    return QString::fromUtf8(body.mid(from, body.indexOf("</ItemID>") - from));
}

void answer(StandInServer &server, int pages, const int *removedPage)
{
    server.setFallback([pages, removedPage](const RecordedRequest &request) {
        const QByteArray call = request.header("X-EBAY-API-CALL-NAME");
        if (call == "GetItem")
            return EbayStandIn::itemDetails(itemIdOf(request.body));
        if (call == "GetUser")
            return EbayStandIn::xml(QStringLiteral("GetUser"), QStringLiteral("Success"),
                                    QStringLiteral("<User><Site>Germany</Site></User>"));
        if (call == "GetMyeBaySelling")
            return EbayStandIn::xml(QStringLiteral("GetMyeBaySelling"), QStringLiteral("Success"), QString());
        bool reader = false;
        const int page = pageOf(request.body, &reader);
        QList<EbayStandIn::Listing> listings;
        if (reader && page != *removedPage) {
            for (int n = 0; n < kPerPage; ++n)
                listings << EbayStandIn::Listing{listingId(page, n), 3};
        }
        return EbayStandIn::sellerPage(listings, pages);
    });
}

// The same requests one after the other, every listing one plain INSERT, in one transaction.
void reference(Dbfunc &db, int pages)
{
    Api_Ebay client(QStringLiteral("TOKEN"), true);
    client.getSoldList(30);
    client.getUsersSiteId();
    client.getMyeBaySellingPageCount(QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b"));
    // Each page read by a reader run on this thread, one after the other.
    QList<AdItem> items;
    for (int page = 1; page <= pages; ++page) {
        Api_Ebay reader(QStringLiteral("TOKEN"), false);
        reader.setReader(page, kUid, {}, false, QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b"), {},
                         QString());
        QObject::connect(&reader, &Api_Ebay::sendAdItems,
                         [&items](const QList<AdItem> &page, const QString &) { items << page; });
        reader.getMyeBaySelling();
    }
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (quantity,title,sku,desc,externalid,folder,price,pricetype,"
                                  "ebay_active,starttime,enddate) VALUES (?,?,?,?,?,1,?,0,0,?,?)"));
    for (const AdItem &item : items) {
        insert.addBindValue(3);
        insert.addBindValue(item.title);
        insert.addBindValue(item.sku);
        insert.addBindValue(item.desc);
        insert.addBindValue(kUid + QLatin1Char('_') + item.id);
        insert.addBindValue(QString::number(item.price));
        insert.addBindValue(QStringLiteral("2026-12-01 10:00:00"));
        insert.addBindValue(QStringLiteral("2026-12-31 10:00:00"));
        insert.exec();
    }
    sql.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int pages = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));
    EbayStandIn::setRegistration();
    StandInServer server;
    qApp->setProperty("ebayapiurl", server.url(QString()));
    int removedPage = 0;
    answer(server, pages, &removedPage);
    main.insertSqlClean({{"extapis_type", "eBay"},
                         {"extapis_name", "Bench"},
                         {"extapis_uid", kUid},
                         {"extapis_active", 1},
                         {"extapis_fixtext", ""},
                         {"extapis_lastrefresh", ""},
                         {"extapis_nostockaction", -8},
                         {"extapis_field1", Shopware::scrambledShopSecret(QStringLiteral("TOKEN"))},
                         {"extapis_field3", "false"}},
                        QStringLiteral("extapis"));
    std::printf("eBay listings: %d over %d pages of %d, eight readers\n", pages * kPerPage, pages, kPerPage);

    Dbfunc db(true, QStringLiteral("benchDB"));
    QElapsedTimer timer;
    timer.start();
    reference(db, pages);
    const qint64 referenceMs = timer.elapsed();
    const int referenceRows = main.selectOne(QStringLiteral("SELECT COUNT(*) FROM items")).toInt();
    main.executeSQL(QStringLiteral("DELETE FROM items"));

    Ebay::setWaitFunction([](Ebay::Wait kind, int, bool &shutdown, bool &) {
        if (kind == Ebay::Wait::Readers) {
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        shutdown = kind == Ebay::Wait::AfterRound;
    });
    // What a round may change of the items: a quantity written again moves its change stamp.
    const auto itemsState = [&main] {
        return main.selectOne(
            QStringLiteral("SELECT group_concat(id || quantity || externalid || external_change) FROM items"));
    };
    qint64 firstMs = 0;
    for (const char *name : {"round, every listing new", "round, listings unchanged", "round, one page vanished"}) {
        if (QByteArray(name).contains("vanished"))
            removedPage = pages;
        const QString before = itemsState();
        server.clearRequests();
        Ebay worker;
        // The removal of vanished items runs between its first status and the closing empty one.
        qint64 removalStart = -1;
        qint64 removalEnd = -1;
        QObject::connect(&worker, &Ebay::getStatus, [&](const QString &text, int total, int) {
            if (removalStart < 0 && text.startsWith(QLatin1String("Suche nach gel")))
                removalStart = timer.elapsed();
            else if (removalStart >= 0 && text.isEmpty() && total == 100)
                removalEnd = timer.elapsed();
        });
        timer.restart();
        worker.ExecuteAll();
        const qint64 ms = timer.elapsed();
        if (firstMs == 0)
            firstMs = ms;
        BenchOutput::compare(name, ms, "reference (same requests one by one, plain INSERTs)", referenceMs);
        const QString after = itemsState();
        std::printf("  requests %d; items %d (reference %d); rows changed: %s; share of the first round %.0f %%; "
                    "removal %lld ms; peak memory %.1f MiB\n",
                    server.requestCount(), main.selectOne(QStringLiteral("SELECT COUNT(*) FROM items")).toInt(),
                    referenceRows, before == after ? "none" : "some", 100.0 * double(ms) / double(firstMs),
                    static_cast<long long>(removalEnd - removalStart), BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }
    return 0;
}
