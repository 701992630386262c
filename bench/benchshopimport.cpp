// The shop worker's WooCommerce import against the stand-in shop: the category pass
// (10,000 categories over 100 pages) beside a reference that makes the same requests
// and writes the same folder rows with plain bound INSERTs in one transaction, then
// the same pass once more over an unchanged shop. Time and peak memory are printed.
// Run by hand: build/bench/benchshopimport [categories]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int kCategoryPage = 100;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int categories = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer shop;
    const QList<QByteArray> pages = categoryPages(categories);
    shop.setFallback([&pages](const RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/products/categories"))) {
            const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
            return StandInReply::json(pages.value(page - 1, "[]"))
                .withHeader("X-WP-TotalPages", QByteArray::number(pages.size()));
        }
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
    referenceCategories(db, shopUrl, pages.size());
    const qint64 reference = timer.elapsed();
    const int referenceRows = main.selectCount(QStringLiteral("SELECT id FROM folders WHERE modul=-33"));
    main.executeSQL(QStringLiteral("DELETE FROM folders WHERE modul=-33"));

    Shopware worker;
    worker.loadInterface(QStringLiteral("woocommerce"),
                         main.select(QStringLiteral("SELECT * FROM extapis")).value(0));
    for (const char *name : {"category pass, every folder new", "category pass, shop unchanged"}) {
        shop.clearRequests();
        timer.restart();
        const bool ok = worker.GetCategoriesFromWooCommerce(db);
        const qint64 pass = timer.elapsed();
        BenchOutput::compare(name, pass, "reference (same requests, plain INSERTs)", reference);
        std::printf("  result %s; requests %d; folder rows %d (reference %d); peak memory %.1f MiB\n",
                    ok ? "true" : qPrintable(worker.lastError), shop.requestCount(),
                    main.selectCount(QStringLiteral("SELECT id FROM folders WHERE modul=-33")), referenceRows,
                    BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }
    return 0;
}
