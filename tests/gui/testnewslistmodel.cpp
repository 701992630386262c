#include "common/newslistitemmodel.h"
#include "storage/newsitem.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QPointer>
#include <QtTest>

static NewsItem *entry(const QString &title)
{
    auto *item = new NewsItem;
    item->title = title;
    return item;
}

class TestNewsListModel : public QObject
{
    Q_OBJECT

private slots:
    void newestOnTop();
    void clearAllFreesEntries();
};

void TestNewsListModel::newestOnTop()
{
    NewsListItemModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *first = entry("erste");
    auto *second = entry("zweite");
    auto *third = entry("dritte");
    model.InsertNewItem(first);
    model.InsertNewItem(second);
    model.InsertNewItem(third);

    QCOMPARE(model.rowCount(QModelIndex()), 3);
    QCOMPARE(model.columnCount(QModelIndex()), 1);
    QCOMPARE(model.GetItem(model.index(0, 0)), third);
    QCOMPARE(model.GetItem(model.index(1, 0)), second);
    QCOMPARE(model.GetItem(model.index(2, 0)), first);
    QVERIFY(model.data(model.index(0, 0), Qt::ToolTipRole).toString().contains(QLatin1String("dritte")));
    QVERIFY(!model.data(model.index(0, 0), Qt::DisplayRole).isValid());
    QCOMPARE(model.flags(model.index(1, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QVERIFY(!model.GetItem(QModelIndex()));
    QVERIFY(!model.GetItem(model.index(3, 0)));
    QVERIFY(!model.parent(model.index(0, 0)).isValid());
}

// The model owns its entries; a leak would show in the sanitizer build.
void TestNewsListModel::clearAllFreesEntries()
{
    {
        NewsListItemModel model;
        QListView view;
        view.setModel(&model);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.ClearAll(); // empty: no notification
        QCOMPARE(removed.count(), 0);

        model.InsertNewItem(entry("a"));
        model.InsertNewItem(entry("b"));
        model.ClearAll();
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.rowCount(QModelIndex()), 0);
        QVERIFY(!model.GetItem(model.index(0, 0)));

        model.InsertNewItem(entry("c"));
    }
}

QTEST_MAIN(TestNewsListModel)
#include "testnewslistmodel.moc"
