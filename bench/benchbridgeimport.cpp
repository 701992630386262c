// The shop worker's bridge article import against the tests' stand-in bridge script:
// 10,000 articles without pictures over 100 pages, beside a reference that makes the
// same requests and writes the same items rows with plain bound INSERTs in one
// transaction; then over an unchanged shop beside fetching and parsing the same pages on
// a kept connection; each pair taking turns for three rounds (min, median, load). Last,
// the sweep over 20,000 ads of articles the shop no longer delivers.
// Run by hand: build/bench/benchbridgeimport [articles] [swept ads]
#include "benchdata.h"
#include "benchoutput.h"
#include "benchshopreference.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cstdio>


namespace {

constexpr int kPages = 100;
const QString kUid = QStringLiteral("benchuid");

// Articles 1..count in category 1, spread evenly over the pages.
QList<QByteArray> articlePages(int count)
{
    QList<QByteArray> pages;
    const int perPage = qMax(1, (count + kPages - 1) / kPages);
    QJsonArray page;
    for (int id = 1; id <= count; ++id) {
        page << QJsonObject{{"id", id},
                            {"name", QStringLiteral("Artikel %1").arg(id)},
                            {"status", "publish"},
                            {"sku", QStringLiteral("A-%1").arg(id)},
                            {"price", 10.9 + id % 90},
                            {"quantity", id % 7},
                            {"manage_stock", true},
                            {"short_description", "Gut erhalten, Abholung oder Versand"},
                            {"date_modified", "2024-05-01 10:00:00"},
                            {"categories", QJsonArray{QJsonObject{{"id", 1}}}}};
        if (page.size() == perPage || id == count) {
            pages << QJsonDocument(page).toJson(QJsonDocument::Compact);
            page = QJsonArray();
        }
    }
    return pages;
}

QString pageUrl(const QString &shop, int page)
{
    return shop + QStringLiteral("/adverdo_api.php?modul=articles&page=") + QString::number(page);
}

// The same requests (through the first empty page), then every article as one plain INSERT
// of the columns a new ad gets, in one transaction.
qint64 reference(Dbfunc &db, const QString &shop, int pages, int folder)
{
    QElapsedTimer requests;
    requests.start();
    const QMap<QString, QString> headers{{QStringLiteral("Authorization"), QStringLiteral("Basic YTpi")}};
    QList<QJsonObject> all;
    for (int page = 1; page <= pages + 1; ++page) {
        const QJsonArray list =
            QJsonDocument::fromJson(Statics::HttpGetJson(pageUrl(shop, page), QString(), headers, 180, nullptr).toUtf8())
                .array();
        for (const QJsonValue &value : list)
            all << value.toObject();
    }
    const qint64 requestTime = requests.elapsed();
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (title,`desc`,sku,externalid,folder,ebay_active,pricetype,quantity,"
                                  "price,currency,external_change,marktde_active,quoka_active,kalaydo_active) "
                                  "VALUES (?,?,?,?,?,0,0,?,?,'EUR',?,0,0,0)"));
    for (const QJsonObject &article : all) {
        insert.addBindValue(article.value("name").toString());
        insert.addBindValue(article.value("short_description").toString());
        insert.addBindValue(article.value("sku").toString());
        insert.addBindValue(QStringLiteral("refuid_") + QString::number(article.value("id").toInt()));
        insert.addBindValue(folder);
        insert.addBindValue(article.value("quantity").toInt());
        insert.addBindValue(
            Statics::FixPrice(QString::number(article.value("price").toDouble(), 'f', 4), true, false).toInt());
        insert.addBindValue(article.value("date_modified").toString());
        insert.exec();
    }
    sql.commit();
    return requestTime;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int articles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int swept = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20000;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer shop;
    QList<QByteArray> pages = articlePages(articles);
    shop.setFallback([&pages](const RecordedRequest &request) {
        if (!request.path.endsWith(QLatin1String("/adverdo_api.php")))
            return StandInReply::text("", 404);
        return StandInReply::json(pages.value(request.query.queryItemValue(QStringLiteral("page")).toInt() - 1, "[]"));
    });
    const QString shopUrl = shop.url(QStringLiteral("/shop"));
    BenchData::stands(main.insertSqlClean({{"extapis_type", "individual"},
                                           {"extapis_name", "Brücke"},
                                           {"extapis_uid", kUid},
                                           {"extapis_field1", shopUrl},
                                           {"extapis_field2", "a"},
                                           {"extapis_field3", "b"}},
                                          QStringLiteral("extapis")) > 0, main);
    BenchData::stands(main.insertSqlClean({{"foldername", "Brücke"}, {"modul", -33}, {"externalid", kUid + QStringLiteral("_0")},
                                           {"folderparentid", -33}, {"platform", "individual"}},
                                          QStringLiteral("folders")) > 0, main);
    const int folder = main.insertSqlClean({{"foldername", "Möbel"}, {"modul", -33},
                                            {"externalid", kUid + QStringLiteral("_1")}, {"folderparentid", -33},
                                            {"platform", "individualFolder"}},
                                           QStringLiteral("folders"));
    std::printf("bridge articles: %d over %d pages, no pictures\n", articles, int(pages.size()));

    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    Shopware worker;
    worker.loadInterface(QStringLiteral("individual"), main.select(QStringLiteral("SELECT * FROM extapis")).value().value(0));
    const auto pass = [&] {
        timer.restart();
        if (!worker.GetArticlesFromIndividual(db))
            std::fprintf(stderr, "article pass failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    const auto firstPass = [&] {
        BenchData::dropAds(main);
        return pass();
    };
    BenchShopReference::firstBesideItsReference(firstPass, [&] { reference(db, shopUrl, pages.size(), folder); }, main);
    // An unchanged pass against its floor, the requests of such a pass sent and parsed alone.
    BenchShopReference::unchangedBesideItsRequests("article pass, shop unchanged", shop, db, pass);
    std::printf("  ads %d\n", main.selectCount(QStringLiteral("SELECT id FROM items")).value());

    // The sweep: ads of vanished articles beside the one article the shop still has.
    if (swept > 0) {
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
        QSqlDatabase &sql = db.database();
        sql.transaction();
        QSqlQuery insert(sql);
        insert.prepare(QStringLiteral("INSERT INTO items (title,externalid,folder,price,quantity) VALUES (?,?,?,10,1)"));
        for (int id = 1; id <= swept; ++id) {
            insert.addBindValue(QStringLiteral("Alt %1").arg(id));
            insert.addBindValue(kUid + QStringLiteral("_") + QString::number(id + articles));
            insert.addBindValue(folder);
            insert.exec();
        }
        sql.commit();
        pages = articlePages(1);
        timer.restart();
        const bool ok = worker.GetArticlesFromIndividual(db);
        BenchOutput::report("sweep over the vanished ads", timer.elapsed());
        std::printf("  result %s; ads left %d (of %d); peak memory %.1f MiB\n",
                    ok ? "true" : qPrintable(worker.lastError),
                    main.selectCount(QStringLiteral("SELECT id FROM items")).value(), swept + 1, BenchOutput::peakMemoryMiB());
    }
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
