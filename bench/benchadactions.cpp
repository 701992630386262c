// Bulk actions on a large store from the main window: deleting, pasting, and search and
// replace over three fields, each with its time and the longest stall of the window,
// beside the same database work done with plain statements in one transaction on a
// connection of its own. Program and reference alternate for three rounds; after each
// round the store is put back as it was, outside the figures.
// Run by hand: build/bench/benchadactions [ads]
#include "benchdata.h"
#include "benchoutput.h"
#include "adlist/foldermodel.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kEnded = 2000;
constexpr int kPasted = 500;
constexpr int kReplaced = 2000;

// Ads 1..2000 ended, with thumbnails, the rest templates; a copy of the ended ones to put them back.
void fill(int ads)
{
    {
        Dbfunc db{QString()};
        BenchData::stands(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), db);
        BenchData::insertAds(db.database(), ads, 0);
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET folder=-8 WHERE id <= %1").arg(kEnded)), db);
        // The ended ads show thumbnails, which a deletion checks before it removes them.
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET image='p' || id || '.jpg' WHERE id <= %1").arg(kEnded)),
                          db);
        BenchData::stands(db.executeSQL(QStringLiteral("UPDATE items SET folder=-10, itemid='' WHERE id > %1").arg(kEnded)),
                          db);
        BenchData::stands(db.executeSQL(QStringLiteral("CREATE TABLE bench_ended AS SELECT * FROM items WHERE folder=-8")),
                          db);
    }
    Dbfunc::Close();
}

void makeThumbnails(Dbfunc *db, int ads)
{
    const QString thumbs = db->getCurrentAdImageDirThumbs();
    QDir().mkpath(thumbs);
    for (int id = 1; id <= std::min(ads, kEnded); ++id)
        QFile(thumbs + QStringLiteral("thumb_p%1.jpg").arg(id)).open(QIODevice::WriteOnly);
}

// The reference's connection to the same file, as the program's units use one of their own.
class Plain
{
public:
    explicit Plain(const QString &file)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_plain"));
        m_db.setDatabaseName(file);
        m_db.open();
    }
    ~Plain()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench_plain"));
    }
    // Runs `statement` once per id in one transaction; milliseconds.
    double perId(const QString &statement, const QList<int> &ids, const std::function<void(int)> &also = {})
    {
        QElapsedTimer timer;
        timer.start();
        m_db.transaction();
        QSqlQuery query(m_db);
        query.prepare(statement);
        for (int id : ids) {
            query.addBindValue(id);
            query.exec();
            if (also)
                also(id);
        }
        m_db.commit();
        return double(timer.elapsed());
    }
    QSqlDatabase &db() { return m_db; }

private:
    QSqlDatabase m_db;
};

void clickFolder(MainWindow &window, int id)
{
    FolderModel *model = window.folderModel();
    const QModelIndex index = model->indexOfNode(model->findFolderWithId(id));
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(index);
    window.on_treeView_clicked(index);
    // The list reads its rows in the background.
    if (window.listLoading()) {
        QEventLoop loaded;
        QObject::connect(&window, &MainWindow::listLoaded, &loaded, &QEventLoop::quit);
        loaded.exec();
    }
}

// The folder read anew: a click on the folder shown keeps its list, so another one comes first.
void showFolder(MainWindow &window, int id)
{
    clickFolder(window, -7);
    clickFolder(window, id);
}

// Turns the event loop until a change running in the background has stood.
void waitForBackgroundWork(MainWindow &window)
{
    while (window.adListLocked())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The first rows selected in one go, as a click and a shift-click would.
void selectFirst(ItemListWidget *list, int count)
{
    list->clearSelection();
    QList<AdListItem *> rows;
    for (int i = 0; i < std::min(count, list->topLevelItemCount()); ++i)
        rows << list->topLevelItem(i);
    list->selectItems(rows);
}

QList<int> firstIds(int count, int from = 1)
{
    QList<int> ids;
    for (int id = from; id < from + count; ++id)
        ids << id;
    return ids;
}

// Runs the action and returns its time; `blocks` takes the longest time the window could not
// answer meanwhile (half a second after its end included, for what it left queued).
double measure(const std::function<void()> &action, std::vector<double> &blocks)
{
    BenchOutput::LoopWatch watch(5);
    QElapsedTimer total;
    total.start();
    action();
    const qint64 ms = total.elapsed();
    QEventLoop after;
    QTimer::singleShot(500, &after, &QEventLoop::quit);
    after.exec();
    blocks.push_back(double(watch.longestBlockMs()));
    return double(ms);
}

void printBlocks(const char *name, const std::vector<double> &blocks)
{
    const BenchOutput::Figures figures = BenchOutput::figuresOf(blocks);
    std::printf("  %s, longest block of the window: min %.0f ms, median %.0f ms\n", name, figures.min, figures.median);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    const int ads = std::max(argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000, kEnded + kReplaced);
    BenchDataDir dir;
    fill(ads);
    DialogRunner::setHandler([](QDialog *dialog) {
        if (QString::fromLatin1(dialog->metaObject()->className()) == QLatin1String("SearchAndReplace")) {
            auto *fields = dialog->findChild<QListWidget *>(QStringLiteral("FieldSelectList"));
            for (const char *entry : {"Titel", "Beschreibung", "Notizen"})
                fields->findItems(QLatin1String(entry), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("SearchTextField"))->setPlainText(QStringLiteral("Anzeige"));
            dialog->findChild<QPlainTextEdit *>(QStringLiteral("ReplaceTextField"))->setPlainText(QStringLiteral("Inserat"));
            dialog->accept();
            return dialog->result();
        }
        return int(QDialog::Accepted);
    });

    MainWindow window;
    Dbfunc *db = window.database();
    makeThumbnails(db, ads);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    const auto trigger = [&](const char *name) { window.findChild<QAction *>(QLatin1String(name))->trigger(); };
    Plain plain(db->getCurrentDataDir() + Dbfunc::getDatabaseName());
    std::printf("ads: %d\n", ads);
    const QString thumbs = db->getCurrentAdImageDirThumbs();

    // Deleting the ended ads: their rows, their pictures and the notes of the counters. The
    // ads and their thumbnails are put back after each round.
    const auto putBack = [&] {
        BenchData::stands(db->executeSQL(QStringLiteral("INSERT OR REPLACE INTO items SELECT * FROM bench_ended")),
                          *db);
        makeThumbnails(db, ads);
    };
    std::vector<double> blocks;
    BenchOutput::alternate(
        "delete 2000 ended ads (until the list shows it)",
        [&] {
            showFolder(window, -8);
            selectFirst(list, kEnded);
            const double ms = measure(
                [&] {
                    trigger("actionL_schen");
                    waitForBackgroundWork(window);
                },
                blocks);
            putBack();
            return ms;
        },
        "the same rows and thumbnails deleted with plain statements",
        [&] {
            const double ms = plain.perId(QStringLiteral("DELETE FROM items WHERE id=?"), firstIds(kEnded), [&](int id) {
                QSqlQuery images(plain.db());
                images.prepare(QStringLiteral("DELETE FROM items_images WHERE itemid=?"));
                images.addBindValue(id);
                images.exec();
                QFile::remove(thumbs + QStringLiteral("thumb_p%1.jpg").arg(id));
            });
            putBack();
            return ms;
        });
    printBlocks("delete", blocks);

    // Pasting copies of templates: the copies are taken out again after each round.
    blocks.clear();
    const auto dropCopies = [&] {
        BenchData::stands(db->executeSQL(QStringLiteral("DELETE FROM items WHERE id > %1").arg(ads)), *db);
    };
    BenchOutput::alternate(
        "paste 500 ads (until the list shows them)",
        [&] {
            showFolder(window, -10);
            selectFirst(list, kPasted);
            trigger("actionKopieren");
            const double ms = measure(
                [&] {
                    trigger("actionEinf_gen");
                    waitForBackgroundWork(window);
                },
                blocks);
            dropCopies();
            return ms;
        },
        "the same rows copied with plain statements",
        [&] {
            QElapsedTimer timer;
            timer.start();
            QSqlDatabase &sql = plain.db();
            sql.transaction();
            QSqlQuery copy(sql);
            copy.exec(QStringLiteral("CREATE TEMP TABLE bench_copies AS SELECT * FROM items WHERE folder=-10 "
                                     "ORDER BY id LIMIT %1").arg(kPasted));
            copy.exec(QStringLiteral("UPDATE bench_copies SET id = id + %1").arg(ads * 2));
            copy.exec(QStringLiteral("INSERT INTO items SELECT * FROM bench_copies"));
            copy.exec(QStringLiteral("DROP TABLE bench_copies"));
            sql.commit();
            const double copied = double(timer.elapsed());
            dropCopies();
            return copied;
        });
    printBlocks("paste", blocks);

    // Search and replace over three fields; the texts are put back after each round.
    blocks.clear();
    const auto revert = [&] {
        BenchData::stands(db->executeSQL(QStringLiteral("UPDATE items SET title=replace(title, 'Inserat', 'Anzeige'), "
                                                        "`desc`=replace(`desc`, 'Inserat', 'Anzeige'), "
                                                        "notes=replace(notes, 'Inserat', 'Anzeige')")), *db);
    };
    QString outcome;
    QObject::connect(&window, &MainWindow::trayMessage,
                     [&outcome](const QString &, const QString &text) { outcome = text; });
    BenchOutput::alternate(
        "search and replace 2000 ads x 3 fields (until the list shows it)",
        [&] {
            showFolder(window, -10);
            selectFirst(list, kReplaced);
            outcome.clear();
            const double ms = measure(
                [&] {
                    trigger("actionSuchen_und_ersetzen");
                    while (outcome.isEmpty())
                        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                },
                blocks);
            revert();
            return ms;
        },
        "the same fields replaced with plain statements",
        [&] {
            const double ms = plain.perId(QStringLiteral("UPDATE items SET title=replace(title, 'Anzeige', 'Inserat'), "
                                                         "`desc`=replace(`desc`, 'Anzeige', 'Inserat'), "
                                                         "notes=replace(notes, 'Anzeige', 'Inserat') WHERE id=?"),
                                          firstIds(kReplaced, kEnded + 1));
            revert();
            return ms;
        });
    printBlocks("search and replace", blocks);
    std::printf("last outcome: %s\n", qPrintable(outcome));
    return 0;
}
