// Measures showing a folder of many ads (the list query plus making the rows)
// against the same statement run directly on SQLite, and building a large folder
// tree. Prints one line per figure. Run by hand: build/bench/benchadlist [ads] [folders]
#include "benchdata.h"
#include "benchoutput.h"
#include "adlist/adlistfiller.h"
#include "adlist/adlistquery.h"
#include "adlist/foldermodel.h"
#include "adlist/foldertreebuilder.h"
#include "adlist/itemlistwidget.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using BenchOutput::quiet;
using BenchOutput::report;

namespace {

void fill(Dbfunc &db, int ads, int folders)
{
    BenchData::insertAds(db.database(), ads, 1);
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery query(sql);
    query.prepare(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, ip_active, "
                                 "ip_state, ip_itemid) VALUES (?, 1, 'shpock', 1, 'ACTIVE', ?)"));
    for (int i = 1; i <= ads; i += 10) {
        query.addBindValue(i);
        query.addBindValue(QString::number(i));
        query.exec();
    }
    // Folders: ten levels of nesting below "Aktiv" and flat ones in the templates.
    query.prepare(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES (?, ?, ?, ?)"));
    for (int i = 1; i <= folders; ++i) {
        const bool active = i % 2 == 0;
        query.addBindValue(i);
        query.addBindValue(QStringLiteral("Ordner %1").arg(i));
        query.addBindValue(active ? (i > 20 ? i - 20 : -9) : -10);
        query.addBindValue(active ? -9 : -10);
        query.exec();
    }
    sql.commit();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int folders = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 5000;
    QTemporaryDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    fill(db, ads, folders);

    AdListQuery query(&db);
    const AdListStatement statement = query.build(AdListState());

    QElapsedTimer timer;
    timer.start();
    QSqlQuery direct(db.database());
    direct.setForwardOnly(true);
    direct.prepare(statement.sql);
    for (const QVariant &value : statement.values)
        direct.addBindValue(value);
    direct.exec();
    int directRows = 0;
    while (direct.next())
        ++directRows;
    const qint64 directMs = timer.elapsed();
    report("direct SQLite query", directMs);

    ItemListWidget list(nullptr);
    timer.restart();
    const AdListStatement built = query.build(AdListState());
    const auto rows = db.select(built.sql, built.values);
    const qint64 selectMs = timer.elapsed();
    const AdListFiller filler(&db, QStringLiteral("1"), {}, -9, -100);
    int total = 0;
    const QList<QTreeWidgetItem *> items = filler.makeRows(rows, false, total);
    list.addTopLevelItems(items);
    const qint64 showMs = timer.elapsed();
    report("list query through the database object", selectMs);
    report("show folder (query plus rows)", showMs);
    std::printf("rows: %d joined, %d ads; ratio show/direct: %.1f\n", directRows, list.topLevelItemCount(),
                directMs > 0 ? double(showMs) / double(directMs) : 0.0);
    list.clear();

    // The path the main window takes: rows made straight from the query, no map per row.
    timer.restart();
    const AdListStatement again = query.build(AdListState());
    QSqlQuery rowsQuery(db.database());
    rowsQuery.setForwardOnly(true);
    db.selectQuery(rowsQuery, again.sql, again.values);
    const QList<QTreeWidgetItem *> quick = filler.makeRows(rowsQuery, false, total);
    list.addTopLevelItems(quick);
    const qint64 quickMs = timer.elapsed();
    report("show folder by column index (query plus rows)", quickMs);
    std::printf("rows: %d ads; ratio show by column index/direct: %.1f\n", list.topLevelItemCount(),
                directMs > 0 ? double(quickMs) / double(directMs) : 0.0);

    timer.restart();
    FolderTreeBuilder builder(&db);
    const QString text = builder.folderText();
    const qint64 textMs = timer.elapsed();
    FolderModel model(text, &db, nullptr, nullptr, nullptr);
    report("folder text", textMs);
    report("folder tree (text plus model)", timer.elapsed());
    QStringList ids;
    FolderModel::getAllMyKids(model.rootNode(), ids);
    std::printf("folders in tree: %d\n", int(ids.size()));
    return 0;
}
