#include "conversations/blocklist.h"
#include "ui_blocklist.h"

#include "common/readlock.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QMenu>
#include <QDialogButtonBox>
#include <QPushButton>

BlockList::BlockList(QWidget *parent) : QDialog(parent), ui(new Ui::BlockList)
{
    ui->setupUi(this);
    ui->treeWidget->setHeaderLabels({tr("Blockiert am"), tr("Benutzername"), tr("Benutzer ID"), tr("Plattform")});
    m_db = new Dbfunc(true, QStringLiteral("blocklist"));
    ui->treeWidget->show();

    m_menu = new QMenu(this);
    m_menu->addAction(ui->actionBlockade_aufheben);
    ui->treeWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->tabWidget->setCurrentIndex(0);
    ui->treeWidget->setFocus();
    m_lock = new ReadLock(tr("Die Blockliste und der Spamfilter können gerade nicht gelesen werden"), {ui->tabWidget},
                          ui->buttonBox->button(QDialogButtonBox::Ok), [this](QString &error) { return load(error); },
                          this);
    m_lock->placeAbove(ui->tabWidget);
    m_lock->load();
    adjustSize();
    setFixedSize(size());
}

bool BlockList::load(QString &error)
{
    // Shown empty, the filter would be stored empty on OK and no spam filtered from then on.
    const DbRead<DbRows> blocks =
        m_db->select(QStringLiteral("SELECT * FROM blacklist_conversation ORDER BY blacklist_datetime DESC"));
    const OptionRead filter = blocks.ok() ? m_db->getOption(QStringLiteral("spamfilter")) : OptionRead::failed(blocks.error());
    if (!filter.ok()) {
        error = filter.error();
        return false;
    }
    ui->treeWidget->clear();
    for (const DbRow &row : blocks.value()) {
        auto *item = new QTreeWidgetItem(ui->treeWidget);
        const QDateTime blocked = QDateTime::fromString(row.value(QStringLiteral("blacklist_datetime")).toString(),
                                                        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        item->setText(0, blocked.isValid() ? blocked.toString(QStringLiteral("dd.MM.yyyy")) : QString());
        item->setData(0, kIdRole, row.value(QStringLiteral("id")).toString());
        item->setText(1, row.value(QStringLiteral("blacklist_username")).toString());
        item->setText(2, row.value(QStringLiteral("blacklist_userid")).toString());
        item->setText(3, row.value(QStringLiteral("blacklist_platform")).toString());
    }
    const int count = ui->treeWidget->topLevelItemCount();
    if (count > 0)
        Statics::SelectNextAfterRemove(ui->treeWidget, count - 1);
    for (int column = 0; column < ui->treeWidget->columnCount(); ++column)
        ui->treeWidget->resizeColumnToContents(column);
    ui->plainTextEdit->setPlainText(filter.valueOr(QString()));
    return true;
}

BlockList::~BlockList()
{
    delete m_db;
    delete ui;
}

void BlockList::on_treeWidget_customContextMenuRequested(const QPoint &pos)
{
    ui->actionBlockade_aufheben->setEnabled(!ui->treeWidget->selectedItems().isEmpty());
    m_menu->popup(ui->treeWidget->viewport()->mapToGlobal(pos));
}

void BlockList::on_actionBlockade_aufheben_triggered()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    bool lift = false;
    if (selected.size() == 1) {
        const QString name = selected.first()->text(1).toHtmlEscaped();
        lift = Statics::showQuestionDialog(
            this, tr("Blockade von %1 aufheben").arg(name),
            tr("Wenn Du die Blockade von %1 aufhebst, kann der Nutzer Dir wieder Nachrichten schicken. Die Blockade "
               "wird nur im Programm aufgehoben, fortfahren?")
                .arg(name));
    } else {
        lift = Statics::showQuestionDialog(this, tr("Blockade der markierten Nutzer aufheben"),
                                           tr("Wenn Du die Blockade aufhebst, können die Nutzer Dir wieder Nachrichten "
                                              "schicken. Die Blockade wird nur im Programm aufgehoben, fortfahren?"));
    }
    if (!lift)
        return;
    // All lifted blocks in one unit of work; the list follows only what was stored.
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QTreeWidgetItem *item : selected)
        ok = ok
            && m_db->executeSQL(QStringLiteral("DELETE FROM blacklist_conversation WHERE id = ?"),
                                {Dbfunc::idValue(item->data(0, kIdRole).toString())});
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Die Blockade konnte nicht aufgehoben werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError)).toHtmlEscaped()),
                             2);
        return;
    }
    qDeleteAll(selected);
}

void BlockList::accept()
{
    // The dialog closes only once the filter is stored: closed, the seller's edit would be lost
    // while the filter he sees as set lets the messages it names into the inbox.
    if (m_lock->isLocked() || !storeSpamFilter())
        return;
    QDialog::accept();
}

bool BlockList::storeSpamFilter()
{
    if (m_db->setOption(QStringLiteral("spamfilter"), ui->plainTextEdit->toPlainText()))
        return true;
    Statics::showMessage(this,
                         tr("Der Spamfilter konnte nicht gespeichert werden: %1")
                             .arg(shownError(Dbfunc::failureCause(m_db->lastError)).toHtmlEscaped()),
                         2);
    return false;
}
