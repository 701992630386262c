#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/categoryrequests.h"
#include "categories/depentobj.h"
#include "marketplaces/categorymatchitem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>

namespace {
const int kLoadDelayMs = 1000;
// Where a tree entry keeps the attribute string entered for it while the chooser lives.
const int kEnteredAttributesRole = Qt::UserRole + 100;
}

Categories::Categories(Dbfunc *db, QString categoryId, QString attributes, QString platform, QWidget *parent)
    : QDialog(parent)
    , m_savedAttributes(std::move(attributes))
    , m_categoryId(std::move(categoryId))
    , m_host(parent)
    , m_platform(std::move(platform))
    , m_db(db)
    , ui(new Ui::Categories)
{
    ui->setupUi(this);
    // Always embedded in a host's tab, never a window of its own.
    setWindowFlags(Qt::Widget);
    ui->FavoriteTree->setHeaderLabels({tr("Kategorienvorschläge")});
    if (CategoryRequests::marketOf(m_platform) == CategoryRequests::Market::Shpock)
        ui->FavoriteTree->hide();
    setCatEnabled(false);
    // The host finishes its own set-up (enabling, preset category, suggestions) first.
    QTimer::singleShot(kLoadDelayMs, this, &Categories::loadCats);
}

Categories::~Categories()
{
    qDeleteAll(m_dependencies);
    clearSuggestions();
    delete ui;
}

void Categories::setCatEnabled(bool on)
{
    ui->treeWidget->setEnabled(on);
    ui->FavoriteTree->setEnabled(on);
}

QString Categories::getSelectedCategory() const
{
    return m_categoryId;
}

QString Categories::getSelectedCategoryText() const
{
    return m_categoryText;
}

void Categories::setSelectedCategory(QString id)
{
    m_categoryId = std::move(id);
}

void Categories::on_treeWidget_itemSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (m_busy || selected.isEmpty())
        return;
    QTreeWidgetItem *item = selected.first();
    if (item->childCount() > 0) {
        m_categoryId.clear();
        return;
    }

    const bool wasEnabled = ui->treeWidget->isEnabled();
    setCatEnabled(false);
    if (m_currentItem)
        m_currentItem->setData(0, kEnteredAttributesRole, saveAll());
    const QVariant entered = item->data(0, kEnteredAttributesRole);
    if (entered.isValid())
        m_savedAttributes = entered.toString();
    m_currentItem = item;

    QStringList path;
    for (QTreeWidgetItem *level = item; level; level = level->parent())
        path.prepend(level->text(0));
    m_categoryText = path.join(QStringLiteral(" > "));

    switch (CategoryRequests::marketOf(m_platform)) {
    case CategoryRequests::Market::EbayKleinanzeigen:
        loadAttributeEbay();
        break;
    case CategoryRequests::Market::MarktDe:
        loadAttributeMarktDe();
        break;
    case CategoryRequests::Market::Quoka:
        m_categoryId = item->data(0, Qt::UserRole).toString();
        break;
    case CategoryRequests::Market::Shpock:
        loadAttributeShpock();
        break;
    case CategoryRequests::Market::Willhaben:
        loadAttributeWillhaben();
        break;
    case CategoryRequests::Market::Other:
        break;
    }
    if (wasEnabled)
        setCatEnabled(true);
}

void Categories::setSelectionMode(bool what)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    if (QWidget *dateInput = box->property("dateInput").value<QWidget *>())
        dateInput->setEnabled(what);
}

// Turning the mouse wheel over the form scrolls it and never changes a list's choice.
bool Categories::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && qstrcmp(watched->metaObject()->className(), "QComboBox") == 0)
        return true;
    return QDialog::eventFilter(watched, event);
}

// Escape would hide the embedded chooser or close its host.
void Categories::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
