#include "tools/statistics.h"
#include "ui_statistics.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QBarCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDate>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QSettings>
#include <QValueAxis>

using namespace QtCharts;

namespace {
QSettings settings()
{
    return QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
}

const QString kGeometryKey = QStringLiteral("Statistics/geometry");

// The count label of each journal action.
const char *const kCountLabels[] = {"Stat_Insert", "Stat_AdsRefresh", "Stat_Paused",       "Stat_Resumed",
                                    "Stat_Deleted", "Stat_Extended",  "Stat_QuestionSend", "Stat_Responded"};
} // namespace

const QStringList &Statistics::actionNames()
{
    static const QStringList names{QStringLiteral("insert"), QStringLiteral("refresh"), QStringLiteral("pause"),
                                   QStringLiteral("resume"), QStringLiteral("stop"),    QStringLiteral("extend"),
                                   QStringLiteral("question"), QStringLiteral("answer")};
    return names;
}

Statistics::Statistics(QString ids, QWidget *parent)
    : QDialog(parent)
    , ids(std::move(ids))
    , m_db(new Dbfunc(true, QStringLiteral("Statistics")))
    , ui(new Ui::Statistics)
{
    ui->setupUi(this);
    restoreGeometry(settings().value(kGeometryKey).toByteArray());
    ui->tabWidget->setCurrentIndex(0);
    loadAccounts();
    const QDate today = QDate::currentDate();
    const QDate firstDay(today.year(), today.month(), 1);
    ui->DateFrom->setDate(firstDay);
    ui->DateTo->setDate(firstDay.addMonths(1).addDays(-1));
    RefreshStats();
    BuildStat();
    m_loading = false;
}

Statistics::~Statistics()
{
    delete ui;
    delete m_db;
}

void Statistics::tellUnread(const QString &error)
{
    qWarning().noquote() << "Statistics could not be read:" << error;
    Statics::showMessage(this,
                         tr("Die Statistik kann gerade nicht gelesen werden (%1). Bitte versuche es gleich noch einmal.")
                             .arg(shownError(Dbfunc::failureCause(error))),
                         1);
}

void Statistics::loadAccounts()
{
    const DbRead<DbRows> accounts = m_db->select(QStringLiteral("SELECT * FROM accounts ORDER BY accountname, username ASC"));
    ui->AccountBox->clear();
    ui->AccountBox->addItem(tr("Alle Konten"), QStringLiteral("0"));
    if (!accounts.ok()) {
        tellUnread(accounts.error());
        return;
    }
    for (const DbRow &row : accounts.value()) {
        QString name = row.value(QStringLiteral("accountname")).toString();
        if (name.trimmed().isEmpty())
            name = row.value(QStringLiteral("username")).toString();
        ui->AccountBox->addItem(name, row.value(QStringLiteral("id")).toString());
    }
}

void Statistics::RefreshStats()
{
    if (ui->DateTo->date() < ui->DateFrom->date())
        return;
    QString sql = QStringLiteral("SELECT count(id) AS M, theaction FROM items_work WHERE DATE(indate)>=DATE(?) AND "
                                 "DATE(indate)<=DATE(?)");
    QVariantList values{ui->DateFrom->date().toString(QStringLiteral("yyyy-MM-dd")),
                        ui->DateTo->date().toString(QStringLiteral("yyyy-MM-dd"))};
    if (ui->AccountBox->currentIndex() > 0) {
        sql += QStringLiteral(" AND account = ?");
        values << Dbfunc::idValue(ui->AccountBox->currentData().toString());
    }
    sql += QStringLiteral(" GROUP BY theaction");
    const DbRead<DbRows> rows = m_db->select(sql, values);
    // Counts that could not be read are no zeros.
    for (const char *name : kCountLabels)
        findChild<QLabel *>(QLatin1String(name))->setText(rows.ok() ? QStringLiteral("0") : QStringLiteral("–"));
    if (!rows.ok()) {
        tellUnread(rows.error());
        return;
    }
    for (const DbRow &row : rows.value()) {
        const int action = actionNames().indexOf(row.value(QStringLiteral("theaction")).toString());
        if (action >= 0)
            findChild<QLabel *>(QLatin1String(kCountLabels[action]))->setText(row.value(QStringLiteral("M")).toString());
    }
}

void Statistics::BuildStat()
{
    QVariantList marketIds;
    const DbRead<DbRows> ad = m_db->select(QStringLiteral("SELECT itemid,marktdeid,quokaid,kalaydoid FROM items WHERE id=?"),
                                           {Dbfunc::idValue(ids)});
    // No chart rather than an empty one: no readings is not what is stored.
    if (!ad.ok()) {
        tellUnread(ad.error());
        return;
    }
    if (!ad.value().isEmpty()) {
        for (const char *column : {"itemid", "marktdeid", "quokaid", "kalaydoid"}) {
            const QString value = ad.value().constFirst().value(QLatin1String(column)).toString();
            if (!value.isEmpty())
                marketIds << value;
        }
    }

    auto *chart = new QChart;
    chart->setTitle(tr("Besucher- und Beobachterverlauf ausgewählter Anzeigen"));
    chart->setAnimationOptions(QChart::SeriesAnimations);

    auto *visitors = new QLineSeries;
    visitors->setName(tr("Besucher eBay"));
    auto *watchers = new QLineSeries;
    watchers->setName(tr("Beobachter eBay"));
    visitors->append(0, 0);
    watchers->append(0, 0);
    QStringList categories;

    DbRows readings;
    if (!marketIds.isEmpty()) {
        const QString marks = QStringLiteral("?,").repeated(marketIds.size()).chopped(1);
        const DbRead<DbRows> read =
            m_db->select(QStringLiteral("SELECT indate, viewcount, watchcount FROM items_stats WHERE itemid IN (") + marks
                             + QStringLiteral(") ORDER BY DATE(indate) ASC"),
                         marketIds);
        if (!read.ok()) {
            delete chart;
            delete visitors;
            delete watchers;
            tellUnread(read.error());
            return;
        }
        readings = read.value();
    }
    QString lastStamp;
    int lastVisitors = 0;
    int point = 0;
    for (int i = 0; i < readings.size(); ++i) {
        const DbRow &row = readings.at(i);
        const QString stamp = row.value(QStringLiteral("indate")).toString();
        if (stamp == lastStamp)
            continue;
        ++point;
        const int viewCount = row.value(QStringLiteral("viewcount")).toInt();
        // Visitors gained since the previous reading; watchers as they were at each reading.
        visitors->append(point, viewCount - lastVisitors);
        watchers->append(point, row.value(QStringLiteral("watchcount")).toInt());
        categories << QString::number(i) + QStringLiteral("T");
        lastStamp = stamp;
        lastVisitors = viewCount;
    }

    // The start point is named only when readings follow it.
    if (point > 0)
        categories.prepend(tr("Los"));
    chart->addSeries(visitors);
    chart->addSeries(watchers);
    auto *axis = new QBarCategoryAxis;
    axis->append(categories);
    chart->createDefaultAxes();
    for (QAbstractAxis *defaultAxis : chart->axes(Qt::Horizontal)) {
        chart->removeAxis(defaultAxis);
        delete defaultAxis;
    }
    chart->addAxis(axis, Qt::AlignBottom);
    visitors->attachAxis(axis);
    watchers->attachAxis(axis);
    // Nothing but zeros would get a range around zero (-0.5 … 0.5); counts start at 0.
    bool allZero = true;
    for (const QLineSeries *series : {visitors, watchers}) {
        for (const QPointF &count : series->points())
            allZero = allZero && qFuzzyIsNull(count.y());
    }
    for (QAbstractAxis *counts : chart->axes(Qt::Vertical)) {
        if (allZero)
            counts->setRange(0, 1);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto *view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    auto *layout = new QGridLayout(ui->tab_2);
    layout->addWidget(view);
}

void Statistics::storeGeometry()
{
    settings().setValue(kGeometryKey, QDialog::saveGeometry());
}

void Statistics::on_tabWidget_currentChanged(int index)
{
    for (QWidget *filter : {static_cast<QWidget *>(ui->AccountBox), static_cast<QWidget *>(ui->DateFrom),
                            static_cast<QWidget *>(ui->DateTo)})
        filter->setEnabled(index == 0);
}

void Statistics::on_AccountBox_currentIndexChanged(int)
{
    if (!m_loading)
        RefreshStats();
}

void Statistics::on_DateFrom_dateChanged(const QDate &date)
{
    ui->DateTo->setMinimumDate(date);
    if (!m_loading)
        RefreshStats();
}

void Statistics::on_DateTo_dateChanged(const QDate &)
{
    if (!m_loading)
        RefreshStats();
}

void Statistics::on_buttonBox_accepted()
{
    storeGeometry();
    done(1);
}

void Statistics::on_buttonBox_rejected()
{
    storeGeometry();
    done(0);
}
