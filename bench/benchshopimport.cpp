// The shop worker's WooCommerce import against the stand-in shop: the category pass
// (10,000 categories over 100 pages) and the article pass (10,000 simple products
// over 200 pages), each beside a reference that makes the same requests and writes
// the same rows with plain bound INSERTs in one transaction, each then once more over
// an unchanged shop; last, products with pictures for the time per picture.
// Time and peak memory are printed.
// Run by hand: build/bench/benchshopimport [categories] [products] [products with pictures]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cstdio>

#include <sys/resource.h>

namespace {

// Processor time of the whole process so far (all its threads, the stand-in's included): on a
// machine shared with other work it changes less from run to run than the wall-clock time.
qint64 cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

constexpr int kCategoryPage = 100;
constexpr int kProductPage = 50;
const QString kUid = QStringLiteral("benchuid");

// Categories 1..count: a hundred at the top, every other below an earlier one, so
// parents always come before their children in the list.
QList<QByteArray> categoryPages(int count)
{
    QList<QByteArray> pages;
    QJsonArray page;
    for (int id = 1; id <= count; ++id) {
        const int parent = id <= 100 ? 0 : 1 + (id * 7919) % (id - 1);
        page << QJsonObject{{"id", id}, {"parent", parent}, {"name", QStringLiteral("Kategorie %1").arg(id)},
                            {"slug", QStringLiteral("kategorie-%1").arg(id)}, {"count", id % 13}};
        if (page.size() == kCategoryPage || id == count) {
            pages << QJsonDocument(page).toJson(QJsonDocument::Compact);
            page = QJsonArray();
        }
    }
    return pages;
}

QString categoryUrl(const QString &shop, int page)
{
    return shop + QStringLiteral("/wp-json/wc/v3/products/categories?per_page=100&orderby=id&order=asc&page=")
        + QString::number(page) + QStringLiteral("&consumer_key=ck&consumer_secret=cs");
}

// The same requests, then every category as one plain INSERT, in one transaction.
void referenceCategories(Dbfunc &db, const QString &shop, int pages)
{
    QJsonArray all;
    for (int page = 1; page <= pages; ++page) {
        const QJsonArray list = QJsonDocument::fromJson(Statics::HttpGetJson(categoryUrl(shop, page), QString(), {},
                                                                             120, nullptr)
                                                            .toUtf8())
                                    .array();
        for (const QJsonValue &value : list)
            all << value;
    }
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO folders (foldername,modul,externalid,folderparentid,platform) "
                                  "VALUES (?,-33,?,?,?)"));
    QHash<int, int> folderOf;
    const auto add = [&insert](const QString &name, const QString &external, int parent, const QString &platform) {
        insert.addBindValue(name);
        insert.addBindValue(external);
        insert.addBindValue(parent);
        insert.addBindValue(platform);
        insert.exec();
        return insert.lastInsertId().toInt();
    };
    folderOf.insert(0, add(QStringLiteral("Laden"), kUid + QStringLiteral("_0"), -33, QStringLiteral("woocommerce")));
    for (const QJsonValue &value : all) {
        const QJsonObject category = value.toObject();
        const int id = category.value("id").toInt();
        folderOf.insert(id, add(category.value("name").toString(), kUid + QLatin1Char('_') + QString::number(id),
                                folderOf.value(category.value("parent").toInt()), QStringLiteral("woocommerceFolder")));
    }
    sql.commit();
}

// Simple products 1..count in category 1, without pictures unless a picture address is given.
QList<QByteArray> productPages(int count, const QString &picture = QString(), int first = 1)
{
    QList<QByteArray> pages;
    QJsonArray page;
    for (int id = first; id < first + count; ++id) {
        QJsonObject product{{"id", id},
                            {"name", QStringLiteral("Artikel %1").arg(id)},
                            {"status", "publish"},
                            {"sku", QStringLiteral("A-%1").arg(id)},
                            {"price", QStringLiteral("%1.90").arg(10 + id % 90)},
                            {"short_description", "Gut erhalten, Abholung oder Versand"},
                            {"permalink", QStringLiteral("https://shop.example/p/%1").arg(id)},
                            {"date_modified", "2024-05-01T10:00:00"},
                            {"manage_stock", true},
                            {"stock_quantity", id % 7},
                            {"categories", QJsonArray{QJsonObject{{"id", 1}}}}};
        if (!picture.isEmpty())
            product.insert("images", QJsonArray{QJsonObject{{"src", picture + QStringLiteral("?p=%1").arg(id)}},
                                                QJsonObject{{"src", picture + QStringLiteral("?q=%1").arg(id)}}});
        page << product;
        if (page.size() == kProductPage || id == first + count - 1) {
            pages << QJsonDocument(page).toJson(QJsonDocument::Compact);
            page = QJsonArray();
        }
    }
    return pages;
}

QString productUrl(const QString &shop, int page)
{
    return shop + QStringLiteral("/wp-json/wc/v3/products?status=any&lang=de&per_page=50&page=") + QString::number(page)
        + QStringLiteral("&consumer_key=ck&consumer_secret=cs");
}

// The same requests (through the first empty page), then every product as one plain INSERT of the
// columns a new ad gets, in one transaction. Gives the time of the requests and their parsing alone.
qint64 referenceProducts(Dbfunc &db, const QString &shop, int pages, int folder)
{
    QElapsedTimer requests;
    requests.start();
    QList<QJsonObject> all;
    for (int page = 1; page <= pages + 1; ++page) {
        const QJsonArray list = QJsonDocument::fromJson(
                                    Statics::HttpGetJson(productUrl(shop, page), QString(), {}, 120, nullptr).toUtf8())
                                    .array();
        for (const QJsonValue &value : list)
            all << value.toObject();
    }
    const qint64 requestTime = requests.elapsed();
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (title,`desc`,free_01,sku,externalid,folder,ebay_active,pricetype,"
                                  "quantity,price,currency,external_change,marktde_active,quoka_active,kalaydo_active) "
                                  "VALUES (?,?,?,?,?,?,0,0,?,?,'EUR',?,0,0,0)"));
    for (const QJsonObject &product : all) {
        insert.addBindValue(product.value("name").toString());
        insert.addBindValue(product.value("short_description").toString());
        insert.addBindValue(product.value("permalink").toString());
        insert.addBindValue(product.value("sku").toString());
        insert.addBindValue(QStringLiteral("refuid_") + QString::number(product.value("id").toInt()));
        insert.addBindValue(folder);
        insert.addBindValue(product.value("stock_quantity").toInt());
        insert.addBindValue(Statics::FixPrice(product.value("price").toString(), true, false).toInt());
        insert.addBindValue(product.value("date_modified").toString());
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
    const int categories = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int products = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    const int withPictures = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 100;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer shop;
    const QList<QByteArray> pages = categoryPages(categories);
    QList<QByteArray> productList = productPages(products);
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    shop.setFallback([&pages, &productList, &picture](const RecordedRequest &request) {
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        if (request.path.endsWith(QLatin1String("/products/categories")))
            return StandInReply::json(pages.value(page - 1, "[]"))
                .withHeader("X-WP-TotalPages", QByteArray::number(pages.size()));
        if (request.path.endsWith(QLatin1String("/products")))
            return StandInReply::json(productList.value(page - 1, "[]"))
                .withHeader("X-WP-TotalPages", QByteArray::number(productList.size()));
        if (request.path.endsWith(QLatin1String("/picture.jpg")))
            return StandInReply::text(picture);
        return StandInReply::text("", 404);
    });
    const QString shopUrl = shop.url(QStringLiteral("/shop"));
    main.insertSqlClean({{"extapis_type", "woocommerce"},
                         {"extapis_name", "Laden"},
                         {"extapis_uid", kUid},
                         {"extapis_field1", shopUrl},
                         {"extapis_field2", "ck"},
                         {"extapis_field3", "cs"},
                         {"extapis_field4", "v3"}},
                        QStringLiteral("extapis"));
    std::printf("WooCommerce categories: %d over %d pages of %d\n", categories, int(pages.size()), kCategoryPage);

    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    timer.start();
    const qint64 referenceStart = cpuMs();
    referenceCategories(db, shopUrl, pages.size());
    const qint64 reference = timer.elapsed();
    const qint64 referenceCpu = cpuMs() - referenceStart;
    const int referenceRows = main.selectCount(QStringLiteral("SELECT id FROM folders WHERE modul=-33"));
    main.executeSQL(QStringLiteral("DELETE FROM folders WHERE modul=-33"));

    Shopware worker;
    worker.loadInterface(QStringLiteral("woocommerce"),
                         main.select(QStringLiteral("SELECT * FROM extapis")).value(0));
    for (const char *name : {"category pass, every folder new", "category pass, shop unchanged"}) {
        shop.clearRequests();
        timer.restart();
        const qint64 passStart = cpuMs();
        const bool ok = worker.GetCategoriesFromWooCommerce(db);
        const qint64 pass = timer.elapsed();
        BenchOutput::compare(name, pass, "reference (same requests, plain INSERTs)", reference);
        BenchOutput::compare("  processor time", cpuMs() - passStart, "reference", referenceCpu);
        std::printf("  result %s; requests %d; folder rows %d (reference %d); peak memory %.1f MiB\n",
                    ok ? "true" : qPrintable(worker.lastError), shop.requestCount(),
                    main.selectCount(QStringLiteral("SELECT id FROM folders WHERE modul=-33")), referenceRows,
                    BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }

    // The article pass.
    std::printf("WooCommerce products: %d over %d pages of %d, no pictures\n", products, int(productList.size()),
                kProductPage);
    const int folder = main.selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"),
                                      {kUid + QStringLiteral("_1")})
                           .toInt();
    timer.restart();
    qint64 cpu = cpuMs();
    const qint64 requestsAlone = referenceProducts(db, shopUrl, productList.size(), folder);
    const qint64 productReference = timer.elapsed();
    std::printf("reference: requests and parsing %lld ms, inserts and commit %lld ms\n",
                static_cast<long long>(requestsAlone), static_cast<long long>(productReference - requestsAlone));
    const qint64 productReferenceCpu = cpuMs() - cpu;
    main.executeSQL(QStringLiteral("DELETE FROM items"));
    qint64 firstPass = 0;
    qint64 firstPassCpu = 0;
    for (const char *name : {"article pass, every ad new", "article pass, shop unchanged"}) {
        shop.clearRequests();
        const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).toInt();
        timer.restart();
        cpu = cpuMs();
        const bool ok = worker.GetArticlesFromWooCommerce(db);
        const qint64 pass = timer.elapsed();
        const qint64 passCpu = cpuMs() - cpu;
        if (firstPass == 0) {
            firstPass = pass;
            firstPassCpu = passCpu;
            BenchOutput::compare(name, pass, "reference (same requests, plain INSERTs)", productReference);
            BenchOutput::compare("  processor time", passCpu, "reference", productReferenceCpu);
        } else {
            BenchOutput::compare(name, pass, "first article pass", firstPass);
            BenchOutput::compare("  processor time", passCpu, "first article pass", firstPassCpu);
        }
        std::printf("  result %s; requests %d; ads %d; rows changed %d; peak memory %.1f MiB\n",
                    ok ? "true" : qPrintable(worker.lastError), shop.requestCount(),
                    main.selectCount(QStringLiteral("SELECT id FROM items")),
                    db.selectOne(QStringLiteral("SELECT total_changes()")).toInt() - changesBefore,
                    BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }

    // Pictures apart: new products with two pictures each, beside as many without.
    if (withPictures > 0) {
        for (const bool pictures : {false, true}) {
            productList = productPages(withPictures, pictures ? shop.url(QStringLiteral("/picture.jpg")) : QString(),
                                       pictures ? 2000000 : 1000000);
            timer.restart();
            worker.GetArticlesFromWooCommerce(db);
            const qint64 pass = timer.elapsed();
            if (!pictures) {
                firstPass = pass;
                continue;
            }
            std::printf("pictures: %d products with 2 pictures of %d KiB each: %lld ms, without pictures %lld ms: "
                        "%.1f ms per picture (download, file and thumbnail)\n",
                        withPictures, int(picture.size() / 1024), static_cast<long long>(pass),
                        static_cast<long long>(firstPass), double(pass - firstPass) / (2.0 * withPictures));
            std::fflush(stdout);
        }
    }
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
