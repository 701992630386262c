// The shop worker's bridge article import against the tests' stand-in bridge script:
// 10,000 articles without pictures over 100 pages, beside a reference that makes the
// same requests and writes the same items rows with plain bound INSERTs in one
// transaction; then once more over an unchanged shop; last, the sweep over 20,000
// ads of articles the shop no longer delivers. Time and peak memory are printed.
// Run by hand: build/bench/benchbridgeimport [articles] [swept ads]
#include "benchdata.h"
#include "benchoutput.h"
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

#include <sys/resource.h>

namespace {

// Processor time of the whole process so far (the stand-in's thread included): on a machine
// shared with other work it changes less from run to run than the wall-clock time.
qint64 cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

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
    main.insertSqlClean({{"extapis_type", "individual"},
                         {"extapis_name", "Brücke"},
                         {"extapis_uid", kUid},
                         {"extapis_field1", shopUrl},
                         {"extapis_field2", "a"},
                         {"extapis_field3", "b"}},
                        QStringLiteral("extapis"));
    main.insertSqlClean({{"foldername", "Brücke"}, {"modul", -33}, {"externalid", kUid + QStringLiteral("_0")},
                         {"folderparentid", -33}, {"platform", "individual"}},
                        QStringLiteral("folders"));
    const int folder = main.insertSqlClean({{"foldername", "Möbel"}, {"modul", -33},
                                            {"externalid", kUid + QStringLiteral("_1")}, {"folderparentid", -33},
                                            {"platform", "individualFolder"}},
                                           QStringLiteral("folders"));
    std::printf("bridge articles: %d over %d pages, no pictures\n", articles, int(pages.size()));

    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    QElapsedTimer timer;
    timer.start();
    qint64 cpu = cpuMs();
    const qint64 requestsAlone = reference(db, shopUrl, pages.size(), folder);
    const qint64 referenceTime = timer.elapsed();
    const qint64 referenceCpu = cpuMs() - cpu;
    std::printf("reference: requests and parsing %lld ms, inserts and commit %lld ms\n",
                static_cast<long long>(requestsAlone), static_cast<long long>(referenceTime - requestsAlone));
    main.executeSQL(QStringLiteral("DELETE FROM items"));

    Shopware worker;
    worker.loadInterface(QStringLiteral("individual"), main.select(QStringLiteral("SELECT * FROM extapis")).value(0));
    qint64 firstPass = 0;
    qint64 firstPassCpu = 0;
    for (const char *name : {"article pass, every ad new", "article pass, shop unchanged"}) {
        shop.clearRequests();
        const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).toInt();
        timer.restart();
        cpu = cpuMs();
        const bool ok = worker.GetArticlesFromIndividual(db);
        const qint64 pass = timer.elapsed();
        const qint64 passCpu = cpuMs() - cpu;
        if (firstPass == 0) {
            firstPass = pass;
            firstPassCpu = passCpu;
            BenchOutput::compare(name, pass, "reference (same requests, plain INSERTs)", referenceTime);
            BenchOutput::compare("  processor time", passCpu, "reference", referenceCpu);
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

    // The sweep: ads of vanished articles beside the one article the shop still has.
    if (swept > 0) {
        main.executeSQL(QStringLiteral("DELETE FROM items"));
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
                    main.selectCount(QStringLiteral("SELECT id FROM items")), swept + 1, BenchOutput::peakMemoryMiB());
    }
    BenchOutput::reportPeakMemory("at the end");
    return 0;
}
