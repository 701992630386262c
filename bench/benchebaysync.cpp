// One round of the eBay worker against the stand-in Trading API: 200 pages of 50 new
// listings without pictures, read by eight reader threads, beside a reference that
// makes the same requests, eight pages at once as the worker does, and writes the same
// items rows with plain bound INSERTs in one transaction; the two alternate for three
// rounds. Then the round over the unchanged listings, and the removal of vanished
// items on its own. Time and peak memory are printed.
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
#include <QMutex>
#include <QSqlQuery>
#include <QThreadPool>
#include <QTimer>
#include <QXmlStreamReader>

#include <cstdio>
#include <vector>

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

// The same requests, the pages read eight at once like the worker's readers, every
// listing one plain INSERT, in one transaction.
void reference(Dbfunc &db, int pages)
{
    Api_Ebay client(QStringLiteral("TOKEN"), true);
    client.getSoldList(30);
    client.getUsersSiteId();
    client.getMyeBaySellingPageCount(QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b"));
    QMutex lock;
    QList<AdItem> items;
    QThreadPool readers;
    readers.setMaxThreadCount(Ebay::kMaxReaders);
    // As the worker's readers, those of one pass share the listings they took on.
    const auto claims = std::make_shared<ListingClaims>();
    for (int page = 1; page <= pages; ++page) {
        readers.start([page, &lock, &items, claims] {
            Api_Ebay reader(QStringLiteral("TOKEN"), false);
            reader.setReader(page, kUid, {}, false, QStringLiteral("77"), QStringLiteral("a"), QStringLiteral("b"), {},
                             QString(), claims);
            QObject::connect(&reader, &Api_Ebay::sendAdItems, &reader,
                             [&lock, &items](const QList<AdItem> &page, const QString &) {
                                 QMutexLocker locked(&lock);
                                 items << page;
                             },
                             Qt::DirectConnection);
            reader.getMyeBaySelling();
        });
    }
    readers.waitForDone();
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
    QCoreApplication::instance()->setProperty("ebayapiurl", server.url(QString()));
    int removedPage = 0;
    answer(server, pages, &removedPage);
    BenchData::stands(main.insertSqlClean({{"extapis_type", "eBay"},
                                           {"extapis_name", "Bench"},
                                           {"extapis_uid", kUid},
                                           {"extapis_active", 1},
                                           {"extapis_fixtext", ""},
                                           {"extapis_lastrefresh", ""},
                                           {"extapis_nostockaction", -8},
                                           {"extapis_field1", Shopware::scrambledShopSecret(QStringLiteral("TOKEN"))},
                                           {"extapis_field3", "false"}},
                                          QStringLiteral("extapis")) > 0, main);
    std::printf("eBay listings: %d over %d pages of %d, eight readers\n", pages * kPerPage, pages, kPerPage);

    Dbfunc db(true, QStringLiteral("benchDB"));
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
            QStringLiteral("SELECT group_concat(id || quantity || externalid || external_change) FROM items")).value();
    };
    const auto itemCount = [&main] { return main.selectOne(QStringLiteral("SELECT COUNT(*) FROM items")).value().toInt(); };
    QElapsedTimer timer;
    // One worker round; the removal of vanished items runs between its first status and the closing empty one.
    qint64 removalMs = -1;
    const auto workerRound = [&] {
        server.clearRequests();
        Ebay worker;
        qint64 removalStart = -1;
        QObject::connect(&worker, &Ebay::getStatus, [&](const QString &text, int total, int) {
            if (removalStart < 0 && text.startsWith(QLatin1String("Suche nach gel")))
                removalStart = timer.elapsed();
            else if (removalStart >= 0 && text.isEmpty() && total == 100)
                removalMs = timer.elapsed() - removalStart;
        });
        timer.restart();
        worker.ExecuteAll();
        return double(timer.elapsed());
    };
    int referenceRows = 0;
    const auto referenceRound = [&] {
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
        timer.restart();
        reference(db, pages);
        const double ms = double(timer.elapsed());
        referenceRows = itemCount();
        return ms;
    };
    std::vector<double> referenceMs;
    const auto keptReference = [&] {
        referenceMs.push_back(referenceRound());
        return referenceMs.back();
    };
    const auto details = [&](const QString &before, double ms, double firstMs) {
        std::printf("  requests %d; items %d (reference %d); rows changed: %s; share of the first round %.0f %%; "
                    "removal %lld ms; peak memory %.1f MiB\n",
                    server.requestCount(), itemCount(), referenceRows, before == itemsState() ? "none" : "some",
                    100.0 * ms / firstMs, static_cast<long long>(removalMs), BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    };

    std::vector<double> firstMs;
    BenchOutput::alternate(
        "round, every listing new",
        [&] {
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
            firstMs.push_back(workerRound());
            return firstMs.back();
        },
        "reference (same requests, eight pages at once, plain INSERTs)", keptReference);
    const double firstMedian = BenchOutput::figuresOf(firstMs).median;
    // The rounds below start from what the worker wrote.
    BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
    workerRound();
    const QString unchangedBefore = itemsState();
    std::vector<double> unchangedMs;
    for (int round = 0; round < 3; ++round)
        unchangedMs.push_back(workerRound());
    const BenchOutput::Figures unchanged = BenchOutput::figuresOf(unchangedMs);
    const BenchOutput::Figures ref = BenchOutput::figuresOf(referenceMs);
    std::printf("round, listings unchanged: min %.1f ms, median %.1f ms | reference above: median %.1f ms | load %.2f\n",
                unchanged.min, unchanged.median, ref.median, BenchOutput::loadAverage());
    details(unchangedBefore, unchanged.median, firstMedian);

    removedPage = pages;
    const QString vanishedBefore = itemsState();
    const double vanishedMs = workerRound();
    std::printf("round, one page vanished: %.1f ms | load %.2f\n", vanishedMs, BenchOutput::loadAverage());
    details(vanishedBefore, vanishedMs, firstMedian);
    return 0;
}
