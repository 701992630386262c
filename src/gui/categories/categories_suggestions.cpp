#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/categoryrequests.h"
#include "marketplaces/categorymatchitem.h"

#include <QTreeWidget>

namespace {
// Column 1 is not shown; it carries the suggestion record of the row.
const int kRecordColumn = 1;
}

void Categories::loadSuccCategories(const QString &text)
{
    const CategoryRequests::Market market = CategoryRequests::marketOf(m_platform);
    if (market == CategoryRequests::Market::Shpock || market == CategoryRequests::Market::Other)
        return;
    bool hasAccount = false;
    const QList<CategoryMatchItem *> found = CategoryRequests::suggestions(market, text, m_db, hasAccount);
    if (!hasAccount)
        return;

    clearSuggestions();
    m_suggestions = found;
    for (CategoryMatchItem *record : found) {
        auto *item = new QTreeWidgetItem;
        item->setText(0, record->path);
        item->setData(kRecordColumn, Qt::UserRole, QVariant::fromValue(record));
        ui->FavoriteTree->addTopLevelItem(item);
    }
    ui->FavoriteTree->show();
}

// The list items refer to the records, so both go together.
void Categories::clearSuggestions()
{
    ui->FavoriteTree->clear();
    qDeleteAll(m_suggestions);
    m_suggestions.clear();
}

void Categories::on_FavoriteTree_itemClicked(QTreeWidgetItem *item, int column)
{
    Q_UNUSED(column)
    auto *record = item ? item->data(kRecordColumn, Qt::UserRole).value<CategoryMatchItem *>() : nullptr;
    if (!record)
        return;
    setCatEnabled(false);
    m_categoryId = record->id;
    m_savedAttributes = record->attributes;
    m_currentItem = nullptr;
    ui->treeWidget->clearSelection();
    loadCats();
    setCatEnabled(true);
}
