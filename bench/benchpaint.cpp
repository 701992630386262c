// Paints many card rows of the ad list into an image, the way the list paints a
// screen page after page. Run by hand: build/bench/benchpaint [rows]
#include "benchdata.h"
#include "benchoutput.h"
#include "adlist/adlistfiller.h"
#include "adlist/adlistquery.h"
#include "adlist/itemlistdelegate.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(BenchOutput::quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));
    BenchData::insertAds(db.database(), ads, 0);

    // Twenty thumbnails shared by the rows, as real folders reuse pictures of a series.
    QStringList pictures;
    for (int i = 0; i < 20; ++i) {
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 18, 160, 220));
        pictures << dir.path() + QStringLiteral("/thumb%1.jpg").arg(i);
        picture.save(pictures.last());
    }

    ItemListWidget list(nullptr);
    list.setColumnCount(16);
    list.resize(700, 600);
    AdListQuery query(&db);
    const AdListStatement statement = query.build(AdListState()).value();
    QSqlQuery rows(db.database());
    rows.setForwardOnly(true);
    BenchData::stands(db.selectQuery(rows, statement.sql, statement.values), db);
    const AdListFiller filler(&db, QStringLiteral("1"), {}, -9, -100);
    int total = 0;
    const QList<AdListItem *> items = filler.makeRows(rows, false, total);
    for (int i = 0; i < items.size(); ++i)
        items.at(i)->setData(0, Qt::DecorationRole, pictures.at(i % pictures.size()));
    list.addTopLevelItems(items);
    auto *painter = new ItemListDelegate(&list);
    list.setItemDelegate(painter);

    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    const QModelIndex first = list.model()->index(0, 0);
    const QSize rowSize(list.viewport()->width(), painter->sizeHint(option, first).height());
    QImage image(rowSize.width(), rowSize.height() * 10, QImage::Format_ARGB32_Premultiplied);

    QElapsedTimer timer;
    timer.start();
    const int count = list.topLevelItemCount();
    for (int start = 0; start < count; start += 10) {
        image.fill(Qt::white);
        QPainter p(&image);
        for (int i = start; i < qMin(start + 10, count); ++i) {
            option.rect = QRect(QPoint(0, (i - start) * rowSize.height()), rowSize);
            option.state = (i % 13 == 0) ? (QStyle::State_Enabled | QStyle::State_Selected) : QStyle::State_Enabled;
            painter->paint(&p, option, list.model()->index(i, 0));
        }
    }
    const qint64 ms = timer.elapsed();
    BenchOutput::report("card rows painted", ms);
    std::printf("rows: %d; per row: %.3f ms\n", count, count > 0 ? double(ms) / count : 0.0);
    return 0;
}
