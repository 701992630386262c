#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adactions/adender.h"
#include "adactions/adextender.h"
#include "adactions/adpauser.h"
#include "adactions/endad.h"
#include "adactions/outboxqueue.h"
#include "adlist/foldermodel.h"
#include "adlist/listrows.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPair>
#include <QScrollBar>
#include <QSet>
#include <QTreeWidgetItem>

namespace {

constexpr int R = Qt::UserRole;

} // namespace

// The window as the ad actions see it. While an action calls the marketplaces, the
// window is locked and the list blocked; its messages wait until the window is free.
class MainWindow::ActionHost : public AdRowsView, public FolderCounters, public ActionNotifier
{
public:
    ActionHost(MainWindow *window, bool lockWindow)
        : m_window(window)
        , m_locked(lockWindow)
    {
        QTreeWidget *list = m_window->ui->itemlist;
        if (m_locked) {
            m_window->DisEn(false);
            m_window->BlockItemList(true);
            m_window->adActionRunning = true;
            m_scroll = list->verticalScrollBar()->value();
            list->setAutoScroll(false);
            const QList<QTreeWidgetItem *> selected = list->selectedItems();
            m_first = selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
            m_cancelConnection = QObject::connect(m_window->ui->StatusCancelButton, &QAbstractButton::clicked,
                                                  [this] { m_cancelled = true; });
            m_window->ui->StatusCancelButton->show();
        } else {
            m_window->BlockItemList(true);
        }
    }

    ~ActionHost() override
    {
        QTreeWidget *list = m_window->ui->itemlist;
        if (m_locked) {
            m_window->adActionRunning = false;
            QCoreApplication::processEvents();
            list->verticalScrollBar()->setValue(m_scroll);
            Statics::SelectNextAfterRemove(list, m_first);
            list->setAutoScroll(true);
            QObject::disconnect(m_cancelConnection);
            m_window->ui->StatusCancelButton->hide();
        }
        m_window->BlockItemList(false);
        if (m_locked) {
            m_window->DisEn(true);
            // The new selection was made while the list was blocked.
            m_window->on_itemlist_itemSelectionChanged();
        } else {
            m_window->UpdateButtons();
        }
        for (const auto &message : qAsConst(m_messages))
            Statics::showMessage(m_window, message.first, message.second);
    }

    ActionHost(const ActionHost &) = delete;
    ActionHost &operator=(const ActionHost &) = delete;

    AdActionContext context()
    {
        AdActionContext context;
        context.db = m_window->m_db;
        context.rows = this;
        context.counters = this;
        context.notifier = this;
        context.clients = m_window->m_clients.get();
        return context;
    }

    void removeAds(const QStringList &ids) override { m_window->removeAdRows(ids); }
    void refreshAd(const QString &id) override { m_window->refreshAdRow(id); }
    void setAdStatus(const QString &id, const QString &status) override
    {
        if (QTreeWidgetItem *row = m_window->IsItemWithIdHere(id))
            row->setData(0, R + 20, status);
    }
    void changeCount(int folder, int delta) override
    {
        if (m_window->m_folderModel)
            m_window->m_folderModel->ChangeFolderCount(folder, delta, false, false);
    }
    void activity(const QString &type, const QString &title, const QString &text, const QString &platform) override
    {
        m_window->AddFullNews(type, title, text, platform);
    }
    void tray(const QString &title, const QString &text) override { m_window->showTrayMessage(title, text); }
    void message(const QString &text, int kind) override { m_messages << qMakePair(text, kind); }
    void progress(const QString &text, int maximum, int value) override
    {
        m_window->updateStatusBar(text, maximum, value);
        // Between two ads the window repaints and takes a click on "Abbrechen".
        if (m_locked)
            QCoreApplication::processEvents();
    }
    bool cancelRequested() override { return m_cancelled; }

private:
    MainWindow *m_window;
    bool m_locked;
    int m_scroll = 0;
    int m_first = -1;
    bool m_cancelled = false;
    QMetaObject::Connection m_cancelConnection;
    QList<QPair<QString, int>> m_messages;
};

void MainWindow::setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients)
{
    m_clients = std::move(clients);
}

void MainWindow::refreshAdRow(const QString &id)
{
    QTreeWidgetItem *row = IsItemWithIdHere(id);
    if (!row)
        return;
    const DbRows rows = m_db->select(QStringLiteral("SELECT *, ") + getSpecialFields()
                                         + QStringLiteral(" FROM items LEFT JOIN ip_items_platforms ON "
                                                          "items.id = ip_items_platforms.ip_parentid WHERE items.id = ?"),
                                     {Dbfunc::idValue(id)});
    // An ad gone meanwhile keeps its row as it was.
    if (rows.isEmpty())
        return;
    UpdateListItem(row, rows.first());
    UpdateItemWithOtherData(row, rows, 0);
}

void MainWindow::removeAdRows(const QStringList &ids)
{
    if (!ids.isEmpty())
        ListRows::removeWhere(ui->itemlist, R + 13, QSet<QString>(ids.cbegin(), ids.cend()));
}

void MainWindow::showTrayMessage(const QString &title, const QString &text)
{
    emit trayMessage(title, text);
    if (m_trayIcon)
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

QList<SelectedAd> MainWindow::selectedAds() const
{
    QList<SelectedAd> ads;
    for (const QTreeWidgetItem *row : ui->itemlist->selectedItems()) {
        SelectedAd ad;
        ad.id = row->data(0, R + 13).toString();
        ad.title = row->text(0);
        ad.folder = row->data(0, R + 9).toInt();
        ad.price = row->data(0, R + 4).toString();
        ad.features = row->data(0, R + 47).toString();
        ads << ad;
    }
    return ads;
}

void MainWindow::on_actionHochladen_triggered()
{
    // An action on the marketplaces waits for answers with events running: no second one meanwhile.
    if (!adActionRunning && !conversationsShown()) {
        QStringList ids;
        for (const SelectedAd &ad : selectedAds())
            ids << ad.id;
        ActionHost host(this, false);
        OutboxQueue(host.context()).queue(ids, m_currentFolder, m_currentFolderGroup);
    }
    emit DoListNow(true);
}

void MainWindow::on_actionPausieren_triggered()
{
    const QList<SelectedAd> ads = selectedAds();
    if (ads.isEmpty() || adActionRunning || conversationsShown())
        return;
    ActionHost host(this, true);
    AdPauser(host.context()).run(ads);
}

void MainWindow::on_actionBeenden_triggered()
{
    const QList<SelectedAd> ads = selectedAds();
    if (ads.isEmpty() || adActionRunning || conversationsShown())
        return;
    if (m_rowMenu)
        m_rowMenu->hide();
    if (AdEnder::hasSpecialOptions(ads)
        && !Statics::showQuestionDialog(this, tr("Sonderoptionen gefunden"),
                                        tr("In der Auswahl befinden sich Anzeigen, für die Sonderoptionen gebucht "
                                           "wurden. Diese gehen beim beenden verloren. Möchtest Du das wirklich?")))
        return;

    AdActionContext readOnly;
    readOnly.db = m_db;
    const AdEnder::Survey survey = AdEnder(readOnly).survey(ads);
    bool isNumber = false;
    const int price = ads.size() == 1 ? ads.first().price.trimmed().toInt(&isNumber) : 0;
    auto *dialog = new EndAd(this, survey.ebay, survey.marktDe, false, survey.willhaben, survey.shpock, survey.quoka,
                             isNumber ? price : 0, 0, survey.adNumbers, 0);
    const bool accepted = runWindowModal(dialog) == QDialog::Accepted;
    AdEnder::Choices choices;
    choices.ebay = survey.ebay && dialog->doEndEbay();
    choices.marktDe = survey.marktDe && dialog->doEndMarkt();
    choices.quoka = survey.quoka && dialog->doEndQuoka();
    choices.shpock = survey.shpock && dialog->doEndShpock();
    choices.willhaben = survey.willhaben && dialog->doEndWillhaben();
    choices.sale = dialog->isSale();
    choices.record = dialog->saleRecord();
    choices.soldFolder = dialog->holtAb() ? -24 : -6;
    dialog->deleteLater();
    if (!accepted)
        return;

    ActionHost host(this, true);
    AdEnder(host.context()).run(ads, choices);
}

void MainWindow::on_actionVerl_ngern_triggered()
{
    const QList<SelectedAd> ads = selectedAds();
    if (ads.isEmpty() || adActionRunning || conversationsShown())
        return;
    ActionHost host(this, true);
    AdExtender(host.context()).run(ads);
}

void MainWindow::askReinsert(const QString &id, const QString &platform)
{
    if (adActionRunning
        || !Statics::showQuestionDialog(
            this, tr("Neu inserieren"),
            tr("Die Anzeige scheint auf %1 nicht mehr aktiv zu sein, möchtest Du sie neu inserieren?").arg(platform)))
        return;
    ActionHost host(this, false);
    OutboxQueue(host.context()).repost(id, platform);
}
