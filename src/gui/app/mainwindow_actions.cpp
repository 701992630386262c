#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adactions/adcopier.h"
#include "adactions/addeleter.h"
#include "adactions/adender.h"
#include "adactions/adextender.h"
#include "adactions/adpauser.h"
#include "adactions/admerger.h"
#include "adactions/editedads.h"
#include "adactions/endad.h"
#include "adactions/mergeads.h"
#include "adactions/outboxqueue.h"
#include "adactions/platformreset.h"
#include "adactions/searchandreplace.h"
#include "adactions/searchreplacer.h"
#include "adactions/startplanner.h"
#include "adactions/starttimeplanning.h"
#include "adlist/adlistfiller.h"
#include "adlist/adlistitem.h"
#include "adlist/adlistquery.h"
#include "adlist/foldermodel.h"
#include "adlist/listrows.h"
#include "common/counttext.h"
#include "common/marketplacehosts.h"
#include "common/secretvalues.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "conversations/conversations.h"
#include "storage/backgroundunit.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPair>
#include <QScrollBar>
#include <QSet>
#include <QUrl>

namespace {

constexpr int R = Qt::UserRole;

// The list rows of many ads, a chunk of ids per statement. Sorted by ad, so the
// platform rows of an ad follow its first row, whose place `first` holds.
struct AdRowsById
{
    DbRows rows;
    QHash<QString, int> first;
};

AdRowsById selectAdRows(Dbfunc *db, const QStringList &ids)
{
    AdRowsById found;
    QVariantList values;
    values.reserve(ids.size());
    for (const QString &id : ids)
        values << Dbfunc::idValue(id);
    bool ok = false;
    // A failed chunk leaves its ads out: their rows stay as they were.
    found.rows = IdChunks::select(*db,
                                  QStringLiteral("SELECT *, ") + AdListQuery::getSpecialFields()
                                      + QStringLiteral(" FROM items LEFT JOIN ip_items_platforms ON items.id = "
                                                       "ip_items_platforms.ip_parentid WHERE items.id IN (%1) "
                                                       "ORDER BY items.id"),
                                  values, &ok);
    for (int i = 0; i < found.rows.size(); ++i) {
        const QString id = found.rows.at(i).value(QStringLiteral("id")).toString();
        if (!found.first.contains(id))
            found.first.insert(id, i);
    }
    return found;
}

// "1 von 3 Anzeigen geändert": the noun agrees with the number of ads asked for.
QString changedText(int changed, int asked)
{
    return countText(asked, MainWindow::tr("%2 von %1 Anzeige geändert"), MainWindow::tr("%2 von %1 Anzeigen geändert"))
        .arg(changed);
}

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
        ItemListWidget *list = m_window->ui->itemlist;
        if (m_locked) {
            m_window->DisEn(false);
            m_window->BlockItemList(true);
            m_window->adActionRunning = true;
            m_scroll = list->verticalScrollBar()->value();
            list->setAutoScroll(false);
            const QList<AdListItem *> selected = list->selectedItems();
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
        ItemListWidget *list = m_window->ui->itemlist;
        if (m_locked) {
            m_window->adActionRunning = false;
            QCoreApplication::processEvents();
            list->verticalScrollBar()->setValue(m_scroll);
            list->selectNextAfterRemove(m_first);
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
    void refreshAds(const QStringList &ids) override { m_window->refreshAdRows(ids); }
    void setAdStatus(const QString &id, const QString &status) override
    {
        if (AdListItem *row = m_window->IsItemWithIdHere(id))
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
    AdListItem *row = IsItemWithIdHere(id);
    if (!row)
        return;
    const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT *, ") + getSpecialFields()
                                                 + QStringLiteral(" FROM items LEFT JOIN ip_items_platforms ON "
                                                                  "items.id = ip_items_platforms.ip_parentid WHERE items.id = ?"),
                                             {Dbfunc::idValue(id)});
    if (!read.ok()) {
        reportUnread(tr("Die Anzeige konnte nicht neu gelesen werden"), read.error());
        return;
    }
    const DbRows &rows = read.value();
    // An ad gone meanwhile keeps its row as it was.
    if (rows.isEmpty())
        return;
    UpdateListItem(row, rows.first());
    UpdateItemWithOtherData(row, rows, 0);
    judgeSearchHits({id});
}

void MainWindow::refreshAdRows(const QStringList &ids)
{
    if (ids.size() == 1) {
        refreshAdRow(ids.first());
        return;
    }
    const QSet<QString> wanted(ids.cbegin(), ids.cend());
    // One walk for all ads; the first row of an id is the one a single refresh finds.
    QHash<QString, AdListItem *> listed;
    for (int i = 0; i < ui->itemlist->topLevelItemCount() && listed.size() < wanted.size(); ++i) {
        AdListItem *item = ui->itemlist->topLevelItem(i);
        const QString id = item->data(0, R + 13).toString();
        if (wanted.contains(id) && !listed.contains(id))
            listed.insert(id, item);
    }
    if (listed.isEmpty())
        return;
    const AdRowsById found = selectAdRows(m_db, listed.keys());
    const AdListFiller filler(m_db, m_viewStyle, m_accountNames, m_currentFolder, m_currentFolderGroup);
    QStringList refreshed;
    for (auto it = found.first.cbegin(); it != found.first.cend(); ++it) {
        AdListItem *row = listed.value(it.key());
        if (!row)
            continue;
        filler.UpdateListItem(row, found.rows.at(it.value()));
        filler.UpdateItemWithOtherData(row, found.rows, it.value());
        refreshed << it.key();
    }
    judgeSearchHits(refreshed);
}

void MainWindow::removeAdRows(const QStringList &ids)
{
    if (!ids.isEmpty())
        ListRows::removeWhere(ui->itemlist, R + 13, QSet<QString>(ids.cbegin(), ids.cend()));
}

void MainWindow::showTrayMessage(const QString &givenTitle, const QString &givenText, int msecs)
{
    // Workers' notices may quote a peer: no secret the program knows shows on the desktop.
    const QString title = SecretValues::mask(givenTitle);
    const QString text = SecretValues::mask(givenText);
    emit trayMessage(title, text);
    // A desktop without a tray would swallow the message: the feed keeps it in view, unless
    // it lists the worker's entry the message repeats.
    if (m_trayIcon && QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information, msecs);
    else if (m_db && !feedListsEntry(title, text))
        addHistoryEntry(QStringLiteral("info"), title, text, QString(), false);
    else if (!m_db)
        updateStatusBar(title + QStringLiteral(": ") + text, 0, 0);
}

QList<SelectedAd> MainWindow::selectedAds() const
{
    QList<SelectedAd> ads;
    for (const AdListItem *row : ui->itemlist->selectedItems()) {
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
        OutboxQueue queue(host.context());
        if (OutboxQueue::branchFor(m_currentFolder, m_currentFolderGroup) == OutboxQueue::Branch::Again)
            leaveHeldUnlessConfirmed(queue, ids);
        queue.queue(ids, m_currentFolder, m_currentFolderGroup);
    }
    emit DoListNow(true);
}

void MainWindow::leaveHeldUnlessConfirmed(const OutboxQueue &queue, QStringList &ids)
{
    // An outbox that cannot be read may hold such ads as well: all of them are asked for.
    const std::optional<QStringList> held = queue.heldUnknown(ids);
    const QStringList asked = held ? *held : ids;
    if (asked.isEmpty())
        return;
    if (Statics::showQuestionDialog(
            this, tr("Erneut probieren"),
            countText(asked.size(),
                      tr("Bei %1 gewählten Anzeige blieb die Antwort des Marktplatzes auf das Inserieren aus: Die "
                         "Anzeige kann also schon online sein und stünde, erneut gesendet, womöglich zweimal online. "
                         "Bitte prüfe das zuerst im Konto des Marktplatzes.\n\nTrotzdem erneut senden?"),
                      tr("Bei %1 der gewählten Anzeigen blieb die Antwort des Marktplatzes auf das Inserieren aus: Die "
                         "Anzeigen können also schon online sein und stünden, erneut gesendet, womöglich zweimal online. "
                         "Bitte prüfe das zuerst im Konto des Marktplatzes.\n\nTrotzdem erneut senden?"))))
        return;
    for (const QString &id : asked)
        ids.removeAll(id);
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
                                           "wurden. Diese gehen beim Beenden verloren. Möchtest Du das wirklich?")))
        return;

    AdActionContext readOnly;
    readOnly.db = m_db;
    const AdEnder::Survey survey = AdEnder(readOnly).survey(ads);
    // Offered on a part of the postings, the dialog would end less than the seller chose.
    if (!survey.unread.isEmpty()) {
        reportUnread(tr("Die Anzeigen konnten nicht gelesen werden, das Beenden wurde nicht begonnen"), survey.unread);
        return;
    }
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

namespace {

DeletedRow deletedRow(const AdListItem *row)
{
    DeletedRow ad;
    ad.id = row->data(0, R + 13).toString();
    ad.picture = row->data(0, Qt::DecorationRole).toString();
    ad.itemId = row->data(0, R + 7).toString();
    ad.folder = row->data(0, R + 9).toInt();
    ad.unread = row->data(0, R + 18).toInt() == 1;
    ad.folderOld = row->data(0, R + 19).toInt();
    ad.externalId = row->data(0, R + 41).toString();
    ad.folderActive = row->data(0, R + 44).toInt();
    return ad;
}

} // namespace

void MainWindow::on_actionL_schen_triggered()
{
    if (adActionRunning || (adListLocked() && !conversationsShown()))
        return;
    // The conversations panel archives its selection, without a question.
    if (conversationsShown()) {
        m_conversations->on_actionArchivieren_triggered();
        return;
    }
    const QList<AdListItem *> selected = ui->itemlist->selectedItems();
    if (selected.isEmpty())
        return;
    if (!AdDeleter::isAgentFolder(m_currentFolder, m_currentFolderGroup)) {
        QString title = tr("Löschen bestätigen");
        QString text = tr("Sollen die ausgewählten Anzeigen wirklich endgültig gelöscht werden?");
        if (m_currentFolder == -3) {
            title = tr("Planung löschen bestätigen");
            text = tr("Die Anzeigen werden wieder zurück in die ursprünglichen Ordner geschoben und die Planung "
                      "gelöscht. Soll ich das machen?");
        } else if (m_currentFolder == -2) {
            title = tr("Inserieren abbrechen");
            text = tr("Die Anzeigen werden wieder zurück in die ursprünglichen Ordner geschoben und nicht inseriert. "
                      "Soll ich das machen?");
        }
        if (!Statics::showQuestionDialog(this, title, text))
            return;
    }
    QList<DeletedRow> rows;
    for (const AdListItem *row : selected)
        rows << deletedRow(row);
    removeAdsInBackground(rows);
}

void MainWindow::on_actionAuswahl_l_schen_und_neu_einlesen_triggered()
{
    if (conversationsShown() && !adActionRunning) {
        QListWidget *list = m_conversations->GetItemWidget();
        const QList<QListWidgetItem *> selected = list->selectedItems();
        if (selected.isEmpty()
            || !Statics::showQuestionDialog(this, ui->actionAuswahl_l_schen_und_neu_einlesen->text(),
                                            tr("Die Nachrichten werden aus der Datenbank entfernt und ggf. beim nächsten "
                                               "Abgleich neu eingelesen. Diese Aktion kann nicht rückgängig gemacht werden, "
                                               "fortfahren?")))
            return;
        const int first = list->row(selected.first());
        const bool started = m_db->beginWork();
        bool ok = true;
        for (const QListWidgetItem *item : selected) {
            ok = m_db->executeSQL(QStringLiteral("DELETE FROM conversationsx WHERE id=?"),
                                  {Dbfunc::idValue(item->data(R + 6).toString())});
            if (!ok)
                break;
        }
        // The list loses the rows only once the database did.
        if (!m_db->endWork(started, ok)) {
            Statics::showMessage(this, shownError(Dbfunc::failureCause(m_db->lastError)), 0);
            return;
        }
        qDeleteAll(selected);
        Statics::SelectNextAfterRemoveListView(list, first);
        emit DoMessagesNow(true);
        return;
    }
    if (conversationsShown() || adActionRunning)
        return;
    const QList<AdListItem *> selected = ui->itemlist->selectedItems();
    if (selected.isEmpty()
        || !Statics::showQuestionDialog(this, ui->actionAuswahl_l_schen_und_neu_einlesen->text(),
                                        tr("Die Anzeigen werden aus der Datenbank entfernt, aktive und reservierte "
                                           "Anzeigen werden beim nächsten Abgleich neu eingelesen. Diese Aktion kann "
                                           "nicht rückgängig gemacht werden, fortfahren?")))
        return;
    if (m_rowMenu)
        m_rowMenu->hide();
    QList<DeletedRow> rows;
    for (const AdListItem *row : selected)
        rows << deletedRow(row);
    const int counterFolder =
        m_currentFolder == -9 && m_currentActiveSubfolder != 0 ? m_currentActiveSubfolder : m_currentFolder;
    AdDeleter::Result result;
    {
        ActionHost host(this, true);
        result = AdDeleter(host.context()).removeFromDatabase(rows, m_currentFolder, counterFolder);
    }
    for (const QString &id : qAsConst(result.handled)) {
        copiedAds.removeAll(id);
        cutAds.removeAll(id);
    }
}

void MainWindow::on_actionKopieren_triggered()
{
    // A label's selected text is what the user means to copy.
    QWidget *focus = QApplication::focusWidget();
    if (focus && qstrcmp(focus->metaObject()->className(), "QLabel") == 0) {
        const QString text = static_cast<QLabel *>(focus)->selectedText();
        if (!text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
            return;
        }
    }
    const QStringList ids = selectedAdIds();
    if (AdDeleter::isAgentFolder(m_currentFolder, m_currentFolderGroup)) {
        const QStringList links = AdPages(m_db, pageHosts()).hitLinks(ids);
        if (links.isEmpty())
            return;
        QGuiApplication::clipboard()->setText(links.join(QLatin1Char('\n')), QClipboard::Clipboard);
        showTrayMessage(tr("Zwischenablage"),
                        links.size() == 1 ? tr("Der Links zur markierten Anzeige wurde in die Zwischenablage kopiert")
                                          : tr("Die Links der markierten Anzeigen wurden in die Zwischenablage "
                                               "kopiert"));
        return;
    }
    cutAds.clear();
    copiedAds = ids;
    UpdateButtons();
}

void MainWindow::on_actionAusschneiden_triggered()
{
    copiedAds.clear();
    cutAds = selectedAdIds();
    cutSourceFolder = m_currentFolder;
    UpdateButtons();
}

namespace {

// The list rows of these ads, in the order of `ids`; an ad not found gives none.
QList<AdListItem *> makeAdRows(Dbfunc *db, const AdListFiller &filler, const QStringList &ids)
{
    QList<AdListItem *> rows;
    const AdRowsById found = selectAdRows(db, ids);
    for (const QString &id : ids) {
        const int first = found.first.value(id, -1);
        if (first < 0)
            continue;
        auto *row = new AdListItem;
        filler.UpdateListItem(row, found.rows.at(first));
        filler.UpdateItemWithOtherData(row, found.rows, first);
        rows << row;
    }
    return rows;
}

// What an action running in a unit of work on another thread tells: the progress goes
// to the window as it comes, counters and messages once the unit stood.
class UnitRecorder : public FolderCounters, public ActionNotifier
{
public:
    explicit UnitRecorder(BackgroundUnit *unit) : m_unit(unit) {}
    void changeCount(int folder, int delta) override { counts[folder] += delta; }
    void activity(const QString &, const QString &, const QString &, const QString &) override {}
    void tray(const QString &, const QString &) override {}
    void message(const QString &text, int kind) override { messages << qMakePair(text, kind); }
    void progress(const QString &text, int maximum, int value) override { m_unit->reportStatus(text, maximum, value); }
    bool cancelRequested() override { return false; }

    QMap<int, int> counts;
    QList<QPair<QString, int>> messages;

private:
    BackgroundUnit *m_unit;
};

} // namespace

QList<AdListItem *> MainWindow::appendAdRows(const QStringList &ids)
{
    const AdListFiller filler(m_db, m_viewStyle, m_accountNames, m_currentFolder, m_currentFolderGroup);
    const QList<AdListItem *> rows = makeAdRows(m_db, filler, ids);
    showNewRows(rows);
    return rows;
}

void MainWindow::showNewRows(const QList<AdListItem *> &rows)
{
    QAbstractItemModel *model = ui->itemlist->model();
    emit model->layoutAboutToBeChanged();
    // All new rows join the list in one go.
    ui->itemlist->addTopLevelItems(rows);
    emit model->layoutChanged();
    ui->itemlist->selectItems(rows);
    if (!rows.isEmpty())
        ui->itemlist->scrollToItem(rows.last(), QAbstractItemView::PositionAtCenter);
    // The seller sees what the action made, whether or not the search holds it.
    QStringList ids;
    for (const AdListItem *row : rows)
        ids << row->data(0, R + 13).toString();
    judgeSearchHits(ids);
}

// The deletion runs as one unit of work on a connection and thread of its own, with the list
// locked meanwhile; rows and counters change in one go once it was committed, and the
// pictures go after that, off the window's thread as well.
void MainWindow::removeAdsInBackground(const QList<DeletedRow> &rows)
{
    BackgroundUnit *unit = adWork();
    struct Outcome
    {
        explicit Outcome(BackgroundUnit *unit) : recorder(unit) {}
        UnitRecorder recorder;
        AdDeleter::Result result;
    };
    const auto outcome = std::make_shared<Outcome>(unit);
    const int folder = m_currentFolder;
    const int kind = m_currentFolderGroup;
    const auto work = [outcome, rows, folder, kind](Dbfunc &db) {
        AdActionContext context;
        context.db = &db;
        context.counters = &outcome->recorder;
        context.notifier = &outcome->recorder;
        outcome->result = AdDeleter(context).removeInUnit(rows, folder, kind);
        return outcome->result.ok;
    };
    const auto done = [this, outcome](bool ok, const QString &error) {
        if (!ok) {
            Statics::showMessage(this, tr("Die Anzeigen konnten nicht gelöscht werden: %1").arg(shownError(error)), 2);
            UpdateButtons();
            return;
        }
        const AdDeleter::Result &result = outcome->result;
        {
            ActionHost host(this, true);
            AdDeleter(host.context()).finishRemoval(result);
        }
        for (const QString &id : result.handled) {
            copiedAds.removeAll(id);
            cutAds.removeAll(id);
        }
        UpdateButtons();
        ui->itemlist->setFocus(Qt::OtherFocusReason);
        removePicturesInBackground(result.pictures);
    };
    unit->start(work, done);
}

void MainWindow::removePicturesInBackground(const QStringList &pictures)
{
    if (pictures.isEmpty())
        return;
    // A unit of its own: the next change of ads need not wait for the files.
    auto *unit = new BackgroundUnit(QStringLiteral("AdPictures"), this);
    const auto work = [pictures](Dbfunc &db) {
        AdActionContext context;
        context.db = &db;
        AdDeleter(context).removePictures(pictures);
        return true;
    };
    unit->start(work, [unit](bool, const QString &) { unit->deleteLater(); });
}

// The copies are made in one unit of work on a connection of its own, and their list rows
// with them; the window changes when the unit stood.
void MainWindow::on_actionEinf_gen_triggered()
{
    const bool cut = copiedAds.isEmpty();
    const QStringList sources = cut ? cutAds : copiedAds;
    if (sources.isEmpty() || adActionRunning || adListLocked() || conversationsShown())
        return;
    ui->itemlist->clearSelection();
    BackgroundUnit *unit = adWork();
    struct Outcome
    {
        explicit Outcome(BackgroundUnit *unit) : recorder(unit) {}
        ~Outcome() { qDeleteAll(rows); }
        UnitRecorder recorder;
        QList<AdListItem *> rows; // until the list takes them
    };
    const auto outcome = std::make_shared<Outcome>(unit);
    const int folder = m_currentFolder;
    const QString viewStyle = m_viewStyle;
    const QMap<QString, QString> accountNames = m_accountNames;
    const int group = m_currentFolderGroup;
    const quint64 loads = m_listLoadCount;
    const auto work = [=](Dbfunc &db) {
        AdActionContext context;
        context.db = &db;
        context.counters = &outcome->recorder;
        context.notifier = &outcome->recorder;
        const AdCopier::Result result = AdCopier(context).paste(sources, cut, folder);
        if (!result.ok)
            return false;
        outcome->rows = makeAdRows(&db, AdListFiller(&db, viewStyle, accountNames, folder, group), result.newIds);
        return true;
    };
    const auto done = [this, outcome, sources, cut, loads](bool ok, const QString &error) {
        QList<QPair<QString, int>> messages = outcome->recorder.messages;
        if (!ok && messages.isEmpty())
            messages << qMakePair(tr("Die Anzeigen konnten nicht kopiert werden: %1").arg(shownError(error)), 2);
        if (ok) {
            if (cut) {
                removeAdRows(sources);
                cutAds.clear();
            }
            if (loads == m_listLoadCount) {
                const QList<AdListItem *> rows = std::exchange(outcome->rows, {});
                BlockItemList(true);
                showNewRows(rows);
                BlockItemList(false);
            } else {
                // The list was read anew meanwhile, maybe before the copies stood: once more.
                reloadData(QString());
            }
            for (auto it = outcome->recorder.counts.constBegin(); it != outcome->recorder.counts.constEnd(); ++it) {
                if (it.value() != 0 && m_folderModel)
                    m_folderModel->ChangeFolderCount(it.key(), it.value(), false, false);
            }
            on_itemlist_itemSelectionChanged();
        }
        for (const auto &message : qAsConst(messages))
            Statics::showMessage(this, message.first, message.second);
        UpdateButtons();
    };
    unit->start(work, done);
}

// The change runs as one unit of work on a connection and thread of its own, with the
// list locked meanwhile; the rows and counters change in one go once it was committed.
void MainWindow::on_actionSuchen_und_ersetzen_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty() || adActionRunning || adListLocked())
        return;
    auto *dialog = new SearchAndReplace(ids, this);
    const bool accepted = runWindowModal(dialog) == QDialog::Accepted;
    const SearchReplacer::Request request = dialog->request();
    dialog->deleteLater();
    if (!accepted)
        return;
    const int folder = m_currentFolder;
    struct Result
    {
        SearchReplacer::Outcome outcome;
        QStringList refreshed;    // changed, and still listed here
        QList<AdListItem *> rows; // their rows, made off the window's thread
        ~Result() { qDeleteAll(rows); }
    };
    const auto result = std::make_shared<Result>();
    const AdListState shown = listState();
    const QString viewStyle = m_viewStyle;
    const QMap<QString, QString> accounts = m_accountNames;
    BackgroundUnit *unit = adWork();
    const auto work = [ids, request, folder, shown, viewStyle, accounts, result, unit](Dbfunc &db) {
        SearchReplacer::Outcome &outcome = result->outcome;
        const bool ok = SearchReplacer(&db).run(ids, request, folder, &outcome, [unit](int done, int total) {
            unit->reportStatus(tr("Suchen und Ersetzen..."), total, done);
        });
        if (ok) {
            const QSet<QString> moved(outcome.moved.cbegin(), outcome.moved.cend());
            for (const QString &id : qAsConst(outcome.changed)) {
                if (!moved.contains(id))
                    result->refreshed << id;
            }
            // The rows are read and made here as well, so the window only takes them over.
            int total = 0;
            result->rows = AdListFiller(&db, viewStyle, accounts, shown.folderId, shown.folderGroup)
                               .makeRows(selectAdRows(&db, result->refreshed).rows, shown.isSoldStage(), total);
        }
        unit->reportStatus(ok ? changedText(outcome.changed.size(), ids.size())
                              : tr("Suchen und Ersetzen fehlgeschlagen"),
                           100, 100);
        return ok;
    };
    const auto done = [this, ids, result](bool ok, const QString &error) {
        if (!ok) {
            Statics::showMessage(this, tr("Die Anzeigen konnten nicht geändert werden: %1").arg(shownError(error)), 2);
            return;
        }
        const SearchReplacer::Outcome &outcome = result->outcome;
        {
            ActionHost host(this, false);
            host.removeAds(outcome.moved);
            QHash<QString, const AdListItem *> made;
            for (const AdListItem *row : qAsConst(result->rows))
                made.insert(row->data(0, R + 13).toString(), row);
            QStringList refreshed;
            for (AdListItem *row : rowsWithIds(QSet<QString>(result->refreshed.cbegin(), result->refreshed.cend()))) {
                if (const AdListItem *fresh = made.value(row->data(0, R + 13).toString())) {
                    row->takeValuesOf(*fresh);
                    refreshed << fresh->data(0, R + 13).toString();
                }
            }
            judgeSearchHits(refreshed);
            for (auto it = outcome.counts.constBegin(); it != outcome.counts.constEnd(); ++it)
                host.changeCount(it.key(), it.value());
        }
        const QString count = changedText(outcome.changed.size(), ids.size());
        if (outcome.moved.isEmpty())
            showTrayMessage(tr("Suchen und Ersetzen"), count);
        else
            showTrayMessage(tr("Anzeigenupdate"),
                            count + QStringLiteral(". ")
                                + tr("Die geänderten Anzeigen wurden zur Aktualisierung in den Ausgang verschoben"));
    };
    unit->start(work, done);
}

AdPages::Hosts MainWindow::pageHosts()
{
    AdPages::Hosts hosts;
    // Only pages opened in the browser: unread, they open on the marketplace's public address.
    const DbRead<QString> host = marketplaceWebHost();
    if (!host.ok())
        qWarning().noquote() << "Marketplace address could not be read, the public one is used:" << host.error();
    hosts.ebayKl = host.ok() ? host.value() : QString::fromLatin1(MarketplaceHosts::EbayKlHome);
    return hosts;
}

void MainWindow::on_actionIm_Browser_anzeigen_triggered()
{
    bool refused = false;
    const QStringList pages =
        AdPages(m_db, pageHosts()).pages(selectedAdIds(), m_currentFolder, m_currentFolderGroup, &refused);
    QStringList links;
    for (const QString &page : pages) {
        // Stored addresses open only as web pages.
        const QString scheme = QUrl(page).scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            links << page;
    }
    if (links.size() > kPagesWithoutAsking
        && !Statics::showQuestionDialog(this, tr("Im Browser anzeigen"),
                                        tr("Es werden %1 Seiten im Browser geöffnet. Fortfahren?").arg(links.size())))
        return;
    const QString browser = Statics::getBrowserPath(m_db);
    for (const QString &link : qAsConst(links))
        Statics::openUrl(link, browser);
    if (refused)
        Statics::showMessage(this, tr("Kann ich leider nicht im Browser öffnen"), 1);
}

void MainWindow::settleEditedAds(const QStringList &ids)
{
    const int counterFolder =
        m_currentFolder == -9 && m_currentActiveSubfolder != 0 ? m_currentActiveSubfolder : m_currentFolder;
    {
        ActionHost host(this, false);
        EditedAds(host.context()).settle(ids, m_currentFolder, counterFolder);
    }
    updateBar();
    emit DoListNow(true);
}

void MainWindow::templatesOf(const QStringList &ids, int target, bool shown)
{
    if (shown)
        ui->itemlist->clearSelection();
    AdCopier::Result result;
    {
        ActionHost host(this, false);
        result = AdCopier(host.context()).templates(ids, target);
        if (shown) {
            const QList<AdListItem *> rows = appendAdRows(result.newIds);
            if (!rows.isEmpty())
                ui->itemlist->scrollToItem(rows.first(), QAbstractItemView::PositionAtCenter);
        }
    }
    if (!shown && result.ok)
        showTrayMessage(tr("Neue Vorlagen"),
                        countText(result.newIds.size(), tr("Es wurde %1 neue Vorlage aus den gewählten Anzeigen erstellt"),
                                  tr("Es wurden %1 neue Vorlagen aus den gewählten Anzeigen erstellt")));
}

void MainWindow::on_actionStartzeit_planen_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty() || adActionRunning)
        return;
    auto *dialog = new StartTimePlanning(ids, this);
    const bool accepted = runWindowModal(dialog) == QDialog::Accepted;
    const QDateTime start = dialog->start();
    const int minutes = dialog->minutes();
    dialog->deleteLater();
    if (!accepted)
        return;
    ActionHost host(this, false);
    StartPlanner(host.context()).plan(ids, start, minutes);
}

void MainWindow::on_actionZusammenf_hren_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.size() < 2 || adActionRunning)
        return;
    bool missing = false;
    const DbRead<QString> shared = AdMerger(m_db).conflict(ids, &missing);
    if (!shared.ok()) {
        reportUnread(tr("Die Anzeigen konnten nicht gelesen werden, sie wurden nicht zusammengeführt"), shared.error());
        return;
    }
    if (missing)
        return;
    if (!shared->isEmpty()) {
        Statics::showMessage(this, tr("Mehrere Anzeigen sind bereits einem %1 Konto zugeordnet").arg(*shared), 1);
        return;
    }
    auto *dialog = new MergeAds(ids, this, m_db);
    const bool accepted = runWindowModal(dialog) == QDialog::Accepted;
    const QString mainId = dialog->mainAdId;
    const QStringList merged = dialog->mergedAdIds;
    dialog->deleteLater();
    if (!accepted || merged.isEmpty())
        return;
    ActionHost host(this, false);
    removeAdRows(merged);
    refreshAdRow(mainId);
}

void MainWindow::resetPlatform(int target)
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty() || adActionRunning)
        return;
    const auto which = PlatformReset::Target(target);
    bool relist = false;
    if (m_currentFolder == -9 || m_currentFolder == -7) {
        AdActionContext readOnly;
        readOnly.db = m_db;
        const DbRead<bool> listed = PlatformReset(readOnly).anyStillListed(ids, which);
        // Unread, the ad may still run: nothing is reset, and the seller reads the real reason.
        if (!listed.ok()) {
            Statics::showMessage(this,
                                 tr("Die Anzeige wurde nicht zurückgesetzt, ihr Status konnte nicht gelesen werden: %1")
                                     .arg(shownError(Dbfunc::failureCause(listed.error()))),
                                 1);
            return;
        }
        if (listed.value()) {
            Statics::showMessage(this, tr("Die Anzeige kann nicht zurückgesetzt werden, da sie noch aktiv ist. Um die "
                                          "Anzeige neu zu inserieren, musst Du sie zuvor beenden"),
                                 1);
            return;
        }
        relist = Statics::showQuestionDialog(this, tr("Anzeige neu inserieren"),
                                             tr("Soll die Anzeige nach dem Zurücksetzen wieder aktiviert und neu "
                                                "inseriert werden?"));
    }
    bool ok = false;
    {
        ActionHost host(this, false);
        ok = PlatformReset(host.context()).reset(ids, which, relist);
    }
    if (ok && relist)
        on_actionHochladen_triggered();
}

void MainWindow::on_actioneBay_KleinanzeigenReset_triggered() { resetPlatform(int(PlatformReset::Target::EbayKl)); }

void MainWindow::on_actionmarkt_deReset_triggered() { resetPlatform(int(PlatformReset::Target::MarktDe)); }

void MainWindow::on_actionQuokaReset_triggered() { resetPlatform(int(PlatformReset::Target::Quoka)); }

void MainWindow::on_actionshpock_triggered() { resetPlatform(int(PlatformReset::Target::Shpock)); }

void MainWindow::on_actionwillhaben_triggered() { resetPlatform(int(PlatformReset::Target::Willhaben)); }
