// The shop worker's Afterbuy and plentymarkets article imports against the stand-in:
//  - Afterbuy: products without pictures over stand-in pages of 100, whose ads exist with an
//    older change stamp (a product without pictures makes no new ad), so the first pass
//    writes price, quantity and stamp of every ad; beside a reference that makes the same
//    requests and writes the same rows with plain bound statements in one transaction;
//  - plentymarkets: items of three variations each, all new, beside a reference that makes
//    the same requests and inserts the same rows with plain bound INSERTs in one transaction.
// Each is then run over an unchanged shop (plentymarkets lists only items changed since the
// last pass, as the real interface does) beside the same requests sent and parsed alone. Each
// pair takes turns for three rounds; min, median and the load are printed.
// Run by hand: build/bench/benchplentyimport [afterbuy products] [plentymarkets items]
#include "benchdata.h"
#include "benchoutput.h"
#include "benchshopreference.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <cstdio>
#include <functional>

namespace {

constexpr int kAfterbuyPage = 100;
constexpr int kPlentyPage = 100;
const QString kAfterbuyUid = QStringLiteral("abuid");
const QString kPlentyUid = QStringLiteral("plentyuid");

QList<QByteArray> afterbuyPages(int count)
{
    QList<QByteArray> pages;
    const int total = (count + kAfterbuyPage - 1) / kAfterbuyPage;
    for (int first = 1; first <= count; first += kAfterbuyPage) {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Afterbuy><CallStatus>Success</CallStatus>"
                         "<CallName>GetShopProducts</CallName><Result><PaginationResult><TotalNumberOfPages>"
            + QByteArray::number(total) + "</TotalNumberOfPages></PaginationResult><Products>";
        for (int id = first; id < first + kAfterbuyPage && id <= count; ++id)
            xml += "<Product><ProductID>" + QByteArray::number(id) + "</ProductID><Anr>A-" + QByteArray::number(id)
                + "</Anr><Name>Artikel " + QByteArray::number(id)
                + "</Name><ShortDescription>Gut erhalten, Abholung oder Versand</ShortDescription><Quantity>"
                + QByteArray::number(id % 7 + 1) + "</Quantity><SellingPrice>" + QByteArray::number(10 + id % 90)
                + ",90</SellingPrice><ModDate>01.05.2024 10:00:00</ModDate><Catalogs><CatalogID>12</CatalogID>"
                  "</Catalogs></Product>";
        pages << xml + "</Products></Result></Afterbuy>";
    }
    return pages;
}

// A request of the references: one manager for all, as the worker keeps its connection open.
QString fetch(QNetworkAccessManager &manager, const QString &url, const QByteArray &body,
              const QMap<QString, QString> &headers)
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return QString::fromUtf8(BlockingHttp::send(manager, request, body.isEmpty() ? nullptr : &body, 90000).body);
}

int pageOf(const QByteArray &body)
{
    const int start = body.indexOf("<PageNumber>");
    return start < 0 ? 1 : body.mid(start + 12, body.indexOf("</PageNumber>") - start - 12).toInt();
}

// Ads of the products as an earlier pass left them: another change stamp and price.
void seedAfterbuyAds(Dbfunc &main, int count, int folder)
{
    QSqlDatabase &sql = main.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (title,`desc`,sku,externalid,folder,price,pricetype,quantity,"
                                  "external_change,ebay_active,marktde_active,quoka_active,kalaydo_active) "
                                  "VALUES (?,'Gut erhalten, Abholung oder Versand',?,?,?,1,0,0,'2020-01-01 00:00:00',"
                                  "0,0,0,0)"));
    for (int id = 1; id <= count; ++id) {
        insert.addBindValue(QStringLiteral("Artikel %1").arg(id));
        insert.addBindValue(QStringLiteral("A-%1").arg(id));
        insert.addBindValue(kAfterbuyUid + QLatin1Char('_') + QString::number(id));
        insert.addBindValue(folder);
        insert.exec();
    }
    sql.commit();
}

// The same requests, then the same columns of every ad with plain bound UPDATEs, in one transaction.
// Gives the time of the requests and their reading alone.
qint64 referenceAfterbuy(Dbfunc &db, const QString &url, int pages)
{
    QElapsedTimer requests;
    requests.start();
    struct Values
    {
        QString id;
        int price = 0;
        int quantity = 0;
        QString stamp;
    };
    QList<Values> all;
    QNetworkAccessManager manager;
    for (int page = 1; page <= pages; ++page) {
        const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><Request><AfterbuyGlobal>"
                                            "<CallName>GetShopProducts</CallName></AfterbuyGlobal><PageNumber>%1"
                                            "</PageNumber></Request>")
                                 .arg(page);
        QXmlStreamReader reader(
            fetch(manager, url, body.toUtf8(), {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")}}));
        Values values;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QStringRef name = reader.name();
            if (name == QLatin1String("ProductID"))
                values.id = reader.readElementText();
            else if (name == QLatin1String("Quantity"))
                values.quantity = reader.readElementText().toInt();
            else if (name == QLatin1String("SellingPrice"))
                values.price = Statics::FixPrice(reader.readElementText(), true, false).toInt();
            else if (name == QLatin1String("ModDate")) {
                values.stamp = QDateTime::fromString(reader.readElementText(), QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                all << values;
            }
        }
    }
    const qint64 requestTime = requests.elapsed();
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery update(sql);
    update.prepare(QStringLiteral("UPDATE items SET price=?, quantity=?, external_change=? WHERE externalid=?"));
    for (const Values &values : qAsConst(all)) {
        update.addBindValue(values.price);
        update.addBindValue(values.quantity);
        update.addBindValue(values.stamp);
        update.addBindValue(kAfterbuyUid + QLatin1Char('_') + values.id);
        update.exec();
    }
    sql.commit();
    return requestTime;
}

QJsonObject plentyItem(int id)
{
    return QJsonObject{{"id", id},
                       {"texts", QJsonArray{QJsonObject{{"name1", QStringLiteral("Artikel %1").arg(id)},
                                                        {"description", "Gut erhalten, Abholung oder Versand"}}}},
                       {"variations", QJsonArray{QJsonObject{{"isActive", true}}}}};
}

QByteArray plentyVariations(int item)
{
    QJsonArray entries;
    for (int n = 0; n < 3; ++n)
        entries << QJsonObject{{"id", item * 10 + n},
                               {"isMain", n == 0},
                               {"isActive", true},
                               {"number", QStringLiteral("V-%1-%2").arg(item).arg(n)},
                               {"stock", QJsonArray{QJsonObject{{"physicalStock", (item + n) % 5 + 1}}}},
                               {"variationCategories", QJsonArray{QJsonObject{{"categoryId", 7}}}},
                               {"variationSalesPrices",
                                QJsonArray{QJsonObject{{"salesPriceId", 1}, {"price", 10.5 + (item + n) % 30}}}}};
    return QJsonDocument(QJsonObject{{"entries", entries}}).toJson(QJsonDocument::Compact);
}

// The same requests, then the rows the import writes for each variation with plain bound INSERTs,
// in one transaction: prices and titles as the import makes them from the same answers.
// Gives the time of the requests and their parsing alone.
qint64 referencePlenty(Dbfunc &db, const QString &base, int items, int folder)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkAccessManager manager;
    const QMap<QString, QString> headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}};
    QList<QJsonObject> variations;
    QList<QString> names;
    const int pages = (items + kPlentyPage - 1) / kPlentyPage;
    for (int page = 1; page <= pages; ++page) {
        const QJsonArray list = QJsonDocument::fromJson(
                                    fetch(manager, base + QStringLiteral("/rest/items?page=%1").arg(page), {}, headers)
                                        .toUtf8())
                                    .object()
                                    .value("entries")
                                    .toArray();
        for (const QJsonValue &item : list) {
            const int id = item.toObject().value("id").toInt();
            const QJsonArray entries = QJsonDocument::fromJson(
                                           fetch(manager,
                                                 base + QStringLiteral("/rest/items/variations?itemId=%1").arg(id), {},
                                                 headers)
                                               .toUtf8())
                                           .object()
                                           .value("entries")
                                           .toArray();
            for (const QJsonValue &entry : entries) {
                QJsonObject variation = entry.toObject();
                variation.insert("itemId", id);
                variations << variation;
                names << item.toObject().value("texts").toArray().first().toObject().value("name1").toString();
            }
        }
    }
    const qint64 requestTime = timer.elapsed();
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (quantity,title,sku,`desc`,externalid,folder,price,pricetype,"
                                  "ebay_active,marktde_active,quoka_active,kalaydo_active) VALUES (?,?,?,?,?,?,?,0,0,0,0,0)"));
    for (int i = 0; i < variations.size(); ++i) {
        const QJsonObject &variation = variations.at(i);
        const int item = variation.value("itemId").toInt();
        const bool main = variation.value("isMain").toBool();
        const int price = Statics::FixPrice(QString::number(variation.value("variationSalesPrices").toArray().first()
                                                                 .toObject().value("price").toDouble(), 'g', 6),
                                            false, false)
                              .toInt();
        insert.addBindValue(variation.value("stock").toArray().first().toObject().value("physicalStock").toInt());
        insert.addBindValue(names.at(i) + QStringLiteral(" ab ") + QString::number(price) + QStringLiteral("€*"));
        insert.addBindValue(variation.value("number").toString());
        insert.addBindValue(QStringLiteral("Gut erhalten, Abholung oder Versand\n\nVerfügbare Variationen:\n\n"));
        insert.addBindValue(QStringLiteral("ref_") + QString::number(item)
                            + (main ? QString() : QLatin1Char('_') + QString::number(variation.value("id").toInt())));
        insert.addBindValue(folder);
        insert.addBindValue(price);
        insert.exec();
    }
    sql.commit();
    return requestTime;
}

int addFolder(Dbfunc &main, const QString &external)
{
    return main.insertSqlClean({{"foldername", external}, {"modul", -33}, {"externalid", external},
                                {"folderparentid", -33}, {"platform", "bench"}},
                               QStringLiteral("folders"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int products = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int items = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3000;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer shop;
    const QList<QByteArray> abPages = afterbuyPages(products);
    QList<QByteArray> plentyPages;
    for (int first = 1; first <= items; first += kPlentyPage) {
        QJsonArray entries;
        for (int id = first; id < first + kPlentyPage && id <= items; ++id)
            entries << plentyItem(id);
        plentyPages << QJsonDocument(QJsonObject{{"entries", entries},
                                                 {"totalsCount", items},
                                                 {"isLastPage", first + kPlentyPage > items}})
                           .toJson(QJsonDocument::Compact);
    }
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    shop.setFallback([&](const RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/ABInterface.aspx")))
            return StandInReply::text(abPages.value(pageOf(request.body) - 1));
        if (request.path.endsWith(QLatin1String("/rest/login/refresh")))
            return StandInReply::json(R"({"accessToken":"t","refreshToken":"r","expiresIn":86400})");
        if (request.path.endsWith(QLatin1String("/rest/items/variations")))
            return StandInReply::json(plentyVariations(request.query.queryItemValue("itemId").toInt()));
        if (request.path.endsWith(QLatin1String("/rest/items"))) {
            // Only items changed since the last pass are listed: none since today's.
            if (request.query.queryItemValue("updatedBetween") == today)
                return StandInReply::json(R"({"entries":[],"totalsCount":0,"isLastPage":true})");
            return StandInReply::json(plentyPages.value(request.query.queryItemValue("page").toInt() - 1));
        }
        return StandInReply::text("", 404);
    });
    QCoreApplication::instance()->setProperty("afterbuyurl", shop.url(QStringLiteral("/ab")));

    // ---- Afterbuy ----
    BenchData::stands(main.insertSqlClean({{"extapis_type", "afterbuy"}, {"extapis_name", "AB"}, {"extapis_uid", kAfterbuyUid},
                                           {"extapis_active", 1}, {"extapis_fixtext", ""}, {"extapis_lastrefresh", ""}},
                                          QStringLiteral("extapis")) > 0, main);
    const int abFolder = addFolder(main, kAfterbuyUid + QStringLiteral("_12"));
    addFolder(main, kAfterbuyUid + QStringLiteral("_xxx"));
    std::printf("Afterbuy: %d products without pictures over %d pages of %d, their ads known with another stamp\n",
                products, int(abPages.size()), kAfterbuyPage);
    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    Shopware worker;
    worker.loadInterface(QStringLiteral("afterbuy"),
                         main.select(QStringLiteral("SELECT * FROM extapis WHERE extapis_uid=?"), {kAfterbuyUid}).value().value(0));
    const auto reseed = [&] {
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
        seedAfterbuyAds(main, products, abFolder);
    };
    const auto afterbuyPass = [&] {
        timer.restart();
        if (!worker.GetArticlesFromAfterbuy(QString(), db, 0, 0, 0, 0, 0))
            std::fprintf(stderr, "Afterbuy pass failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    BenchOutput::alternate(
        "Afterbuy pass, every ad changed",
        [&] {
            reseed();
            return afterbuyPass();
        },
        "reference (same requests, plain UPDATEs)",
        [&] {
            reseed();
            timer.restart();
            referenceAfterbuy(db, shop.url(QStringLiteral("/ab/afterbuy/ABInterface.aspx")), abPages.size());
            return double(timer.elapsed());
        });
    reseed();
    afterbuyPass();
    BenchShopReference::unchangedBesideItsRequests("Afterbuy pass, shop unchanged", shop, db, afterbuyPass);
    BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);

    // ---- plentymarkets ----
    const QString base = shop.url(QStringLiteral("/plenty"));
    SimpleCrypt crypt(CryptKeys::shopKey());
    BenchData::stands(main.insertSqlClean({{"extapis_type", "plentymarkets"}, {"extapis_name", "Plenty"}, {"extapis_uid", kPlentyUid},
                                           {"extapis_active", 1}, {"extapis_fixtext", ""}, {"extapis_lastrefresh", "1981-01-01"},
                                           {"extapis_field1", base}, {"extapis_field4", crypt.encryptToString("t")},
                                           {"extapis_field5", crypt.encryptToString("r")}},
                                          QStringLiteral("extapis")) > 0, main);
    const int plentyFolder = addFolder(main, kPlentyUid + QStringLiteral("_7"));
    std::printf("plentymarkets: %d items of 3 variations over %d pages of %d, every ad new\n", items,
                int(plentyPages.size()), kPlentyPage);
    const auto plentyPass = [&] {
        worker.loadInterface(QStringLiteral("plentymarkets"),
                             main.select(QStringLiteral("SELECT * FROM extapis WHERE extapis_uid=?"), {kPlentyUid}).value()
                                 .value(0));
        timer.restart();
        if (!worker.GetArticlesFromPlenty(db, 0, 0, 0, 0))
            std::fprintf(stderr, "plentymarkets pass failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    BenchOutput::alternate(
        "plentymarkets pass, every ad new",
        [&] {
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
            BenchData::stands(main.executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh='1981-01-01' WHERE extapis_uid=?"),
                                              {kPlentyUid}), main);
            return plentyPass();
        },
        "reference (same requests, plain INSERTs)",
        [&] {
            timer.restart();
            referencePlenty(db, base, items, plentyFolder);
            const double ms = timer.elapsed();
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE 'ref!_%' ESCAPE '!'")),
                              main);
            return ms;
        });
    // The token and the stamp are two rows of extapis written by every pass.
    BenchShopReference::unchangedBesideItsRequests("plentymarkets pass, shop unchanged", shop, db, plentyPass);
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
