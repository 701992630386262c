#include "editor/additem.h"

#include "categories/categories.h"
#include "common/shownerror.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "ui_additem.h"

#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QTreeWidget>

void AddItem::on_tabWidget_currentChanged(int index)
{
    QWidget *page = ui->tabWidget->widget(index);
    if (!page)
        return;
    if (page == ui->tabHistorie) {
        if (ui->HistorieWidget->topLevelItemCount() == 0)
            showHistory();
        return;
    }
    if (page == ui->tabPics) {
        if (!picturesLoaded)
            showPictures();
        return;
    }
    createChooser(page);
}

void AddItem::showHistory()
{
    ui->HistorieWidget->setColumnCount(2);
    ui->HistorieWidget->setHeaderLabels({tr("Datum"), tr("Aktion")});
    if (itemIds.isEmpty())
        return;
    QStringList marks;
    QVariantList ids;
    for (const QString &id : qAsConst(itemIds)) {
        marks << QStringLiteral("?");
        ids << Dbfunc::idValue(id);
    }
    const DbRead<DbRows> rows = db->select(
        QStringLiteral("SELECT * FROM whatwedo WHERE dbid IN (%1) ORDER BY indate DESC").arg(marks.join(QLatin1Char(','))),
        ids);
    // An empty history would read as nothing done.
    if (!rows.ok())
        new QTreeWidgetItem(ui->HistorieWidget, {QString(), tr("Der Verlauf konnte nicht gelesen werden (%1)")
                                                                .arg(shownError(Dbfunc::failureCause(rows.error())))});
    for (const DbRow &row : rows.ok() ? rows.value() : DbRows()) {
        const QDateTime when = QDateTime::fromString(row.value(QStringLiteral("indate")).toString(),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        new QTreeWidgetItem(ui->HistorieWidget, {when.toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                                 row.value(QStringLiteral("infotext")).toString()});
    }
    ui->HistorieWidget->resizeColumnToContents(0);
    ui->HistorieWidget->resizeColumnToContents(1);
}

void AddItem::createChooser(QWidget *page)
{
    struct Tab
    {
        QWidget *page;
        QGridLayout *layout;
        QCheckBox *box;
        Categories **chooser;
        QString *categoryId;
        QString attributes;
        QString platform;
        QString guessColumn; // items column, or empty for a per-platform row
        QString guessPlatform;
    };
    const QList<Tab> tabs{
        {ui->ebayKlPage, ui->ebayGridLayout, ui->ebay_active, &ebayCategories, &ebayCatId, ebayCatAttr,
         QStringLiteral("ebay kleinanzeigen"), QString(), QString()},
        {ui->tabMarktDe, ui->gridLayoutMarkt, ui->marktde_active, &marktdeCategories, &marktdeCatId, marktdeCatAttr,
         PlatformId::marktDe(), QStringLiteral("marktdecatid"), QString()},
        {ui->TabQuoka, ui->gridLayoutQuoka, ui->quoka_active, &quokaCategories, &quokaCatId, QString(),
         QStringLiteral("Quoka"), QStringLiteral("quokacatid"), QString()},
        {ui->tabShpock, ui->gridLayoutShpock, ui->shpock_active, &shpockCategories, &shpockCatId, shpockCatAttr,
         PlatformId::shpock(), QString(), PlatformId::shpock()},
        {ui->tabWillhaben, ui->gridLayoutWillhaben, ui->willhaben_active, &willhabenCategories, &willhabenCatId,
         willhabenCatAttr, PlatformId::willhaben(), QString(), PlatformId::willhaben()}};

    for (const Tab &tab : tabs) {
        if (tab.page != page)
            continue;
        if (*tab.chooser) {
            if (!ui->title->text().isEmpty())
                (*tab.chooser)->loadSuccCategories(ui->title->text());
            return;
        }
        const bool isEbay = tab.chooser == &ebayCategories;
        if (!isEbay && !isBatch()) {
            QString reference = ebayCatId;
            if (reference.isEmpty() && ebayCategories)
                reference = ebayCategories->getSelectedCategory();
            if (!reference.isEmpty() && tab.categoryId->isEmpty()) {
                // Only a suggestion: unread, the chooser starts without one.
                const DbRead<QString> guess =
                    !tab.guessColumn.isEmpty()
                        ? db->selectOne(QStringLiteral("SELECT %1 FROM items WHERE categoryid = ? AND %1 IS NOT NULL "
                                                       "AND %1 <> '' LIMIT 1")
                                            .arg(tab.guessColumn),
                                        {reference})
                        : db->selectOne(
                              QStringLiteral("SELECT ip.ip_catid FROM ip_items_platforms ip, items i WHERE i.categoryid = ? "
                                             "AND i.id=ip.ip_parentid AND ip.ip_platformtype=? AND ip.ip_catid IS NOT NULL "
                                             "AND ip.ip_catid <> '' LIMIT 1"),
                              {reference, tab.guessPlatform});
                if (!guess.ok())
                    qWarning().noquote() << "No category suggestion, the read did not run:" << guess.error();
                else if (!guess.value().isEmpty())
                    *tab.categoryId = guess.value();
            }
        }
        auto *chooser = new Categories(db, *tab.categoryId, tab.attributes, tab.platform, this);
        *tab.chooser = chooser;
        tab.layout->addWidget(chooser, tab.layout->rowCount(), 0, 1, tab.layout->columnCount() > 0 ? tab.layout->columnCount() : 1);
        if (isBatch())
            chooser->setCatEnabled(true);
        else if (isEbay)
            chooser->setCatEnabled(tab.box->isChecked());
        else
            chooser->setCatEnabled(tab.box->isChecked() && tab.box->isEnabled());
        if (isBatch())
            chooser->setSelectedCategory(QStringLiteral("NONE"));
        chooser->loadSuccCategories(ui->title->text());
        return;
    }
}
