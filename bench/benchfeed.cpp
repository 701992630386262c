// Feeds activity entries into a main window that lists many ads and reports the
// time per entry. Run by hand: build/bench/benchfeed [ads] [entries]
#include "benchdata.h"
#include "benchoutput.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "app/appresources.h"
#include "app/mainwindow.h"
#include "storage/dbfunc.h"
#include "storage/newsitem.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTreeView>

#include <cstdio>

namespace {

void fill(int ads)
{
    {
        Dbfunc db{QString()};
        BenchData::stands(db.setOption(QStringLiteral("acceptpriv"), QStringLiteral("1")), db);
        BenchData::insertAds(db.database(), ads, 0);
    }
    Dbfunc::Close();
}

// A mix of what the workers send while the list is shown: plain notices, visitor
// and watcher counts for listed ads, edits and refreshes that read the ad again.
NewsItem entry(int n, int ads)
{
    static const char *const types[] = {"info", "visitors", "watchers", "editad", "refreshad", "newsearch"};
    NewsItem item;
    item.id = 1000000 + n;
    item.infotype = QString::fromLatin1(types[n % 6]);
    item.title = QStringLiteral("Anzeige %1").arg(1 + (n * 7919) % ads);
    item.textinfo = QStringLiteral("Eintrag %1").arg(n);
    item.itemid = QString::number(1 + (n * 7919) % ads);
    item.indate = QDateTime::currentDateTime();
    if (item.infotype == QLatin1String("visitors") || item.infotype == QLatin1String("watchers"))
        item.row = {{QStringLiteral("totalviewcount"), n % 90}, {QStringLiteral("totalwatchcount"), n % 9}};
    return item;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    initAppResources();
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int entries = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    BenchDataDir dir;
    fill(ads);

    MainWindow window;
    FolderModel *model = window.folderModel();
    const QModelIndex active = model->indexOfNode(model->findFolderWithId(-9));
    window.findChild<QTreeView *>(QStringLiteral("treeView"))->setCurrentIndex(active);
    window.on_treeView_clicked(active);
    auto *list = window.findChild<ItemListWidget *>(QStringLiteral("itemlist"));
    std::printf("ads listed: %d\n", list->topLevelItemCount());

    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < entries; ++n)
        window.addNewsItem(entry(n, ads));
    const qint64 ms = timer.elapsed();
    BenchOutput::report("activity entries fed", ms);
    std::printf("entries: %d; per entry: %.3f ms\n", entries, entries > 0 ? double(ms) / entries : 0.0);
    return 0;
}
