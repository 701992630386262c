// The shop worker's Shopware import and its ad feeds against the tests' stand-in server.
// First the article pass (10,000 articles without pictures over 200 pages) beside a reference
// that makes the same requests and writes the same items rows with plain bound INSERTs in one
// transaction, then over an unchanged shop beside the same requests sent and parsed alone (each
// pair taking turns for three rounds, min, median and load printed). Then the willhaben feed and the generic
// feed over ads with three pictures each: with a service that lacks every picture, with one
// that has them all, and (on a few ads, the time-out cut to a second) with one that stalls on
// the checks and one that answers nothing at all.
// Time, requests and peak memory are printed.
// Run by hand: build/bench/benchshopwarefeeds [articles] [feed ads] [stalled ads]
#include "benchdata.h"
#include "benchoutput.h"
#include "benchshopreference.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int kPage = 50;
const QString kUid = QStringLiteral("benchsw");

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject entry(int id)
{
    return QJsonObject{{"id", id},
                       {"active", true},
                       {"changed", "2024-06-01T10:00:00+0200"},
                       {"mainDetail", QJsonObject{{"inStock", 1 + id % 7}, {"number", QStringLiteral("SW%1").arg(id)}}}};
}

QJsonObject details(int id)
{
    return QJsonObject{
        {"id", id},
        {"name", QStringLiteral("Artikel %1").arg(id)},
        {"descriptionLong", "<p>Gut erhalten, Abholung oder Versand</p>"},
        {"supplierId", 1},
        {"tax", QJsonObject{{"tax", "19.00"}}},
        {"categories", QJsonArray{QJsonObject{{"id", 5}}}},
        {"mainDetail", QJsonObject{{"number", QStringLiteral("SW%1").arg(id)},
                                   {"inStock", 1 + id % 7},
                                   {"prices", QJsonArray{QJsonObject{{"price", 10.0 + id % 90}, {"customerGroupKey", "EK"}}}}}}};
}

// The same requests through the plain request helper, then every article as one plain INSERT
// of the columns a new ad gets, in one transaction.
void reference(Dbfunc &db, const QString &api, int total, int folder)
{
    const QMap<QString, QString> auth{{QStringLiteral("Authorization"), QStringLiteral("Basic YTpi")}};
    Statics::HttpGetJson(api + QStringLiteral("/manufacturers/"), QString(), auth, 60, nullptr);
    Statics::HttpGetJson(api + QStringLiteral("/propertyGroups/"), QString(), auth, 60, nullptr);
    Statics::HttpGetJson(api + QStringLiteral("/articles?limit=1"), QString(), auth, 60, nullptr);
    QList<QJsonObject> all;
    for (int page = 0; page <= total / kPage; ++page) {
        const QJsonArray data = QJsonDocument::fromJson(Statics::HttpGetJson(api + QStringLiteral("/articles?limit=50&start=%1")
                                                                                      .arg(page * kPage),
                                                                                  QString(), auth, 60, nullptr)
                                                            .toUtf8())
                                    .object()
                                    .value("data")
                                    .toArray();
        for (const QJsonValue &value : data) {
            const int id = value.toObject().value("id").toInt();
            all << QJsonDocument::fromJson(Statics::HttpGetJson(api + QStringLiteral("/articles/%1").arg(id), QString(),
                                                                auth, 60, nullptr)
                                               .toUtf8())
                       .object()
                       .value("data")
                       .toObject();
        }
    }
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (shopurl,title,external_change,sku,`desc`,externalid,folder,price,"
                                  "pricetype,ebay_active,quantity,marktde_active,quoka_active,kalaydo_active) "
                                  "VALUES (?,?,?,?,?,?,?,?,0,0,?,0,0,0)"));
    for (const QJsonObject &article : all) {
        const QJsonObject main = article.value("mainDetail").toObject();
        const int id = article.value("id").toInt();
        insert.addBindValue(api + QStringLiteral("/index.php?sViewport=detail&sArticle=%1").arg(id));
        insert.addBindValue(article.value("name").toString());
        insert.addBindValue(QStringLiteral("2024-06-01T10:00:00+0200"));
        insert.addBindValue(main.value("number").toString());
        insert.addBindValue(article.value("descriptionLong").toString());
        insert.addBindValue(QStringLiteral("refsw_%1").arg(id));
        insert.addBindValue(folder);
        const double amount = main.value("prices").toArray().at(0).toObject().value("price").toDouble();
        insert.addBindValue(Statics::FixPrice(QString::number(amount * 1.19, 'g', 6), true, false).toInt());
        insert.addBindValue(main.value("inStock").toInt());
        insert.exec();
    }
    sql.commit();
}

// The feed service: every check answered as set, every upload taken.
struct FeedService
{
    QMutex mutex;
    StandInReply check = StandInReply::text("FALSE");
    bool silent = false; // uploads get no answer either
};

int feedAds(Dbfunc &db, int count, int account, const QString &pictureDir)
{
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery item(sql);
    item.prepare(QStringLiteral("INSERT INTO items (title,`desc`,sku,price,quantity,externalid,folder,external_change,"
                                "image,image2,image3,myname,postalcode) VALUES (?,?,?,?,1,'',-9,?,?,?,?,'Max','1010')"));
    QSqlQuery platform(sql);
    platform.prepare(QStringLiteral("INSERT INTO ip_items_platforms (ip_platformtype,ip_parentid,ip_account,ip_active,"
                                    "ip_catid,ip_catattr) VALUES ('willhaben.at',?,?,1,'10','Farbe=123|Zustand=7|2536=1')"));
    const QByteArray bytes(1024, 'p');
    for (int n = 1; n <= count; ++n) {
        QStringList pictures;
        for (int k = 1; k <= 3; ++k) {
            pictures << QStringLiteral("feed_%1_%2.jpg").arg(n).arg(k);
            QFile file(pictureDir + pictures.last());
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        }
        item.addBindValue(QStringLiteral("Anzeige %1").arg(n));
        item.addBindValue(QStringLiteral("Zeile eins\r\nZeile zwei <span style=\"x\">mit Stil</span>"));
        item.addBindValue(QStringLiteral("F-%1").arg(n));
        item.addBindValue(10 + n % 90);
        item.addBindValue(QStringLiteral("2024-01-31T09:05:00Z"));
        item.addBindValue(pictures.at(0));
        item.addBindValue(pictures.at(1));
        item.addBindValue(pictures.at(2));
        item.exec();
        platform.addBindValue(item.lastInsertId().toInt());
        platform.addBindValue(account);
        platform.exec();
    }
    sql.commit();
    return count;
}

void runFeeds(const char *name, Shopware &worker, Dbfunc &db, StandInServer &server, int ads)
{
    server.clearRequests();
    QElapsedTimer timer;
    timer.start();
    worker.willhaben_feed(db);
    const qint64 willhaben = timer.elapsed();
    const int willhabenRequests = server.requestCount();
    server.clearRequests();
    timer.restart();
    worker.global_feed(db);
    const qint64 generic = timer.elapsed();
    std::printf("%s, %d ads with 3 pictures:\n  willhaben feed %lld ms (%.2f ms and %.1f requests per ad)\n"
                "  generic feed %lld ms (%.2f ms and %.1f requests per ad); peak memory %.1f MiB\n",
                name, ads, static_cast<long long>(willhaben), double(willhaben) / ads, double(willhabenRequests) / ads,
                static_cast<long long>(generic), double(generic) / ads, double(server.requestCount()) / ads,
                BenchOutput::peakMemoryMiB());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int articles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int ads = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    const int stalledAds = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 10;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    // The shop: pages and details made once.
    QList<QByteArray> pages;
    QHash<int, QByteArray> articleAnswers;
    for (int start = 0; start <= articles; start += kPage) {
        QJsonArray data;
        for (int id = start + 1; id <= qMin(start + kPage, articles); ++id) {
            data << entry(id);
            articleAnswers.insert(id, compact({{"success", true}, {"data", details(id)}}));
        }
        pages << compact({{"success", true}, {"data", data}});
    }
    FeedService service;
    StandInServer server;
    server.setFallback([&](const RecordedRequest &request) {
        const QString path = request.path;
        if (path.endsWith(QLatin1String("/kovanta/check.php"))) {
            if (request.method == "GET") {
                QMutexLocker lock(&service.mutex);
                return service.check;
            }
            QMutexLocker lock(&service.mutex);
            if (service.silent)
                return StandInReply::stalled();
            return StandInReply::text(request.body.startsWith("image=") ? "done" : "ok");
        }
        if (path.contains(QLatin1String("/ajax/categorytree/")))
            return StandInReply::json(R"([{"treeId":10,"treeAttributes":[{"code":"COND","name":"Zustand",)"
                                      R"("possibleValues":[{"treeId":7,"code":"used","label":"Gebraucht"}]}]}])");
        if (path.endsWith(QLatin1String("/articles"))) {
            if (request.query.queryItemValue("limit") == QLatin1String("1"))
                return StandInReply::json(compact({{"success", true}, {"total", articles}}));
            return StandInReply::json(pages.value(request.query.queryItemValue("start").toInt() / kPage,
                                                  compact({{"success", true}, {"data", QJsonArray()}})));
        }
        if (path.contains(QLatin1String("/articles/")))
            return StandInReply::json(articleAnswers.value(path.mid(path.lastIndexOf('/') + 1).toInt(), "{}"));
        if (path.endsWith(QLatin1String("/manufacturers/")) || path.endsWith(QLatin1String("/propertyGroups/")))
            return StandInReply::json(R"({"success":true,"data":[]})");
        return StandInReply::text("", 404);
    });
    const QString api = server.url(QStringLiteral("/sw/api"));
    BenchData::stands(main.insertSqlClean({{"extapis_type", "shopware"},
                                           {"extapis_name", "Laden"},
                                           {"extapis_uid", kUid},
                                           {"extapis_active", 1},
                                           {"extapis_field1", server.url(QStringLiteral("/sw"))},
                                           {"extapis_field2", "a"},
                                           {"extapis_field6", "5"}},
                                          QStringLiteral("extapis")) > 0, main);
    const int folder = main.insertSqlClean({{"foldername", "Räder"}, {"modul", -33}, {"externalid", kUid + "_5"},
                                            {"folderparentid", -33}, {"platform", "ShopwareFolder"}},
                                           QStringLiteral("folders"));
    BenchData::stands(main.setOption(kUid + QStringLiteral("_catref"), QStringLiteral("true")), main);

    std::printf("Shopware articles: %d over %d pages of %d, no pictures\n", articles, int(pages.size()), kPage);
    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    Shopware worker;
    worker.loadInterface(QStringLiteral("shopware"), main.select(QStringLiteral("SELECT * FROM extapis")).value().value(0));
    const auto pass = [&] {
        timer.restart();
        if (!worker.GetArticles(QString(), db, 0, 0, 0, 0, 0, 0))
            std::fprintf(stderr, "article pass failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    BenchOutput::alternate(
        "article pass, every ad new",
        [&] {
            BenchData::dropAds(main);
            return pass();
        },
        "reference (same requests, plain INSERTs)",
        [&] {
            timer.restart();
            reference(db, api, articles, folder);
            const double ms = timer.elapsed();
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE 'refsw!_%' ESCAPE '!'")),
                              main);
            return ms;
        });
    BenchShopReference::unchangedBesideItsRequests("article pass, shop unchanged", server, db, pass);
    std::printf("  ads %d\n", main.selectCount(QStringLiteral("SELECT id FROM items")).value());

    // The feeds.
    BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
    QCoreApplication::instance()->setProperty("feedurl", server.url(QStringLiteral("/feed")));
    QCoreApplication::instance()->setProperty("willhabenurl", server.url(QStringLiteral("/wh")));
    const int account = main.insertSqlClean({{"accountname", "wh"}, {"platform", "willhaben.at"}, {"active", 1},
                                             {"extradata", "Firma"}, {"myname", "Max"}, {"postalcode", "1010"}},
                                            QStringLiteral("accounts"));
    BenchData::stands(main.setOption(QStringLiteral("appuid"), QStringLiteral("BENCH")), main);
    QFile categories(main.getCurrentDataDir() + QStringLiteral("willhaben.json"));
    if (categories.open(QIODevice::WriteOnly))
        categories.write(R"({"categories": [{"id": "10", "value": "Fahrräder", "categories": []}]})");
    categories.close();
    feedAds(main, ads, account, main.getCurrentAdImageDir());
    runFeeds("service lacks every picture", worker, db, server, ads);
    {
        QMutexLocker lock(&service.mutex);
        service.check = StandInReply::text("TRUE");
    }
    runFeeds("service has every picture", worker, db, server, ads);

    BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
    feedAds(main, stalledAds, account, main.getCurrentAdImageDir());
    {
        QMutexLocker lock(&service.mutex);
        service.check = StandInReply::stalled();
    }
    Shopware::setTimeoutFunction([](int) { return 1; });
    runFeeds("service stalls on every check (time-out cut to 1 s)", worker, db, server, stalledAds);
    {
        QMutexLocker lock(&service.mutex);
        service.silent = true;
    }
    runFeeds("service answers nothing (time-out cut to 1 s)", worker, db, server, stalledAds);
    Shopware::setTimeoutFunction(nullptr);
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
