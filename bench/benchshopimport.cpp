// The shop worker's WooCommerce import against the stand-in shop, each figure beside its
// reference, the two taking turns for three rounds (min, median and the load printed):
// the category pass (10,000 categories over 100 pages) and the article pass (10,000 simple
// products over 200 pages) beside the same requests with plain bound INSERTs in one
// transaction; the article pass over an unchanged shop beside curl fetching the same pages on
// one kept connection and Qt parsing them, which is all such a pass has to do; the same shop
// with every 20th product variable (3 variations each), unchanged, beside curl fetching the
// same pages and variations as many at once as the program; last, new products with two
// pictures each (real-size JPEGs of 150-260 KiB, each of its own content) beside curl fetching
// the same pages and pictures as many at once, the pictures dropped, or written to files synced
// once, or written, then each decoded once and the first of each product made into a thumbnail
// on as many threads as the program uses.
// Run by hand: build/bench/benchshopimport [categories] [products] [products with pictures]
// (ADVERDO_BENCH_PICTURES_ONLY=N: only the pass with pictures beside curl, N rounds;
// ADVERDO_BENCH_VARIATIONS_ONLY=N: only the unchanged pass with variations beside curl, N rounds)
#include "benchdata.h"
#include "benchoutput.h"
#include "benchshopreference.h"
#include "common/statics.h"
#include "shopimport/picturedownloads.h"
#include "shopimport/shopware.h"
#include "standinserver.h"
#include "storage/dbfunc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>


namespace {

constexpr int kCategoryPage = 100;
constexpr int kProductPage = 50;
// The shop with variable products: every 20th, each with this many variations.
constexpr int kVariableEvery = 20;
constexpr int kVariations = 3;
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
    // Under an id of its own: the program's folders stay beside them.
    folderOf.insert(0, add(QStringLiteral("Laden"), QStringLiteral("ref_0"), -33, QStringLiteral("woocommerce")));
    for (const QJsonValue &value : all) {
        const QJsonObject category = value.toObject();
        const int id = category.value("id").toInt();
        folderOf.insert(id, add(category.value("name").toString(), QStringLiteral("ref_") + QString::number(id),
                                folderOf.value(category.value("parent").toInt()), QStringLiteral("woocommerceFolder")));
    }
    sql.commit();
}

// Simple products 1..count in category 1, without pictures unless a picture address is given;
// with `variableEvery`, every such product is variable, with kVariations variations.
QList<QByteArray> productPages(int count, const QString &picture = QString(), int first = 1, int variableEvery = 0)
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
        if (variableEvery > 0 && id % variableEvery == 0) {
            QJsonArray variations;
            for (int v = 1; v <= kVariations; ++v)
                variations << id * 10 + v;
            product.insert("variations", variations);
        }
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

// Pictures as a shop's photos are: 1600x1200, shapes over a gradient with the grain of a camera,
// stored at qualities from 65 to 80, so each is 150-260 KiB and none is like another.
QList<QByteArray> realPictures(int count)
{
    QList<QByteArray> pictures;
    for (int seed = 0; seed < count; ++seed) {
        QRandomGenerator random(quint32(seed + 1));
        QImage image(1600, 1200, QImage::Format_RGB32);
        {
            QPainter painter(&image);
            QLinearGradient gradient(0, 0, image.width(), image.height());
            gradient.setColorAt(0, QColor::fromHsv(random.bounded(360), 120, 200));
            gradient.setColorAt(1, QColor::fromHsv(random.bounded(360), 160, 90));
            painter.fillRect(image.rect(), gradient);
            painter.setPen(Qt::NoPen);
            for (int i = 0; i < 40; ++i) {
                painter.setBrush(QColor::fromHsv(random.bounded(360), random.bounded(60, 255), random.bounded(60, 255)));
                painter.drawEllipse(QPoint(random.bounded(image.width()), random.bounded(image.height())),
                                    random.bounded(20, 300), random.bounded(20, 300));
            }
        }
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const int grain = int(random.bounded(17)) - 8;
                const QRgb c = line[x];
                line[x] = qRgb(qBound(0, qRed(c) + grain, 255), qBound(0, qGreen(c) + grain, 255),
                               qBound(0, qBlue(c) + grain, 255));
            }
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 65 + seed % 16);
        pictures << jpeg;
    }
    return pictures;
}

// The picture served at an address: one of the pool, with a comment of the address's own, so no
// two answers are the same bytes.
QByteArray pictureFor(const QList<QByteArray> &pool, const QString &query)
{
    const QByteArray tag = query.toUtf8();
    const QByteArray &jpeg = pool.at(int(qHash(tag) % uint(pool.size())));
    const int length = tag.size() + 2;
    return jpeg.left(2) + QByteArray("\xFF\xFE", 2) + char(length >> 8) + char(length & 0xff) + tag + jpeg.mid(2);
}

// The second floor: the pictures fetched to files as curlToFiles() does, then each decoded once and
// the first of each product made into a thumbnail as large as the program's, both written, on
// `threads` threads, the folder synced once.
double curlDecodeAndThumbnail(const QStringList &pages, const QStringList &pictures, const QString &folder,
                              int threads)
{
    QDir().mkpath(folder);
    QList<QPair<QString, QString>> transfers;
    for (const QString &url : pages)
        transfers << qMakePair(url, QStringLiteral("/dev/null"));
    QStringList files;
    for (int i = 0; i < pictures.size(); ++i) {
        files << folder + QStringLiteral("/picture%1.jpg").arg(i);
        transfers << qMakePair(pictures.at(i), files.last());
    }
    QElapsedTimer timer;
    timer.start();
    BenchShopReference::runCurl(transfers, BenchShopReference::parallelOptions(threads));
    std::atomic<int> next{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                const QImage image(files.at(i));
                if (image.isNull())
                    continue;
                ++decoded;
                // Two pictures a product: the first of each gets the thumbnail.
                if (i % 2 == 0)
                    image.scaled(160, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        .save(folder + QStringLiteral("/thumb_picture%1.jpg").arg(i));
            }
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    BenchShopReference::syncFolder(folder);
    const double ms = double(timer.elapsed());
    if (decoded < files.size())
        std::fprintf(stderr, "reference: %d of %d pictures decoded\n", int(decoded), int(files.size()));
    QDir(folder).removeRecursively();
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int categories = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int products = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 10000;
    const int withPictures = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 1000;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer shop;
    const QList<QByteArray> pages = categoryPages(categories);
    QList<QByteArray> productList = productPages(products);
    const QList<QByteArray> pool = realPictures(32);
    shop.setFallback([&pages, &productList, &pool](const RecordedRequest &request) {
        const int page = request.query.queryItemValue(QStringLiteral("page")).toInt();
        if (request.path.endsWith(QLatin1String("/products/categories")))
            return StandInReply::json(pages.value(page - 1, "[]"))
                .withHeader("X-WP-TotalPages", QByteArray::number(pages.size()));
        if (request.path.endsWith(QLatin1String("/products")))
            return StandInReply::json(productList.value(page - 1, "[]"))
                .withHeader("X-WP-TotalPages", QByteArray::number(productList.size()));
        if (request.path.endsWith(QLatin1String("/picture.jpg")))
            return StandInReply::text(pictureFor(pool, request.query.toString()));
        if (request.path.contains(QLatin1String("/variations/"))) {
            const int variation = request.path.section(QLatin1Char('/'), -1).toInt();
            return StandInReply::json("{\"id\":" + QByteArray::number(variation)
                                      + ",\"manage_stock\":true,\"stock_quantity\":" + QByteArray::number(variation % 5)
                                      + "}");
        }
        return StandInReply::text("", 404);
    });
    const QString shopUrl = shop.url(QStringLiteral("/shop"));
    BenchData::stands(main.insertSqlClean({{"extapis_type", "woocommerce"},
                                           {"extapis_name", "Laden"},
                                           {"extapis_uid", kUid},
                                           {"extapis_field1", shopUrl},
                                           {"extapis_field2", "ck"},
                                           {"extapis_field3", "cs"},
                                           {"extapis_field4", "v3"}},
                                          QStringLiteral("extapis")) > 0, main);
    std::printf("WooCommerce categories: %d over %d pages of %d\n", categories, int(pages.size()), kCategoryPage);

    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    Shopware worker;
    worker.loadInterface(QStringLiteral("woocommerce"),
                         main.select(QStringLiteral("SELECT * FROM extapis")).value().value(0));
    const auto dropFolders = [&main] {
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM folders WHERE modul=-33 AND externalid NOT LIKE 'ref!_%' ESCAPE '!'")),
                          main);
    };
    const auto categoryReference = [&] {
        timer.restart();
        referenceCategories(db, shopUrl, pages.size());
        const double ms = timer.elapsed();
        BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM folders WHERE modul=-33 AND externalid LIKE 'ref!_%' ESCAPE '!'")),
                          main);
        return ms;
    };
    // With ADVERDO_BENCH_PICTURES_ONLY=N in the environment the passes before the one with
    // pictures run once, without their references, and the pass with pictures takes N turns
    // with curl: many rounds of the figure that moves most between runs, in little time.
    const int picturesOnly = qEnvironmentVariableIntValue("ADVERDO_BENCH_PICTURES_ONLY");
    const int variationsOnly = qEnvironmentVariableIntValue("ADVERDO_BENCH_VARIATIONS_ONLY");
    const bool oneScenario = picturesOnly > 0 || variationsOnly > 0;
    if (oneScenario) {
        worker.GetCategoriesFromWooCommerce(db);
    } else {
        BenchOutput::alternate(
            "category pass, every folder new",
            [&] {
                dropFolders();
                timer.restart();
                worker.GetCategoriesFromWooCommerce(db);
                return double(timer.elapsed());
            },
            "reference (same requests, plain INSERTs)", categoryReference);
        // The last round left the program's folders.
        BenchOutput::alternate(
            "category pass, shop unchanged",
            [&] {
                timer.restart();
                worker.GetCategoriesFromWooCommerce(db);
                return double(timer.elapsed());
            },
            "reference (same requests, plain INSERTs)", categoryReference);
    }
    std::printf("  folder rows %d; peak memory %.1f MiB\n",
                main.selectCount(QStringLiteral("SELECT id FROM folders WHERE modul=-33")).value(), BenchOutput::peakMemoryMiB());

    // The article pass.
    std::printf("WooCommerce products: %d over %d pages of %d, no pictures\n", products, int(productList.size()),
                kProductPage);
    const int folder = main.selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"),
                                      {kUid + QStringLiteral("_1")}).value()
                           .toInt();
    const auto dropAds = [&main] { BenchData::dropAds(main); };
    const auto articlePass = [&] {
        timer.restart();
        if (!worker.GetArticlesFromWooCommerce(db))
            std::fprintf(stderr, "article pass failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    const auto firstPass = [&] {
        dropAds();
        return articlePass();
    };
    if (oneScenario) {
        firstPass();
    } else {
        BenchShopReference::firstBesideItsReference(firstPass, [&] { referenceProducts(db, shopUrl, productList.size(), folder); },
                                                    main);
        // An unchanged pass against its floor: the same pages fetched by curl and parsed by Qt alone.
        BenchShopReference::unchangedBeside("article pass, shop unchanged", shop, db, articlePass,
                                            "curl of the same requests on one kept connection, parsed by QJsonDocument",
                                            [&shop](const QList<RecordedRequest> &requests) {
                                                return BenchShopReference::curlAndParse(
                                                    BenchShopReference::urlsOf(shop.baseUrl(), requests));
                                            });
    }
    std::printf("  ads %d\n", main.selectCount(QStringLiteral("SELECT id FROM items")).value());

    // The same shop with variable products, unchanged: each pass asks for every variation again,
    // beside curl fetching the same pages and variations as many at once as the program does.
    if (picturesOnly == 0) {
        productList = productPages(products, QString(), 1, kVariableEvery);
        // The variable products' quantities follow their variations once; then nothing changes.
        articlePass();
        shop.clearRequests();
        articlePass();
        const QStringList urls = BenchShopReference::urlsOf(shop.baseUrl(), shop.requests());
        std::printf("WooCommerce products: %d, every %d variable with %d variations: %d requests a pass\n", products,
                    kVariableEvery, kVariations, int(urls.size()));
        const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt();
        BenchOutput::alternate(
            "article pass with variations, shop unchanged", articlePass,
            "curl --parallel-max 8 of the same requests",
            [&urls] { return BenchShopReference::curlParallel(urls, PictureDownloads::kParallel); },
            variationsOnly > 0 ? variationsOnly : 3);
        std::printf("  rows changed by the unchanged passes %d; peak memory %.1f MiB\n",
                    db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt() - changesBefore,
                    BenchOutput::peakMemoryMiB());
        if (variationsOnly > 0) {
            BenchOutput::reportPeakMemory("at the end");
            return 0;
        }
    }

    // New products with two pictures each, beside a plain parallel fetch of the same pages and
    // pictures. Each round brings products not seen before, so every picture is fetched, checked,
    // written and the first of each made into a thumbnail.
    if (withPictures > 0) {
        const QString pictureUrl = shop.url(QStringLiteral("/picture.jpg"));
        int round = 0;
        const auto nextProducts = [&] {
            productList = productPages(withPictures, pictureUrl, 2000000 + withPictures * round++);
        };
        const auto everyUrl = [&] {
            QStringList urls;
            for (int page = 1; page <= productList.size() + 1; ++page)
                urls << productUrl(shopUrl, page);
            for (const QByteArray &page : qAsConst(productList)) {
                for (const QJsonValue &product : QJsonDocument::fromJson(page).array()) {
                    for (const QJsonValue &image : product.toObject().value("images").toArray())
                        urls << image.toObject().value("src").toString();
                }
            }
            return urls;
        };
        qint64 poolBytes = 0;
        for (const QByteArray &jpeg : pool)
            poolBytes += jpeg.size();
        std::printf("pictures: %d new products with 2 pictures each, 1600x1200 JPEGs of %d KiB on average\n",
                    withPictures, int(poolBytes / pool.size() / 1024));
        const QString pictureFolder = dir.path() + QStringLiteral("/curlpictures");
        BenchOutput::alternateWithReferences(
            "article pass with pictures, every ad new",
            [&] {
                nextProducts();
                return articlePass();
            },
            {{"curl --parallel-max 8 of the same pages and pictures, to /dev/null",
              [&] {
                  nextProducts();
                  return BenchShopReference::curlParallel(everyUrl(), PictureDownloads::kParallel);
              }},
             {"the same, each picture to a file, synced once",
              [&] {
                  nextProducts();
                  const QStringList urls = everyUrl();
                  const int pages = productList.size() + 1;
                  return BenchShopReference::curlToFiles(urls.mid(0, pages), urls.mid(pages), pictureFolder,
                                                         PictureDownloads::kParallel);
              }},
             {"the same, then each picture decoded once and the first's thumbnail written, 8 threads, synced once",
              [&] {
                  nextProducts();
                  const QStringList urls = everyUrl();
                  const int pages = productList.size() + 1;
                  return curlDecodeAndThumbnail(urls.mid(0, pages), urls.mid(pages), pictureFolder,
                                                PictureDownloads::kParallel);
              }}},
            picturesOnly > 0 ? picturesOnly : 9);
        std::printf("  ads with a thumbnail %d of %d\n",
                    main.selectCount(QStringLiteral("SELECT id FROM items WHERE image_thumb LIKE 'thumb!_%' ESCAPE '!'")).value(),
                    main.selectCount(QStringLiteral("SELECT id FROM items WHERE image <> ''")).value());
    }
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
