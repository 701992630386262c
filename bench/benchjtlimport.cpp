// The shop worker's JTL-Wawi import over the real QODBC road: a SQLite merchandise database
// behind the SQLite ODBC driver registered as "SQL Server", with 10,000 articles in 40
// categories. First a reference that reads the rows an ad is built from through the same
// connection (stock pages, article pages per category batch, each article's categories and
// texts) and writes the same items rows with plain bound INSERTs in one transaction; then the
// import with its stock pass; then the import again over the unchanged database, with the
// refresh stamp set back so every article is paged through and left out by its stamp.
// The import takes turns with the reference, and the unchanged import with the reader alone
// leaving every article out by its stamp, three rounds each (min, median, load printed).
// Run by hand: build/bench/benchjtlimport [articles]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "jtlfixture.h"
#include "shopimport/shopware.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int kCategories = 40;
const QString kUid = QStringLiteral("benchjtl");

void fill(JtlFixture &jtl, int articles)
{
    jtl.begin();
    for (int category = 1; category <= kCategories; ++category)
        jtl.addCategory(category, category <= 10 ? 0 : 1 + category % 10, QStringLiteral("Kategorie %1").arg(category));
    for (int id = 1; id <= articles; ++id) {
        jtl.addArticle(id, {{"fVKNetto", 5 + id % 90}, {"cArtNr", QStringLiteral("A-%1").arg(id)}});
        jtl.addText(id, QStringLiteral("Artikel %1").arg(id), QStringLiteral("Gut erhalten, Abholung oder Versand"),
                    QStringLiteral("Lang"));
        jtl.link(id, 1 + id % kCategories);
        jtl.setStock(id, id % 7);
    }
    jtl.commit();
}

DbRows query(Dbfunc &db, const QString &sql)
{
    return db.jtlQuery(sql);
}

// The rows an ad is built from, then one plain INSERT per article in one transaction.
void reference(Dbfunc &db, int folder)
{
    QMap<int, int> stock;
    for (int cursor = 0;;) {
        const DbRows rows = query(db, QStringLiteral("SELECT TOP 50 kArtikel, fVerfuegbar FROM tlagerbestand WHERE "
                                                     "kArtikel > %1 ORDER BY kArtikel ASC")
                                          .arg(cursor));
        if (rows.isEmpty())
            break;
        for (const DbRow &row : rows) {
            cursor = row.value("kArtikel").toInt();
            stock.insert(cursor, row.value("fVerfuegbar").toInt());
        }
    }
    QList<DbRow> articles;
    QStringList batches;
    QStringList batch;
    for (int category = 1; category <= kCategories; ++category) {
        batch << QString::number(category);
        if (batch.size() == 31 || category == kCategories) {
            batches << batch.join(QLatin1Char(','));
            batch.clear();
        }
    }
    for (const QString &key : qAsConst(batches)) {
        for (int cursor = 0;;) {
            const DbRows rows = query(db, QStringLiteral("SELECT TOP 50 tA.* FROM tArtikel tA,tkategorieartikel tK WHERE "
                                                         "tA.kArtikel>%1 AND tK.kArtikel=tA.kArtikel AND tK.kKategorie "
                                                         "IN (%2) AND tA.cAktiv = 'Y' ORDER BY tA.kArtikel ASC")
                                              .arg(cursor)
                                              .arg(key));
            if (rows.isEmpty())
                break;
            for (DbRow row : rows) {
                cursor = row.value("kArtikel").toInt();
                query(db, QStringLiteral("SELECT kKategorie FROM tkategorieartikel WHERE kArtikel=%1").arg(cursor));
                const DbRows texts = query(db, QStringLiteral("SELECT * FROM tArtikelBeschreibung WHERE kPlattform=1 "
                                                              "AND kSprache=1 AND kArtikel=%1")
                                                   .arg(cursor));
                row.insert(QStringLiteral("cName"), texts.value(0).value("cName"));
                row.insert(QStringLiteral("cKurzBeschreibung"), texts.value(0).value("cKurzBeschreibung"));
                articles << row;
            }
        }
    }
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery insert(sql);
    insert.prepare(QStringLiteral("INSERT INTO items (external_change,title,quantity,sku,`desc`,externalid,folder,price,"
                                  "pricetype,ebay_active,marktde_active,quoka_active,kalaydo_active) "
                                  "VALUES (?,?,?,?,?,?,?,?,0,0,0,0,0)"));
    for (const DbRow &row : qAsConst(articles)) {
        const int id = row.value("kArtikel").toInt();
        insert.addBindValue(row.value("dMod").toString());
        insert.addBindValue(row.value("cName").toString());
        insert.addBindValue(stock.value(id));
        insert.addBindValue(row.value("cArtNr").toString());
        insert.addBindValue(row.value("cKurzBeschreibung").toString());
        insert.addBindValue(QStringLiteral("ref_") + QString::number(id));
        insert.addBindValue(folder);
        insert.addBindValue(Statics::FixPrice(QString::number(row.value("fVKNetto").toDouble() * 1.19, 'g', 6), true,
                                              false)
                                .toInt());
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
    const int articles = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    BenchDataDir dir;
    QString why;
    if (!JtlFixture::registerDriver(dir.path(), &why)) {
        std::fprintf(stderr, "ODBC driver missing: %s\n", qPrintable(why));
        return 1;
    }
    Dbfunc main(dir.path() + QLatin1Char('/'));
    JtlFixture jtl(dir.path() + QStringLiteral("/wawi.sqlite"));
    fill(jtl, articles);
    // SQLite cannot run T-SQL's TOP, getdate() and CAST ... AS DATE.
    Dbfunc::setJtlQueryFunction([](Dbfunc &db, const QString &sql) {
        return db.selectFromDb(JtlFixture::translated(sql), db.externalDb);
    });
    const QString connection = QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=%1").arg(jtl.file());
    BenchData::stands(main.insertSqlClean({{"extapis_type", "jtl"},
                                           {"extapis_name", "Wawi"},
                                           {"extapis_uid", kUid},
                                           {"extapis_active", 1},
                                           {"extapis_fixtext", ""},
                                           {"extapis_lastrefresh", ""},
                                           {"extapis_field7", connection}},
                                          QStringLiteral("extapis")) > 0, main);
    Dbfunc db(true, QStringLiteral("ShopwareDB"));
    if (!db.connectToJtl(connection, QString())) {
        std::fprintf(stderr, "no connection: %s\n", qPrintable(db.externalError));
        return 1;
    }
    Shopware worker;
    const auto load = [&] {
        worker.loadInterface(QStringLiteral("jtl"), main.select(QStringLiteral("SELECT * FROM extapis")).value().value(0));
    };
    load();
    if (!worker.GetCategoriesFromJtl(db)) {
        std::fprintf(stderr, "categories: %s\n", qPrintable(worker.lastError));
        return 1;
    }
    std::printf("JTL-Wawi articles: %d in %d categories, through QODBC and the SQLite ODBC driver\n", articles,
                kCategories);
    const int folder = main.selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"),
                                      {kUid + QStringLiteral("_1")}).value()
                           .toInt();
    QElapsedTimer timer;
    // The reader alone, every article with its look-ups: what the import reads before it writes.
    timer.start();
    {
        Dbfunc::JtlArticleQuery pages;
        pages.lastImportDay = QStringLiteral("1981-01-01");
        QList<int> categories;
        for (int category = 1; category <= kCategories; ++category)
            categories << category;
        QMap<QString, int> cursors;
        QMap<int, int> stock;
        for (int position = 0; db.getJtlStock(position, stock);) {
        }
        for (bool more = true; more;)
            qDeleteAll(db.getJtlArticles(pages, categories, cursors, {}, more, stock));
    }
    std::printf("reader alone (stock pages, article pages and each article's look-ups): %lld ms\n",
                static_cast<long long>(timer.elapsed()));
    const auto importPass = [&] {
        BenchData::stands(main.executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh='1981-01-01'")), main);
        load();
        timer.restart();
        if (!worker.GetArticlesFromJtl(db, 0, 0, 0, 0, 0, 0))
            std::fprintf(stderr, "import failed: %s\n", qPrintable(worker.lastError));
        return double(timer.elapsed());
    };
    BenchOutput::alternate(
        "import, every ad new, with stock pass",
        [&] {
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items")), main);
            return importPass();
        },
        "reference (same rows, plain INSERTs)",
        [&] {
            timer.restart();
            reference(db, folder);
            const double ms = timer.elapsed();
            BenchData::stands(main.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE 'ref!_%' ESCAPE '!'")),
                              main);
            return ms;
        });
    // The floor of a run over an unchanged database: the page statements alone.
    const auto readerKnown = [&] {
        timer.restart();
        Dbfunc::JtlArticleQuery pages;
        pages.lastImportDay = QStringLiteral("1981-01-01");
        QList<int> categories;
        for (int category = 1; category <= kCategories; ++category)
            categories << category;
        QMap<QString, int> cursors;
        QMap<int, int> stock;
        QMap<QString, QString> known;
        for (int id = 1; id <= articles; ++id) {
            stock.insert(id, 0);
            known.insert(QString::number(id), QStringLiteral("2024-05-01T10:00:00.0000"));
        }
        for (bool more = true; more;)
            qDeleteAll(db.getJtlArticles(pages, categories, cursors, known, more, stock));
        return double(timer.elapsed());
    };
    const int changesBefore = db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt();
    BenchOutput::alternate("import, database unchanged", importPass, "reader alone, every article known", readerKnown);
    // The refresh stamp, set back before each run, is the one row an unchanged run writes.
    std::printf("  ads %d; rows changed by the unchanged runs %d; peak memory %.1f MiB\n",
                main.selectCount(QStringLiteral("SELECT id FROM items")).value(),
                db.selectOne(QStringLiteral("SELECT total_changes()")).value().toInt() - changesBefore,
                BenchOutput::peakMemoryMiB());
    std::fflush(stdout);
    Dbfunc::setJtlQueryFunction(nullptr);
    db.closeJtl();
    return 0;
}
