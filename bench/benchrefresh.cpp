// One eBay Kleinanzeigen refresh over an account of 5,000 own ads on the stand-in
// relay, 100 to a page: first while none is stored (every ad imported with its
// picture and thumbnail), then again with all of them known and unchanged, each
// followed by the counter statistics. Time and requests of each run are printed.
// Run by hand: build/bench/benchrefresh [ads] [pictures per ad]
#include "benchdata.h"
#include "benchoutput.h"
#include "standinserver.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "workers/ebaykl_ads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {
constexpr int kPageSize = 100;

QByteArray page(int number, int ads, int pictures, const QString &pictureUrl)
{
    QJsonArray list;
    for (int i = number * kPageSize; i < qMin(ads, (number + 1) * kPageSize); ++i) {
        QJsonArray pictureList;
        for (int p = 0; p < pictures; ++p)
            pictureList << QJsonObject{{"link", QJsonArray{QJsonObject{{"rel", "XXL"}, {"href", pictureUrl}},
                                                            QJsonObject{{"rel", "teaser"}, {"href", pictureUrl}}}}};
        list << QJsonObject{{"id", QString::number(100000 + i)},
                            {"title", QStringLiteral("Anzeige %1").arg(i)},
                            {"ad-status", QJsonObject{{"value", "ACTIVE"}}},
                            {"price", QJsonObject{{"amount", QJsonObject{{"value", 10 + i % 90}}}}},
                            {"start-date-time", QJsonObject{{"value", "2026-12-01T10:00:00.000+0100"}}},
                            {"description", QJsonObject{{"value", "Gut erhalten<br />Abholung"}}},
                            {"category", QJsonObject{{"id", "161"}, {"localized-name", QJsonObject{{"value", "Fahrräder"}}}}},
                            {"pictures", QJsonObject{{"picture", pictureList}}}};
    }
    QJsonObject value{{"ad", list}, {"paging", QJsonObject{{"numFound", ads}}}};
    if ((number + 1) * kPageSize < ads)
        value.insert("next", QStringLiteral("/ads.json?page=%1").arg(number + 1));
    return QJsonDocument(QJsonObject{{"ads", QJsonObject{{"value", value}}}}).toJson(QJsonDocument::Compact);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5000;
    const int pictures = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer relay;
    QCoreApplication::instance()->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));
    QList<QByteArray> pages;
    for (int number = 0; number * kPageSize < qMax(ads, 1); ++number)
        pages << page(number, ads, pictures, relay.url(QStringLiteral("/pics/a.jpg")));
    relay.setFallback([&pages](const RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/ads.php")))
            return StandInReply::json(pages.value(request.query.queryItemValue(QStringLiteral("page")).toInt()));
        return StandInReply::text("", 404);
    });
    relay.on("GET", "/pics/a.jpg", StandInReply::text(QByteArray(20000, 'x')));
    relay.on("*", "/relay/ad_vip.php", StandInReply::json(R"({"counters":[]})"));
    relay.on("*", "/relay/ad_watchlist.php", StandInReply::json(R"({"counters":[]})"));
    relay.on("*", "/relay/ad_extendlist.php", StandInReply::json("[]"));
    BenchData::stands(main.insertSqlClean({{"platform", "eBay Kleinanzeigen"},
                                           {"accountname", "Konto"},
                                           {"username", "konto@example.de"},
                                           {"password", SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("geheim"))},
                                           {"token", R"({"accountType":"PRIVATE","userIdToken" : "tok"})"},
                                           {"active", 1}},
                                          QStringLiteral("accounts")) > 0, main);
    std::printf("own ads: %d, %d to a page; pictures each: %d\n", ads, kPageSize, pictures);

    EbayKl_Ads worker;
    worker.openDatabase();
    for (const char *name : {"first refresh, every ad new", "second refresh, every ad known and unchanged"}) {
        relay.clearRequests();
        QElapsedTimer timer;
        timer.start();
        worker.RefreshAds(worker.database());
        const qint64 refresh = timer.elapsed();
        const int refreshRequests = relay.requestCount();
        worker.RefreshStats(worker.database());
        BenchOutput::report(name, refresh);
        std::printf("  requests: %d (pages %d); counter statistics: %lld ms, %d requests; stored ads: %d; peak memory: "
                    "%.1f MiB\n",
                    refreshRequests, int(relay.requestsTo(QStringLiteral("/relay/ads.php")).size()),
                    static_cast<long long>(timer.elapsed() - refresh), relay.requestCount() - refreshRequests,
                    main.selectCount(QStringLiteral("SELECT id FROM items")).value(), BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }
    return 0;
}
