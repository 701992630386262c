#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"
#include "ui_mainwindow.h"

#include "adlist/adlistfiller.h"
#include "adlist/adlistloader.h"
#include "adlist/adlistrefresh.h"
#include "adlist/listrows.h"
#include "adlist/foldermodel.h"
#include "adlist/itemdetaildelegate.h"
#include "adlist/itemlistdelegate.h"
#include "common/statics.h"
#include "conversations/conversations.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int R = Qt::UserRole;
// How long the counters a worker changes are gathered before the shown list is compared.
constexpr int kListFollowMs = 1000;

} // namespace

QString MainWindow::statementKey(const AdListStatement &statement)
{
    QStringList parts{statement.sql};
    for (const QVariant &value : statement.values)
        parts << value.toString();
    return parts.join(QLatin1Char('\x1f'));
}

void MainWindow::initItemList()
{
    // Unread, the list comes up compact for this run; nothing is stored until the seller picks a view.
    const OptionRead viewStyle = m_db->getOption(QStringLiteral("viewstyle"));
    if (!viewStyle.ok())
        reportUnread(tr("Die gewählte Listenansicht konnte nicht gelesen werden"), viewStyle.error());
    m_viewStyle = viewStyle.ok() ? viewStyle.valueOr(QStringLiteral("0")) : QStringLiteral("0");
    QHeaderView *header = ui->itemlist->header();
    if (m_viewStyle != QLatin1String("1")) {
        header->setSortIndicatorShown(false);
        ui->itemlist->setSortingEnabled(false);
        header->setSectionsClickable(true);
        header->setSectionResizeMode(QHeaderView::Fixed);
        connect(header, &QHeaderView::sectionClicked, this, &MainWindow::showHeaderContextMenu);
        ui->actionAnzeigen_kompakt_darstellen->setChecked(true);
        ui->actionAnzeigen_detaillert_darstellen->setChecked(false);
        auto *painter = new ItemListDelegate(ui->itemlist);
        // Queued: the row may leave the list, which must not happen inside the painter's own click.
        connect(painter, &ItemListDelegate::askReinsert, this, &MainWindow::askReinsert, Qt::QueuedConnection);
        ui->itemlist->setItemDelegate(painter);
        // Every compact row is as high as the next: the view need not ask each of a hundred
        // thousand rows for its height whenever a piece of the list arrives.
        ui->itemlist->setUniformRowHeights(true);
        // The hand cursor over the badges follows mouse moves.
        ui->itemlist->setMouseTracking(true);
        ui->itemlist->setHeaderLabels({tr("Anzeigenübersicht")});
    } else {
        ui->itemlist->setUniformRowHeights(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionsClickable(true);
        setHeaderLabels();
        ui->actionAnzeigen_kompakt_darstellen->setChecked(false);
        ui->actionAnzeigen_detaillert_darstellen->setChecked(true);
        ui->itemlist->setItemDelegate(new ItemDetailDelegate(ui->itemlist));
        connect(header, &QHeaderView::sectionClicked, this, &MainWindow::doSortItemList);
        const QVariant state =
            QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).value(QStringLiteral("itemlist/columns"));
        if (state.isValid())
            header->restoreState(state.toByteArray());
    }

    m_sortMenu = new QMenu(ui->itemlist);
    m_sortMenu->addActions({ui->actionNach_Startzeit_aufsteigend, ui->actionNach_Ende_aufsteigend,
                            ui->actionNach_Postleitzahl_aufsteigend, ui->actionNach_Preis_aufsteigend,
                            ui->actionNach_Besucher_aufsteigend, ui->actionNach_Beobachter_aufsteigend,
                            ui->actionNach_Titel_aufsteigend, ui->actionNach_Marker_aufsteigend,
                            ui->actionNach_Erstellt_aufsteigend, ui->actionNach_Nachrichten_aufsteigend,
                            ui->actionNach_Startzeitplanung_aufsteigend, ui->actionNach_Verkaufsdatum});
    m_sortMenu->addSeparator();
    m_sortMenu->addActions({ui->actionAufsteigend, ui->actionAbsteigend});

    ui->itemlist->setDragDropMode(QAbstractItemView::DragOnly);
    ui->itemlist->setDragEnabled(true);
    ui->itemlist->setAcceptDrops(false);
    ui->itemlist->setMouseTracking(true);
    ui->CommunityView->resetBaseColors();
    ui->itemlist->setContextMenuPolicy(Qt::CustomContextMenu);

    loadAccounts();
    // The account bar's build ends the start's reload block.
    rebuilding = false;

    m_rowMenu = new QMenu(ui->itemlist);
    m_rowMenu->addActions({ui->actionAnzeige_bearbeiten, ui->actionAls_Vorlage, ui->actionZusammenf_hren});
    m_rowMenu->addSeparator();
    m_rowMenu->addActions({ui->actionAusschneiden, ui->actionKopieren, ui->actionEinf_gen, ui->actionL_schen});
    m_rowMenu->addSeparator();
    m_rowMenu->addAction(ui->actionSuchen_und_ersetzen);
    m_rowMarkerMenu = m_rowMenu->addMenu(tr("Markierung"));
    m_rowMarkerMenu->addActions({ui->actionRot, ui->actionBlau, ui->actionGr_n, ui->actionLila, ui->actionGelb});
    m_rowMarkerMenu->addSeparator();
    m_rowMarkerMenu->addAction(ui->actionKeine_Markierung);
    m_rowMarkerMenu->addSeparator();
    m_rowMarkerMenu->addAction(ui->actionMarker_bearbeiten);
    m_rowMenu->addActions({ui->actionAls_gesehen_markieren, ui->actionAlles_markieren});
    m_rowMenu->addSeparator();
    m_rowMenu->addActions({ui->actionAnfrage_stellen, ui->actionDiesen_Anbieter_berwachen,
                           ui->actionAnzeige_auf_Aktualit_t_pr_fen, ui->actionKonversationen_zur_Anzeige,
                           ui->actionHochladen, ui->actionPausieren, ui->actionVerl_ngern, ui->actionBeenden,
                           ui->actionIm_Browser_anzeigen, ui->actionStartzeit_planen});
    m_rowMenu->addSeparator();
    m_rowMenu->addAction(ui->actionStatistik);
    ui->itemlist->addActions(m_rowMenu->actions());
    ui->itemlist->addActions(m_rowMarkerMenu->actions());
    for (QAction *action : m_rowMenu->actions())
        action->setShortcutVisibleInContextMenu(true);
    setIndividualMarkers();

    connect(ui->SearchBarWidgetEdit, &QLineEdit::returnPressed, this, &MainWindow::searchby_returnPressed);
    connect(ui->SearchBarWidgetDescBox, &QAbstractButton::clicked, this, &MainWindow::searchby_returnPressed);
    connect(ui->SearchBarWidgetEdit, &QLineEdit::textChanged, this, &MainWindow::searchby_textChanged);
}

void MainWindow::setHeaderLabels()
{
    QString unread;
    const QStringList labels = AdListFiller(m_db, m_viewStyle, m_accountNames, 0, 0).headerLabels(&unread);
    if (!unread.isEmpty())
        reportUnread(tr("Die Namen der Freifelder konnten nicht gelesen werden"), unread);
    // Titles already shown stay; a first list gets its columns, the unread names left empty.
    if (unread.isEmpty() || ui->itemlist->columnCount() < labels.size())
        ui->itemlist->setHeaderLabels(labels);
}

QString MainWindow::getFieldListForSelect() const
{
    return AdListQuery(m_db).getFieldListForSelect(m_viewStyle == QLatin1String("1"));
}

QString MainWindow::getSpecialFields()
{
    return AdListQuery::getSpecialFields();
}

AdListItem *MainWindow::IsItemWithIdHere(const QString &id) const
{
    for (int i = 0; i < ui->itemlist->topLevelItemCount(); ++i) {
        AdListItem *item = ui->itemlist->topLevelItem(i);
        if (item->data(0, R + 13).toString() == id)
            return item;
    }
    return nullptr;
}

void MainWindow::UpdateListItem(AdListItem *item, QMap<QString, QVariant> row)
{
    AdListFiller(m_db, m_viewStyle, m_accountNames, m_currentFolder, m_currentFolderGroup).UpdateListItem(item, row);
}

void MainWindow::UpdateItemWithOtherData(AdListItem *item, const QList<QMap<QString, QVariant>> &rows,
                                         int index)
{
    AdListFiller(m_db, m_viewStyle, m_accountNames, m_currentFolder, m_currentFolderGroup)
        .UpdateItemWithOtherData(item, rows, index);
}

void MainWindow::BlockItemList(bool block)
{
    ui->itemlist->setUpdatesEnabled(!block);
    ui->itemlist->blockSignals(block);
}

QString MainWindow::GetSearchByText() const
{
    return ui->SearchBarWidgetEdit->text();
}

bool MainWindow::GetSearchByInText() const
{
    return ui->SearchBarWidgetDescBox->isChecked();
}

// The filter button, the reset button and the account buttons, in bar order.
QList<QAbstractButton *> MainWindow::accountBarButtons() const
{
    QList<QAbstractButton *> buttons;
    QLayout *bar = ui->widget_3->layout();
    for (int i = 0; bar && i < bar->count(); ++i) {
        auto *button = qobject_cast<QAbstractButton *>(bar->itemAt(i)->widget());
        if (!button || button == ui->showUnread || button == ui->showMarkOrQuestion || button == ui->OnlyAvail
            || button == ui->OnlyNotAvail)
            continue;
        buttons << button;
    }
    return buttons;
}

QAbstractButton *MainWindow::filterButton() const
{
    for (QAbstractButton *button : accountBarButtons()) {
        if (!button->property("accountid").isValid())
            return button;
    }
    return nullptr;
}

AdListState MainWindow::listState() const
{
    AdListState state;
    state.folderId = m_currentFolder;
    state.folderGroup = m_currentFolderGroup;
    state.activeSubfolder = m_currentActiveSubfolder;
    if (m_folderModel)
        m_folderModel->fillListState(state);
    state.folderExternalId = m_currentFolderExternalId;
    for (QAbstractButton *button : accountBarButtons()) {
        const int account = button->property("accountid").toInt();
        if (account > 0 && button->isChecked())
            state.checkedAccountIds << account;
    }
    state.filterCode = m_filterCode;
    const QAbstractButton *filter = filterButton();
    state.ownMarkerId = filter && filter->property("markerid").isValid() ? filter->property("markerid").toInt()
                                                                          : m_ownMarkerId;
    state.showUnread = ui->showUnread->isChecked();
    state.showMarkOrQuestion = ui->showMarkOrQuestion->isChecked();
    state.onlyAvail = ui->OnlyAvail->isChecked();
    state.onlyNotAvail = ui->OnlyNotAvail->isChecked();
    state.searchText = GetSearchByText();
    state.searchInText = GetSearchByInText();
    state.parentAds = parentAds;
    state.limit = ui->Limitor->currentData().toInt();
    state.detailView = m_viewStyle == QLatin1String("1");
    return state;
}

DbRead<AdListStatement> MainWindow::reloadStatement()
{
    DbRead<AdListStatement> statement = AdListQuery(m_db).build(listState());
    if (!statement.ok())
        return statement;
    parentAds.clear();
    m_currentFolder = statement->folderId;
    setSort(statement->sortCode, false);
    return statement;
}

void MainWindow::reloadData(const QString &staticQuery)
{
    if (!staticQuery.isEmpty()) {
        AdListStatement statement;
        statement.sql = staticQuery;
        statement.folderId = m_currentFolder;
        loadList(statement);
        return;
    }
    const DbRead<AdListStatement> statement = reloadStatement();
    // The rows shown stay: an empty list or another folder's would pass for what is stored.
    if (!statement.ok()) {
        reportUnread(tr("Die Anzeigenliste konnte nicht neu gelesen werden, sie zeigt den bisherigen Stand"),
                     statement.error());
        return;
    }
    loadList(statement.value());
}

bool MainWindow::listLoading() const
{
    return m_listLoader && m_listLoader->isRunning();
}

// The rows are read on a thread of their own and come in pieces (listRowsRead); a newer
// load makes the pieces of this one void.
void MainWindow::loadList(const AdListStatement &statement)
{
    m_listPriceTotal = 0;
    m_selectionPriceTotal = 0;
    const AdListState state = listState();
    if (!m_listLoader) {
        m_listLoader = new AdListLoader(this);
        connect(m_listLoader, &AdListLoader::restarted, this,
                [this] { listRowsChangedByLoad([this] { ui->itemlist->clear(); }); });
        // Rows that reports listed went with the others: the read brings them, or its end does.
        connect(m_listLoader, &AdListLoader::restarted, this, [this] { m_rowsFromReports.clear(); });
        connect(m_listLoader, &AdListLoader::rowsRead, this, &MainWindow::listRowsRead);
        connect(m_listLoader, &AdListLoader::finished, this, &MainWindow::listReadEnded);
    }
    m_listLoader->cancel();
    ++m_listLoadCount;
    // The load's total replaces what the list held.
    listRowsChangedByLoad([this] { ui->itemlist->clear(); });
    // The folder's count tells about how many rows come (a search or a filter brings fewer); a user
    // folder of "Aktiv" counts its own ads, "Aktiv" those outside its user folders.
    if (const FolderNode *folder = m_folderModel ? m_folderModel->findFolderWithId(state.shownFolderId()) : nullptr)
        ui->itemlist->expectRows(folder->count);
    m_listTotalStale = false;
    // The rows now read are summed in the price this folder counts, as they join.
    ui->itemlist->adModel()->setPriceRole(priceRole(shownSoldStage()));

    const bool agentView = state.isAgentView();
    for (QWidget *box : {static_cast<QWidget *>(ui->showUnread), static_cast<QWidget *>(ui->showMarkOrQuestion),
                         static_cast<QWidget *>(ui->OnlyAvail), static_cast<QWidget *>(ui->OnlyNotAvail)})
        box->setVisible(agentView);
    ui->Limitor->setVisible(agentView && m_db->isMysql);
    const QList<QAbstractButton *> buttons = accountBarButtons();
    for (QAbstractButton *button : buttons)
        button->setVisible(!agentView);

    m_lastListQuery = statementKey(statement);
    m_shownStatement = statement;
    // This read begins after every pass that ended so far.
    m_refreshAfterLoad = false;
    if (m_listRefresh)
        m_listRefresh->cancel();
    m_reportedDuringLoad.clear();
    m_rowsFromReports.clear();
    m_listSearchText = GetSearchByText();
    m_listedOutsideSearch.clear();
    ui->itemlist->setAnimated(false);
    ui->itemlist->setDragDropMode(QAbstractItemView::DragOnly);
    ui->itemlist->setDragEnabled(true);
    ui->itemlist->setAcceptDrops(false);
    // The banner of the rows gone would name a search or a count the list no longer shows.
    updateFilterBanner();
    ui->widget_3->setVisible(buttons.size() > 1 || agentView);

    m_listLoader->start(listRequest(statement));
    UpdateButtons();
}

AdListLoader::Request MainWindow::listRequest(const AdListStatement &statement) const
{
    AdListLoader::Request request;
    request.statement = statement;
    request.viewStyle = m_viewStyle;
    request.accountNames = m_accountNames;
    request.folderId = m_currentFolder;
    request.folderGroup = m_currentFolderGroup;
    request.soldStage = listState().isSoldStage();
    return request;
}

bool MainWindow::listRefreshing() const
{
    return m_listRefresh && m_listRefresh->isRunning();
}

// A worker's pass may have moved ads into or out of the shown list without reporting each (an
// article read again and filed elsewhere, a stock action, a marketplace's new state): the list
// is compared with what its statement holds now. A list still being read is compared once it
// is complete, as its read may have begun before the pass's last rows stood.
void MainWindow::workerPassEnded()
{
    compareShownList();
}

void MainWindow::workerCountChanged()
{
    if (!m_listFollow) {
        m_listFollow = new QTimer(this);
        m_listFollow->setSingleShot(true);
        m_listFollow->setInterval(kListFollowMs);
        connect(m_listFollow, &QTimer::timeout, this, &MainWindow::followWorkerCounts);
    }
    // Not started again by every counter: a pass that keeps reporting is followed all the same.
    if (!m_listFollow->isActive())
        m_listFollow->start();
}

void MainWindow::followWorkerCounts()
{
    // A comparison still running may have read the ids before the last change: it is waited for.
    if (listRefreshing()) {
        m_listFollow->start();
        return;
    }
    compareShownList();
}

void MainWindow::compareShownList()
{
    if (listLoading()) {
        m_refreshAfterLoad = true;
        return;
    }
    refreshShownList();
}

void MainWindow::refreshShownList()
{
    m_refreshAfterLoad = false;
    if (m_shownStatement.sql.isEmpty())
        return;
    if (!m_listRefresh) {
        m_listRefresh = new AdListRefresh(ui->itemlist, this);
        connect(m_listRefresh, &AdListRefresh::reread, this, &MainWindow::listReread);
    }
    m_listRefresh->start(listRequest(m_shownStatement));
}

// The rows read anew take the place of the list's in one go. A listed ad keeps its row (with the
// new values), so the selection, the current row and whoever holds the row keep it; the view
// stays where it was. Rows that came, went or changed while they were read follow the database
// once more.
void MainWindow::listReread(const QList<AdListItem *> &rows, const QStringList &changed)
{
    ListRows::replaceAll(ui->itemlist, R + 13, rows);
    m_listedOutsideSearch.clear();
    settleAds(changed, true);
    UpdateButtons();
}

void MainWindow::listRowsRead(const QList<AdListItem *> &read)
{
    QList<AdListItem *> rows = read;
    if (!m_rowsFromReports.isEmpty()) {
        // A report listed these ads while they were read: its row stays, as the newer one.
        rows.clear();
        for (AdListItem *row : read) {
            if (m_rowsFromReports.remove(row->data(0, R + 13).toString()))
                delete row;
            else
                rows << row;
        }
    }
    const bool first = ui->itemlist->topLevelItemCount() == 0;
    listRowsChangedByLoad([&] { ui->itemlist->addTopLevelItems(rows); });
    if (!first || rows.isEmpty())
        return;
    ui->itemlist->setCurrentItem(ui->itemlist->topLevelItem(0));
    // The list takes the focus the folder tree had for the click, not what the user moved it to since.
    QWidget *focus = QApplication::focusWidget();
    if (!focus || focus == ui->treeView || focus == ui->itemlist)
        ui->itemlist->setFocus();
}

void MainWindow::listRowsChangedByLoad(const std::function<void()> &change)
{
    m_loadChangesRows = true;
    change();
    m_loadChangesRows = false;
}

void MainWindow::listReadEnded(bool ok, const QString &error, int priceTotal)
{
    m_listPriceTotal = priceTotal;
    // Rows changed otherwise meanwhile (an edit, say), or a read cut short: the rows listed are counted.
    if (m_listTotalStale || !ok)
        listTotalOutdated();
    settleReportedAds();
    if (m_refreshAfterLoad)
        refreshShownList();
    if (!ok && error.contains(QLatin1String("malformed"))) {
        // On the local file this stops all writing and is told, with the restore offer, once.
        if (m_db->isMysql)
            reportDamagedDatabase();
        else
            DatabaseDamage::report(error);
    } else if (!ok) {
        // The rows read so far stay; the list is not taken for the whole folder.
        reportUnread(tr("Die Anzeigenliste konnte nicht vollständig gelesen werden"), error);
    }
    UpdateButtons();
    updateFilterBanner();
    emit listLoaded();
}

// The banner names the search the list was read with and counts the rows it holds now that
// the search holds: rows that came, went or changed since (a paste, a new or edited ad, a
// deletion, a move, a worker's report) count as they stand, and a row the seller listed or
// changed outside the search stays listed without counting as a hit.
void MainWindow::updateFilterBanner()
{
    // While the conversations are shown, the banner stays hidden.
    if (conversationsShown())
        return;
    if (m_listSearchText.isEmpty()) {
        ui->FilterWidget->hide();
        return;
    }
    ui->FilterWidgetText->setText(tr("Die Ansicht wurde nach „%1“ gefiltert und ergab %2 Treffer")
                                      .arg(m_listSearchText.trimmed())
                                      .arg(searchHitCount()));
    ui->FilterWidget->show();
}

int MainWindow::searchHitCount()
{
    if (!m_listedOutsideSearch.isEmpty())
        m_listedOutsideSearch.intersect(ListRows::keysOf(ui->itemlist, R + 13));
    return ui->itemlist->topLevelItemCount() - m_listedOutsideSearch.size();
}

void MainWindow::judgeSearchHits(const QStringList &ids)
{
    // Without a search the list shows what its folder holds; the banner counts nothing.
    if (m_listSearchText.isEmpty() || ids.isEmpty())
        return;
    QSet<QString> shown;
    if (shownAmong(ids, shown)) {
        for (const QString &id : ids) {
            if (!shown.contains(id))
                m_listedOutsideSearch.insert(id);
        }
    } else {
        // Unasked, the rows claim no hit.
        m_listedOutsideSearch.unite(QSet<QString>(ids.cbegin(), ids.cend()));
    }
    listTotalOutdated();
}

void MainWindow::reportDamagedDatabase()
{
    m_damageTold = true;
    Statics::showMessage(this,
                         tr("Die Datenbank ist defekt. Ich öffne das Datenverzeichnis %1. Klicke dort die Datei %2 "
                            "mit der rechten Maustaste an, wähle „Komprimieren“ und als Format ZIP. Schicke "
                            "die ZIP-Datei als Anhang an %3, wir versuchen sie zu reparieren.")
                             .arg(QDir::toNativeSeparators(m_db->getCurrentDataDir()), Dbfunc::getDatabaseName(),
                                  QStringLiteral("support@adverdo.de")),
                         2);
    on_actionDatenverzeichnis_ffnen_triggered();
}

// ---- sorting and views ----

namespace {

struct SortAction
{
    int odd;
    QAction *action;
};

} // namespace

void MainWindow::setSort(int code, bool store)
{
    m_sortCode = code;
    if (m_viewStyle == QLatin1String("0")) {
        const SortAction actions[] = {
            {1, ui->actionNach_Startzeit_aufsteigend},   {3, ui->actionNach_Ende_aufsteigend},
            {5, ui->actionNach_Postleitzahl_aufsteigend}, {7, ui->actionNach_Preis_aufsteigend},
            {9, ui->actionNach_Besucher_aufsteigend},    {11, ui->actionNach_Beobachter_aufsteigend},
            {13, ui->actionNach_Titel_aufsteigend},      {15, ui->actionNach_Marker_aufsteigend},
            {17, ui->actionNach_Erstellt_aufsteigend},   {19, ui->actionNach_Nachrichten_aufsteigend},
            {21, ui->actionNach_Startzeitplanung_aufsteigend}, {41, ui->actionNach_Verkaufsdatum},
        };
        const bool menuKey = (code >= 1 && code <= 22) || code == 41 || code == 42;
        const bool descending = menuKey && code % 2 == 1;
        ui->actionAufsteigend->setChecked(menuKey && !descending);
        ui->actionAbsteigend->setChecked(descending);
        const int odd = code % 2 == 1 ? code : code - 1;
        QAction *chosen = nullptr;
        for (const SortAction &entry : actions) {
            entry.action->setChecked(menuKey && entry.odd == odd);
            if (menuKey && entry.odd == odd)
                chosen = entry.action;
        }
        if (chosen)
            ui->itemlist->setMenuSortText(tr("Sortiert nach %1 %2")
                                              .arg(chosen->text(), descending ? tr("absteigend") : tr("aufsteigend")));
    }
    if (store)
        storeWindowOption(AdListQuery::sortOptionName(m_currentFolder, m_currentFolderGroup), QString::number(code));
}

void MainWindow::reloadUnlessBlocked()
{
    if (!rebuilding)
        reloadData(QString());
}

void MainWindow::sortByKey(int oddCode)
{
    setSort(ui->actionAufsteigend->isChecked() ? oddCode + 1 : oddCode, true);
    reloadUnlessBlocked();
}

void MainWindow::doSortItemList(int column)
{
    const int code = AdListQuery::headerClickCode(m_sortCode, column);
    if (code == 0)
        return;
    setSort(code, true);
    reloadUnlessBlocked();
}

void MainWindow::showHeaderContextMenu(int)
{
    m_sortMenu->exec(ui->itemlist->mapToGlobal(QPoint(0, ui->itemlist->header()->height())));
}

void MainWindow::on_actionNach_Startzeit_aufsteigend_triggered() { sortByKey(1); }
void MainWindow::on_actionNach_Ende_aufsteigend_triggered() { sortByKey(3); }
void MainWindow::on_actionNach_Postleitzahl_aufsteigend_triggered() { sortByKey(5); }
void MainWindow::on_actionNach_Preis_aufsteigend_triggered() { sortByKey(7); }
void MainWindow::on_actionNach_Besucher_aufsteigend_triggered() { sortByKey(9); }
void MainWindow::on_actionNach_Beobachter_aufsteigend_triggered() { sortByKey(11); }
void MainWindow::on_actionNach_Titel_aufsteigend_triggered() { sortByKey(13); }
void MainWindow::on_actionNach_Marker_aufsteigend_triggered() { sortByKey(15); }
void MainWindow::on_actionNach_Erstellt_aufsteigend_triggered() { sortByKey(17); }
void MainWindow::on_actionNach_Nachrichten_aufsteigend_triggered() { sortByKey(19); }
void MainWindow::on_actionNach_Startzeitplanung_aufsteigend_triggered() { sortByKey(21); }
void MainWindow::on_actionNach_Verkaufsdatum_triggered() { sortByKey(41); }

void MainWindow::on_actionAufsteigend_triggered()
{
    m_sortCode = AdListQuery::ascendingCode(m_sortCode);
    ui->actionAbsteigend->setChecked(false);
    ui->actionAufsteigend->setChecked(true);
    setSort(m_sortCode, true);
    reloadUnlessBlocked();
}

void MainWindow::on_actionAbsteigend_triggered()
{
    m_sortCode = AdListQuery::descendingCode(m_sortCode);
    ui->actionAbsteigend->setChecked(true);
    ui->actionAufsteigend->setChecked(false);
    setSort(m_sortCode, true);
    reloadUnlessBlocked();
}

void MainWindow::on_actionAnzeigen_kompakt_darstellen_triggered()
{
    storeWindowOption(QStringLiteral("viewstyle"), QStringLiteral("0"));
    ui->actionAnzeigen_kompakt_darstellen->setChecked(true);
    ui->actionAnzeigen_detaillert_darstellen->setChecked(false);
    Statics::showMessage(this, tr("Für die Änderung der Darstellung muss das Programm neu gestartet werden"), 0);
}

void MainWindow::on_actionAnzeigen_detaillert_darstellen_triggered()
{
    storeWindowOption(QStringLiteral("viewstyle"), QStringLiteral("1"));
    ui->actionAnzeigen_kompakt_darstellen->setChecked(false);
    ui->actionAnzeigen_detaillert_darstellen->setChecked(true);
    Statics::showMessage(this, tr("Für die Änderung der Darstellung muss das Programm neu gestartet werden"), 0);
}

// ---- filters ----

void MainWindow::chooseFilter(int code, const QString &text)
{
    if (QAbstractButton *button = filterButton()) {
        button->setText(text);
        button->show();
    }
    m_filterCode = code;
    setFilterResetActive();
    reloadData(QString());
}

void MainWindow::setFilterResetActive()
{
    QAbstractButton *reset = nullptr;
    for (QAbstractButton *button : accountBarButtons()) {
        if (button->property("accountid").toInt() == 0)
            reset = button;
    }
    if (reset)
        reset->setEnabled(true);
}

void MainWindow::on_actionFilterRot_triggered() { chooseFilter(1, tr("Rot")); }
void MainWindow::on_actionFilterBlau_triggered() { chooseFilter(2, tr("Blau")); }
void MainWindow::on_actionFilterGr_n_triggered() { chooseFilter(3, tr("Grün")); }
void MainWindow::on_actionFilterLila_triggered() { chooseFilter(4, tr("Lila")); }
void MainWindow::on_actionFilterGelb_triggered() { chooseFilter(5, tr("Gelb")); }
void MainWindow::on_actionMit_Nachrichten_triggered() { chooseFilter(-2, tr("Mit Nachrichten")); }
void MainWindow::on_actionMit_Beobachter_triggered() { chooseFilter(-3, tr("Mit Beobachter")); }
void MainWindow::on_actionFilterNoch_nicht_online_triggered()
{
    chooseFilter(-4, ui->actionFilterNoch_nicht_online->text());
}
void MainWindow::on_actionFilterBereits_online_triggered() { chooseFilter(-5, ui->actionFilterBereits_online->text()); }
void MainWindow::on_actionBestand_0_triggered() { chooseFilter(-6, ui->actionBestand_0->text()); }
void MainWindow::on_actionBestand_1_triggered() { chooseFilter(-7, ui->actionBestand_1->text()); }
void MainWindow::on_actionOhne_Markierung_triggered() { chooseFilter(-8, ui->actionOhne_Markierung->text()); }
void MainWindow::on_actionAnzeigen_mit_Sonderoptionen_triggered()
{
    chooseFilter(-9, tr("Anzeigen mit Sonderoptionen"));
}
void MainWindow::on_actionInaktive_Plattformen_triggered() { chooseFilter(-10, tr("Inaktive Plattformen")); }
void MainWindow::on_actionM_gliche_Dubletten_triggered() { chooseFilter(-11, ui->actionM_gliche_Dubletten->text()); }
void MainWindow::on_actionOhne_Verbindung_triggered() { chooseFilter(-12, ui->actionOhne_Verbindung->text()); }
void MainWindow::on_actionBestand_0_nicht_online_triggered()
{
    chooseFilter(-13, ui->actionBestand_0_nicht_online->text());
}

void MainWindow::on_actionFilterOwn_triggered()
{
    auto *entry = qobject_cast<QAction *>(sender());
    if (!entry)
        return;
    m_ownMarkerId = entry->property("id").toInt();
    if (QAbstractButton *button = filterButton())
        button->setProperty("markerid", QString::number(m_ownMarkerId));
    chooseFilter(99999, entry->text());
}

// ---- search box and the agent view's check boxes ----

void MainWindow::searchby_returnPressed()
{
    reloadData(QString());
    ui->SearchBarWidgetEdit->setFocus();
}

void MainWindow::searchby_textChanged(const QString &text)
{
    if (!text.isEmpty() || m_clearingSearch)
        return;
    reloadData(QString());
    ui->SearchBarWidgetEdit->setFocus();
}

void MainWindow::on_showUnread_toggled(bool)
{
    reloadData(QString());
}

void MainWindow::on_showMarkOrQuestion_clicked()
{
    reloadData(QString());
}

void MainWindow::on_OnlyAvail_clicked(bool)
{
    if (rebuilding)
        return;
    rebuilding = true;
    ui->OnlyNotAvail->setChecked(false);
    rebuilding = false;
    reloadData(QString());
}

void MainWindow::on_OnlyNotAvail_stateChanged(int)
{
    if (rebuilding)
        return;
    rebuilding = true;
    ui->OnlyAvail->setChecked(false);
    rebuilding = false;
    reloadData(QString());
}

void MainWindow::on_Limitor_currentIndexChanged(int)
{
    if (rebuilding)
        return;
    storeWindowOption(QStringLiteral("sagent_limit"), QString::number(ui->Limitor->currentData().toInt()));
    reloadData(QString());
}

// ---- action states and selection ----

namespace {

bool oneOf(int value, std::initializer_list<int> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

void showIf(QAction *action, bool visible, bool enabled)
{
    action->setVisible(visible);
    action->setEnabled(enabled);
}

} // namespace

void MainWindow::UpdateButtons()
{
    // While a modal dialog of the window runs, these must not open a second one.
    const bool free = qApp->property("windowIsOpen").toInt() != 1;
    ui->actionEinstellungen->setEnabled(free);
    ui->action_ber_Adverdo->setEnabled(free);
    ui->actionAuf_Update_berpr_fen->setEnabled(free);
    if (conversationsShown()) {
        updateButtonsForConversations();
        return;
    }

    const int F = m_currentFolder;
    const int G = m_currentFolderGroup;
    const AdListState state = listState();
    const bool agent = state.isAgentView();
    const bool sold = state.isSoldStage();
    const bool templates = G == -10;
    // Only "none", "one" and "several" matter here.
    const int n = ui->itemlist->selectedCountUpTo(2);
    const bool any = n >= 1;

    ui->actionFilterNoch_nicht_online->setEnabled(F > 0 || F == -10);
    ui->actionFilterBereits_online->setEnabled(F > 0 || F == -10);
    ui->actionInaktive_Plattformen->setEnabled(F == -9 || F == -7);
    // Enabled again here: a locked list (a bulk action) disables it with the other row actions.
    showIf(ui->actionAlles_markieren, ui->itemlist->topLevelItemCount() > 1, ui->itemlist->topLevelItemCount() > 0);
    for (QAction *reset : {ui->actioneBay_KleinanzeigenReset, ui->actionmarkt_deReset, ui->actionQuokaReset,
                           ui->actionshpock, ui->actionwillhaben})
        reset->setEnabled(any && G != -5);
    showIf(ui->actionAls_gesehen_markieren, agent, any);
    for (QAction *action : {ui->actionAnfrage_stellen, ui->actionAnzeige_auf_Aktualit_t_pr_fen,
                            ui->actionDiesen_Anbieter_berwachen})
        showIf(action, agent, any);
    ui->actionExportieren->setEnabled(any);

    const bool editable = G == -10 || G == -33 || oneOf(F, {-10, -9, -8, -7, -3, -2});
    showIf(ui->actionHochladen, G == -10 || G == -33 || oneOf(F, {-9, -8, -7, -3, -2}), any && editable);
    const bool plan = any && (G == -33 || G == -10 || oneOf(F, {-10, -8, -3}));
    showIf(ui->actionStartzeit_planen, plan, plan);
    ui->actionKopieren->setEnabled(any && (sold || agent || G == -33 || G == -10 || oneOf(F, {-10, -9, -8, -7, -2})));
    const bool cutPlace = templates || F == -10 || F == -8;
    showIf(ui->actionAusschneiden, cutPlace, any && cutPlace);
    const bool pastePlace = templates || F == -10;
    showIf(ui->actionEinf_gen, pastePlace,
           pastePlace && (!copiedAds.isEmpty() || !cutAds.isEmpty()) && !(!cutAds.isEmpty() && F == cutSourceFolder));
    showIf(ui->actionAnzeige_bearbeiten, editable, any && editable);
    ui->actionStatistik->setEnabled(any && oneOf(F, {-9, -8, -7}));
    showIf(ui->actionSuchen_und_ersetzen, editable, any && editable);
    showIf(ui->actionAnzeige_ber_Schnittstelle_abgleichen, G == -33, any && G == -33);
    const bool merge = n >= 2 && (templates || oneOf(F, {-10, -9, -8, -7}));
    showIf(ui->actionZusammenf_hren, merge, merge);
    ui->actionPausieren->setEnabled(any && (F == -9 || F == -7));
    showIf(ui->actionAls_Vorlage, true, any && (sold || templates || oneOf(F, {-10, -9, -8, -7})));
    ui->actionBeenden->setEnabled(any && (F == -9 || F == -7));
    showIf(ui->actionL_schen, F != -9 && F != -7, any && F != -9 && F != -7);
    const bool reread = oneOf(F, {-9, -7, -5}) || G == -5;
    showIf(ui->actionAuswahl_l_schen_und_neu_einlesen, reread, any && reread);
    ui->actionVerl_ngern->setEnabled(any && (F == -9 || F == -7));
    const bool browser = oneOf(F, {-9, -7, -5}) || oneOf(G, {-33, -1, -5});
    showIf(ui->actionIm_Browser_anzeigen, browser, any && browser);
    for (QAction *marker : {ui->actionRot, ui->actionBlau, ui->actionGr_n, ui->actionLila, ui->actionGelb,
                            ui->actionKeine_Markierung})
        marker->setEnabled(any);

    ui->actionKonversationen_zur_Anzeige->setText(tr("Konversationen zur Anzeige..."));
    const bool conversations = sold || oneOf(F, {-9, -8, -7, -5}) || agent;
    showIf(ui->actionKonversationen_zur_Anzeige, conversations, conversations && n == 1);
    if (F == -10 || F > 0) {
        ui->actionKonversationen_zur_Anzeige->setText(tr("Inserierte Anzeigen dieser Vorlage..."));
        showIf(ui->actionKonversationen_zur_Anzeige, true, n == 1);
    }

    ui->actionKopieren->setText(agent ? tr("Link kopieren") : tr("Kopieren"));
    ui->actionAls_Vorlage->setText(sold || oneOf(F, {-9, -8, -7, -6}) ? tr("Als Vorlage") : tr("Duplizieren"));
    if (F == -7) {
        ui->actionPausieren->setText(tr("Fortsetzen"));
        ui->actionPausieren->setIcon(QIcon(QStringLiteral(":/image32/images32/Continue.png")));
    } else if (F == -9) {
        ui->actionPausieren->setText(tr("Reservieren"));
        ui->actionPausieren->setIcon(QIcon(QStringLiteral(":/image32/images32/Pause.png")));
    }
    ui->actionPausieren->setVisible(F == -9 || F == -7);
    ui->actionHochladen->setText(F == -2                ? tr("Erneut probieren")
                                 : F == -9 || F == -7 ? tr("Aktualisieren")
                                                      : tr("In Anzeigenausgang legen"));
    ui->actionHochladen->setIcon(QIcon(QStringLiteral(":/image32/images32/Open-folder-add.png")));
    if (F == -3) {
        ui->actionL_schen->setText(tr("Planung aufheben"));
        ui->actionL_schen->setIcon(QIcon(QStringLiteral(":/image32/images32/Remove-event.png")));
    } else if (F == -2) {
        ui->actionL_schen->setText(tr("Inserieren abbrechen"));
        ui->actionL_schen->setIcon(QIcon(QStringLiteral(":/image32/images32/Open-folder-delete.png")));
    } else {
        ui->actionL_schen->setText(tr("Auswahl löschen"));
        ui->actionL_schen->setIcon(QIcon(QStringLiteral(":/image32/images32/trash.png")));
    }
    ui->actionBeenden->setVisible(ui->actionPausieren->isVisible());
    ui->actionVerl_ngern->setVisible(ui->actionPausieren->isVisible());
    if (adListLocked())
        disableAdActions();
    updateBar();
}

void MainWindow::on_itemlist_itemSelectionChanged()
{
    const AdListState state = listState();
    const QList<AdListItem *> selected = state.isAgentView() ? ui->itemlist->selectedItems() : QList<AdListItem *>();
    if (!selected.isEmpty()) {
        AdListItem *first = selected.first();
        if (first->data(0, R + 18).toInt() >= 1) {
            first->setData(0, R + 18, 0);
            emit doSetReaded(first->data(0, R + 13).toString(), first->data(0, R + 9).toInt());
        }
    }
    UpdateButtons();
}

void MainWindow::on_itemlist_customContextMenuRequested(const QPoint &)
{
    ui->actionAnzeige_bearbeiten->setText(ui->itemlist->selectedItems().size() < 2 ? tr("Anzeige bearbeiten")
                                                                                 : tr("Gebündelt bearbeiten"));
    m_rowMenu->popup(QCursor::pos());
}

void MainWindow::on_actionAlles_markieren_triggered()
{
    if (conversationsShown())
        m_conversations->SendSelectAll();
    else
        ui->itemlist->selectAll();
}

