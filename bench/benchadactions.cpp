// Bulk actions on a large store from the main window: deleting, pasting, and search and
// replace over three fields, each with its time and the longest stall of the window.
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
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Ads 1..2000 ended, the rest templates.
void fill(int ads)
{
    {
        Dbfunc db{QString()};
        db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1"));
        BenchData::insertAds(db.database(), ads, 0);
        db.executeSQL(QStringLiteral("UPDATE items SET folder=-8 WHERE id <= 2000"));
        db.executeSQL(QStringLiteral("UPDATE items SET folder=-10, itemid='' WHERE id > 2000"));
    }
    Dbfunc::Close();
}

void showFolder(MainWindow &window, int id)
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

// Turns the event loop until a change running in the background has stood.
void waitForBackgroundWork(MainWindow &window)
{
    while (window.adListLocked())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void selectFirst(ItemListWidget *list, int count)
{
    list->clearSelection();
    for (int i = 0; i < std::min(count, list->topLevelItemCount()); ++i)
        list->topLevelItem(i)->setSelected(true);
}

// Runs the action and reports its time and the longest gap between two ticks of a
// 5 ms timer, that is, the longest time the window could not answer.
void measure(const char *name, const std::function<void()> &action)
{
    QElapsedTimer ticks;
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        longest = std::max(longest, ticks.restart());
    });
    timer.start();
    ticks.start();
    QElapsedTimer total;
    total.start();
    action();
    const qint64 ms = total.elapsed();
    longest = std::max(longest, ticks.elapsed());
    std::printf("%s: %lld ms, longest stall %lld ms\n", name, static_cast<long long>(ms),
                static_cast<long long>(longest));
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
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;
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
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    const auto trigger = [&](const char *name) { window.findChild<QAction *>(QLatin1String(name))->trigger(); };

    showFolder(window, -8);
    std::printf("ads: %d; ended listed: %d\n", ads, list->topLevelItemCount());
    selectFirst(list, 2000);
    measure("delete 2000 ended ads", [&] { trigger("actionL_schen"); });

    showFolder(window, -10);
    std::printf("templates listed: %d\n", list->topLevelItemCount());
    selectFirst(list, 500);
    trigger("actionKopieren");
    measure("paste 500 ads", [&] {
        trigger("actionEinf_gen");
        waitForBackgroundWork(window);
    });

    selectFirst(list, 2000);
    measure("search and replace 2000 ads x 3 fields", [&] { trigger("actionSuchen_und_ersetzen"); });
    std::printf("templates listed after: %d\n", list->topLevelItemCount());
    return 0;
}
