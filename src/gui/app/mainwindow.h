#pragma once

#include "adactions/adactioncontext.h"
#include "adactions/adpages.h"
#include "adactions/marketplaceclients.h"
#include "adlist/adlistloader.h"
#include "adlist/adlistquery.h"
#include "adlist/foldertreebuilder.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QMainWindow>
#include <QMap>
#include <QModelIndex>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QPointer>
#include <QSet>
#include <QThread>

#include "storage/databasedamage.h"
#include "storage/dbread.h"
#include "storage/newsitem.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Community;
class ConversationPopUp;
class Conversations;
class CommunityThread;
class CommunityWidget;
class Dbfunc;
struct DeletedRow;
class EbayKl_Ads;
class EbayKl_Lister;
class EbaySearchAgent;
class FolderCompressor;
class FolderNode;
class ImageCleaner;
class MarktDe_Conversations;
class NewsListItemModel;
class OutboxQueue;
class QModelIndex;
class QToolButton;
class AdListItem;
class FolderModel;
class FlowLayout;
class InstanceLock;
class QAbstractButton;
class QDialog;
class QMenu;
class QNetworkAccessManager;
class QuestionDialog;
class QSplashScreen;
class Translators;
class UpdateChecker;

namespace Ui {
class MainWindow;
}

// The one main window. Its implementation is split by family:
// mainwindow.cpp (construction, settings), mainwindow_menu.cpp (menu commands),
// mainwindow_state.cpp (shut-down, window state, tray icon),
// mainwindow_backup.cpp (backup, restore and the swap of a waiting restore),
// mainwindow_folders.cpp (folder tree and folder actions),
// mainwindow_adlist.cpp (ad list: rows, query, sorting, filters, search, action states),
// mainwindow_markers.cpp (markers), mainwindow_agents.cpp (search agents, questions to sellers),
// mainwindow_editor.cpp (opening the ad editor), mainwindow_actions.cpp (queueing, pausing,
// ending and extending the selected ads),
// mainwindow_background.cpp (the lock while many ads change in the background).
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // True when the start ended early (no database, second instance, consent refused):
    // the window is not to be shown.
    bool startAborted() const { return m_startAborted; }
    Dbfunc *database() const { return m_db; }

    void readSettings();
    // The folder tree in three steps of the start: the folder rows and counters are read in
    // the background, the view and its menus are set up, then the model is built from the
    // rows and set on the folder tree.
    void startFolderRead();
    void initFolderTree();
    void finishFolderTree();
    // Widens the folder tree, on a first start, to show its top-level names with their counts.
    void fitFolderTreeWidth();
    FolderModel *folderModel() const { return m_folderModel; }

    // ---- folder tree state (mainwindow_folders.cpp) ----
    int currentFolderId() const { return m_currentFolder; }
    int currentFolderGroup() const { return m_currentFolderGroup; }
    int currentActiveSubfolder() const { return m_currentActiveSubfolder; }

    // ---- ad list (mainwindow_adlist.cpp) ----
    void initItemList();
    void setHeaderLabels();
    QString getFieldListForSelect() const;
    static QString getSpecialFields();
    AdListItem *IsItemWithIdHere(const QString &id) const;
    void UpdateListItem(AdListItem *item, QMap<QString, QVariant> row);
    void UpdateItemWithOtherData(AdListItem *item, const QList<QMap<QString, QVariant>> &rows, int index);
    void BlockItemList(bool block);
    QString GetSearchByText() const;
    bool GetSearchByInText() const;
    int currentSortCode() const { return m_sortCode; }
    // True while the list's rows are still being read; listLoaded() follows.
    bool listLoading() const;
    // True while the list is compared with the database after a worker's pass (and read anew).
    bool listRefreshing() const;
    int listPriceTotal() const { return m_listPriceTotal; }
    int selectionPriceTotal() const { return m_selectionPriceTotal; }
    // Trigger slots of the own-marker menu entries; connected by hand (no form object has these names).
    void on_ownmarker_triggered();
    void on_actionFilterOwn_triggered();
    // Clipboard of the ad actions: ads copied, ads cut and the folder they were cut from.
    QStringList copiedAds;
    QStringList cutAds;
    int cutSourceFolder = 0;
    // One-shot: the next list query shows the posted copies of these ads.
    QStringList parentAds;
    static void registerMetaTypes();

    // How long the shut-down waits for all worker threads together.
    static constexpr int WorkerShutdownBoundMs = 10000;
    // Temporary pictures removed per start; the rest go at later starts.
    static constexpr int MaxTempFilesPerStart = 1001;
    // The first update check waits until the start has settled.
    static constexpr int kUpdaterStartDelayMs = 5000;
    // Without an account the settings open this long after the start.
    static constexpr int kFirstSettingsDelayMs = 500;
    // A check of the file that could not run is tried this often in all, the pause doubling from the first.
    static constexpr int kDamageCheckTries = 4;
    static constexpr int kDamageCheckPauseMs = 1000;

    bool minimizeToTray = false;
    bool workersStarted = false;
    bool rebuilding = true;

    // ---- worker threads, their wiring and feedback (mainwindow_threads.cpp) ----
public:
    void InitThreads();
    void InitComThread();
    // The six workers' threads; they delete themselves when they have ended.
    QList<QPointer<QThread>> workerThreads() const { return m_workerThreads; }
    QThread *communityThread() const { return m_communityThread; }
    Community *community() const { return m_community; }
    // Set while a user-started action on selected ads runs on this thread.
    bool adActionRunning = false;
    // The seller asked to end the program while the start still waits for the database.
    void requestEndDuringStart();
signals:
    // The list's last rows arrived (or the read failed); the list is complete.
    void listLoaded();
    void endRequestedDuringStart();
    void DoAdsNow(bool now);
    void DoMessagesNow(bool now);
    void DoSearchNow(bool now);
    void DoListNow(bool now);
    void DoShopwareNow();
    void DoEbayNow();
    void doSetReaded(QString id, int fromFolder);
    void SendNewUsernameToComm(QString newUsername);
public slots:
    void on_actionEinstellungen_triggered();
    void SyncComplete(int active, int paused, int deleted, int outgoing);
    // The refresh worker's count of a user folder inside "Aktiv", 0 for one its last ad left.
    void ActiveFolderCount(int folder, int count);
    void updateStatusBar(const QString &text, int maximum, int value);
    void recAdsSyncStatus(bool running);
    void setIsInSyncState(bool running);
    // A worker's pass over the ads ended: the shown list is brought in step with the database.
    void workerPassEnded();
    // A worker changed a folder's counter (it filed ads anew, say): the shown list follows
    // within a second or two, while the pass goes on.
    void workerCountChanged();
    void updateBar();
    void DisEn(bool enabled);
    // The settings dialog deleted an account: folder counters and the list follow.
    void accountRemoved(int active, int paused, int ended);
private:
    // After the settings dialog: account bar, deferred outbox update, workers.
    // formRead: whether the settings form was read while open (one that stayed locked changed nothing).
    void settingsClosed(bool formRead, bool accountsChanged, bool interfacesChanged, int accountsBefore,
                        const QString &showListBefore);
    // Moves the ads of a deferred signature update into the outbox; true when one was waiting.
    bool runDeferredOutboxUpdate();
    // The stored accounts, -1 where they could not be counted.
    int accountCount();
    // Shut-down of every worker thread: AppDown, then a bounded wait. Runs once.
    // The wait delivers events; the window's own timers do nothing from then on.
    void stopWorkers();
    bool m_workersStopped = false;
    void communityAccountChecked(const QString &name, const QString &password, bool isNew, bool accepted);

public slots:
    void UpdateButtons();

    void handleApplicationStateChanged(Qt::ApplicationState state);
    void showHide(QSystemTrayIcon::ActivationReason reason);
    void restoreWin();
    void messageClickedOnBaloon();
    void reenableMenuItemsAfterFinish();
public:
    // A maintenance job with its progress, notification and end wired to the window. Its menu
    // entry stays disabled and the ad list is read again once it has ended. Start it with
    // ImageCleaner::startOnThread after connecting anything further.
    ImageCleaner *newMaintenanceJob(int mode, const QString &text);
private:
    void maintenanceJobEnded(int mode);
    QAction *maintenanceAction(int mode) const;
    QMap<int, int> m_runningMaintenanceJobs; // per mode
public slots:

    void on_actionBeenden_2_triggered();
    void on_action_ber_Adverdo_triggered();
    void on_actionToolbar_anzeigen_2_triggered();
    void on_actionStatusbar_anzeigen_triggered();
    void on_actionToolbar_verkleinern_triggered();
    void on_actionSchriftgr_e_vergr_ern_triggered();
    void on_actionSchriftgr_e_verkleinern_triggered();
    void on_actionDatenverzeichnis_ffnen_triggered();
    void on_actionWebseite_triggered();
    void on_actionHilfe_zum_Adverdo_triggered();
    void on_actionDatenschutz_triggered();
    void on_actionSQL_Befehl_ausf_hren_triggered();
    void on_actionStatistik_triggered();
    void on_actionNicht_mehr_genutzte_Bilder_aufr_umen_triggered();
    void on_actionDatenbank_aufr_umen_triggered();
    void on_actionDatenbank_sichern_triggered();
    void on_actionDatenbank_wiederherstellen_triggered();
    void on_actionExportieren_triggered();
    void on_actionImportieren_triggered();
    void on_actionAuf_Update_berpr_fen_triggered();
    void on_actionSupport_triggered();
    void on_actionSupportanweisung_triggered();
    // One update check; the checker schedules the next one itself.
    void InitUpdater();

    // ---- folder tree and folder actions (mainwindow_folders.cpp) ----
    void on_treeView_clicked(const QModelIndex &index);
    void ClickCurrentFolder();
    void on_treeView_expanded(const QModelIndex &index);
    void on_treeView_collapsed(const QModelIndex &index);
    void on_treeView_customContextMenuRequested(const QPoint &pos);
    void on_actionNeuer_Ordner_triggered();
    void on_actionUmbenennen_triggered();
    void on_actionPlattformkategorien_triggered();
    void on_actionKategorieL_schen_triggered();

    // ---- ad list: query, sorting, views, filters, search (mainwindow_adlist.cpp) ----
    void reloadData(const QString &staticQuery);
    void setSort(int code, bool store);
    void doSortItemList(int column);
    void showHeaderContextMenu(int column);
    // A card badge found the ad gone from its marketplace: offer to post it again.
    void askReinsert(const QString &id, const QString &platform);
    void on_actionNach_Startzeit_aufsteigend_triggered();
    void on_actionNach_Ende_aufsteigend_triggered();
    void on_actionNach_Postleitzahl_aufsteigend_triggered();
    void on_actionNach_Preis_aufsteigend_triggered();
    void on_actionNach_Besucher_aufsteigend_triggered();
    void on_actionNach_Beobachter_aufsteigend_triggered();
    void on_actionNach_Titel_aufsteigend_triggered();
    void on_actionNach_Marker_aufsteigend_triggered();
    void on_actionNach_Erstellt_aufsteigend_triggered();
    void on_actionNach_Nachrichten_aufsteigend_triggered();
    void on_actionNach_Startzeitplanung_aufsteigend_triggered();
    void on_actionNach_Verkaufsdatum_triggered();
    void on_actionAufsteigend_triggered();
    void on_actionAbsteigend_triggered();
    void on_actionAnzeigen_kompakt_darstellen_triggered();
    void on_actionAnzeigen_detaillert_darstellen_triggered();
    void on_actionFilterRot_triggered();
    void on_actionFilterBlau_triggered();
    void on_actionFilterGr_n_triggered();
    void on_actionFilterLila_triggered();
    void on_actionFilterGelb_triggered();
    void on_actionOhne_Markierung_triggered();
    void on_actionMit_Nachrichten_triggered();
    void on_actionMit_Beobachter_triggered();
    void on_actionFilterNoch_nicht_online_triggered();
    void on_actionFilterBereits_online_triggered();
    void on_actionBestand_0_triggered();
    void on_actionBestand_0_nicht_online_triggered();
    void on_actionBestand_1_triggered();
    void on_actionOhne_Verbindung_triggered();
    void on_actionAnzeigen_mit_Sonderoptionen_triggered();
    void on_actionInaktive_Plattformen_triggered();
    void on_actionM_gliche_Dubletten_triggered();
    void setFilterResetActive();
    void searchby_returnPressed();
    void searchby_textChanged(const QString &text);
    void Searchby_Setstring() {}
    void on_showUnread_toggled(bool checked);
    void on_showMarkOrQuestion_clicked();
    void on_OnlyAvail_clicked(bool checked);
    void on_OnlyNotAvail_stateChanged(int state);
    void on_Limitor_currentIndexChanged(int index);

    // ---- selection and action states (mainwindow_adlist.cpp) ----
    void on_itemlist_itemSelectionChanged();
    void on_itemlist_customContextMenuRequested(const QPoint &pos);
    void on_actionAlles_markieren_triggered();

    // ---- markers (mainwindow_markers.cpp) ----
    void setIndividualMarkers();
    void setIndividualMarkersFilter();
    // The change runs in the background; false when it could not start (another one runs).
    // The rows change once it was committed; a refusal is reported and changes nothing.
    bool SetMarker(int marker);
    void on_actionRot_triggered();
    void on_actionBlau_triggered();
    void on_actionGr_n_triggered();
    void on_actionLila_triggered();
    void on_actionGelb_triggered();
    void on_actionKeine_Markierung_triggered();
    void on_actionAls_gesehen_markieren_triggered();
    void on_actionMarker_bearbeiten_triggered();

    // ---- search agents (mainwindow_agents.cpp) ----
    void CleanSearchAgent();
    void on_actionNeue_Suche_triggered();
    void on_actionEinstellungenSuchagent_triggered();
    void on_actionSuche_bearbeiten_triggered();
    void on_actionSuche_im_Browser_anzeigen_triggered();
    void on_actionSuchagent_aktivieren_triggered();
    void on_actionAlle_Agenten_im_Ordner_deaktivieren_triggered();
    void on_actionAlle_Agenten_im_Ordner_aktivieren_triggered();
    void on_actionDiesen_Agenten_als_gelesen_markieren_triggered();
    void on_actionAlle_Suchagenten_leeren_triggered();
    void on_actionNeue_Suchergebnisse_anzeigen_triggered();
    void on_actionDiesen_Anbieter_berwachen_triggered();

    // ---- questions to sellers (mainwindow_agents.cpp) ----
    void on_actionAnfrage_stellen_triggered();
    void on_actionAnfrage_stellen_news_triggered();
    void neueanfrage(int id, QString title, QString itemid);

    // ---- activity feed (mainwindow_news.cpp) ----
public:
    void initNewsList();
    // Rows kept in the activity list; older ones drop off the bottom. Warnings and notices have
    // a bound of their own, so routine entries never push them out.
    static constexpr int kMaxNewsRows = 500;
    static constexpr int kMaxNoticeRows = 500;
    NewsListItemModel *newsModel() const { return m_newsModel; }
public slots:
    void addNewsItem(NewsItem newsItem, QString folder = QString());
    // A worker took back an entry it had sent: it leaves the feed, and the outbox row of a
    // progress entry shows the ad's own state again.
    void removeNewsItem(NewsItem newsItem);
    void AddFullNews(QString typ, QString title, QString message, QString id);
    void on_newslist_doubleClicked(const QModelIndex &index);
    void on_newslist_customContextMenuRequested(const QPoint &pos);
    void on_actionListe_leeren_triggered();
    void on_actionNeue_Besucher_anzeigen_triggered();
    void on_actionNeue_Beobachter_anzeigen_triggered();
    void on_actionAktivit_ten_anzeigen_triggered();
private:
    bool newsIsListed(const NewsItem &item) const;
    void listNews(const NewsItem &item);
    // A worker's entry in the feed has this title and text.
    bool feedListsEntry(const QString &title, const QString &text) const;
    void updateAdListForNews(const NewsItem &item, const QString &folder);
    int currentFolderParent() const;
    void removeAdRow(const QString &id);
    void insertAdRowOnTop(AdListItem *row, bool keepScroll);
    void insertAdRowsOnTop(const QList<AdListItem *> &rows, bool keepScroll);
    static QString reportedAdQuery();
    bool shownAmong(const QStringList &ids, QSet<QString> &shown);
    QSet<QString> settleAds(const QStringList &ids, bool values);
    void settleReportedAds();
    AdListStatement m_shownStatement;      // what the list was read with
    QSet<QString> m_reportedDuringLoad;    // ads reported while the list was read
    QSet<QString> m_rowsFromReports;       // listed by a report while the list is read
    AdListItem *newAdRow(const QList<QMap<QString, QVariant>> &rows);
    void reloadAdRow(AdListItem *row, const QString &id);
    void selectAdRow(AdListItem *row);
    QSet<int> m_handledNews;
    bool m_newsBusy = false;
    QMenu *m_newsMenu = nullptr;
    NewsListItemModel *m_newsModel = nullptr;

    // ---- notifications and pop-ups (mainwindow_notify.cpp) ----
public:
    QStringList waitingPopups() const { return m_waitingPopups; }
    // The open conversation pop-ups; a closed one leaves the list.
    const QList<ConversationPopUp *> &popUps() const { return m_popUps; }
    void keepPopUp(ConversationPopUp *popUp);
signals:
    // A tray message was handed to the desktop.
    void trayMessage(QString title, QString text);
public slots:
    void sendNotification(const QString &noti);
    void messageRefresh(QString id);
    void checkWaitingPopups();
    void showChatPopUp(QString id, QString title, bool forceOpen);
    void doUpdateAMessage(QString id);
    void doRemoveAMessage(QString id);
    void triggerDoMessage();
    void SlotForDoMessageNow(bool what);
    void RemoveMeFromList(QWidget *widget);
    void mainAlert(QString messageid, QString message);
    void on_MainAlertAbortButton_clicked();
private:
    static bool popUpMustWait();
    void openPopUp(const QString &id);
    QStringList m_waitingPopups;
    QList<ConversationPopUp *> m_popUps;
    QString m_lastAlertId;
    QList<QWidget *> m_openWindows;

    // ---- opening the ad editor (mainwindow_editor.cpp) ----
public slots:
    void on_actionNeue_Anzeige_triggered();
    void on_actionAnzeige_bearbeiten_triggered();
    void on_actionAls_Vorlage_triggered();
    void neueanzeige(int newItemId, int folderId);
    void on_itemlist_doubleClicked(const QModelIndex &index);
    // Edits one ad by id, whether or not the list shows it.
    void editInvisibleAd(QString id);
private:
    QStringList selectedAdIds() const;
    // Opens the editor on these ads and settles what it saved.
    void editAds(const QStringList &ids);
    // After a saved edit: queues, refreshes or takes out the ads' rows.
    void settleEditedAds(const QStringList &ids);
    // Templates of several ads; `shown` when the list shows the target folder.
    void templatesOf(const QStringList &ids, int target, bool shown);

    // ---- account bar (mainwindow_accounts.cpp) ----
public:
    void loadAccounts();
    bool HasAccountsWithMessage();
    QList<QToolButton *> filterButtons() const { return m_filterButtons; }
    QList<QToolButton *> statusButtons() const { return m_statusButtons; }
    QMap<QString, QString> accountNames() const { return m_accountNames; }
    // -1: no entry of the "Filtern" menu chosen.
    int currentFilterCode = -1;
public slots:
    void SendAccountStatus(int account, int stat, QString message);
    void accountbox_click(bool checked);
    void doResetAllAccounts();
    void on_actionAlle_Konten_aktualisieren_triggered();
    void on_actionSchnittstelle_synchronisieren_triggered();
    void on_actionSchnittstellen_zur_cksetzen_triggered();
private:
    void requestShpockDefinitions();
    void takeShpockDefinitions(const QString &text);
    QToolButton *resetButton() const;
    QList<QToolButton *> m_filterButtons;
    QList<QToolButton *> m_statusButtons;
    QMap<QString, QString> m_accountNames;
    QToolButton *m_filterButton = nullptr;
    bool m_shpockFetchRunning = false;

    // ---- community dock (mainwindow_community.cpp) ----
public slots:
    void addCommunityItem(QString itemName, QString coImg);
    void removeCommunityItem(QString itemName);
    void updateCommunityHeader(QString stat);
    void on_CommunityView_customContextMenuRequested(const QPoint &pos);
    void on_actionPrivate_Nachricht_senden_triggered();
    void on_actionCommunitychat_anzeigen_triggered();
    void on_communityDock_visibilityChanged(bool visible);
public:
    CommunityWidget *communityWidget() const { return m_communityWidget; }
private:
    void initCommunityDock();
    QMenu *m_communityMenu = nullptr;
    CommunityWidget *m_communityWidget = nullptr;

    // ---- actions on selected ads (mainwindow_actions.cpp) ----
public:
    // The ad actions build their marketplace clients here; tests hand in their own.
    void setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients);
    // Refills the ad's row, platform badges included, from the database.
    void refreshAdRow(const QString &id);
    // The same for many ads with one walk over the list and a few statements; ads
    // without a row are left out.
    void refreshAdRows(const QStringList &ids);
    // Takes the rows of these ads out of the list in one go.
    void removeAdRows(const QStringList &ids);
    // A tray message with the information icon, shown for ten seconds by default; without a
    // system tray it goes to the activity feed.
    void showTrayMessage(const QString &title, const QString &text, int msecs = 10000);
private:
    void removeAdsInBackground(const QList<DeletedRow> &rows);
    void removePicturesInBackground(const QStringList &pictures);
public slots:
    void on_actionHochladen_triggered();
    void on_actionPausieren_triggered();
    void on_actionBeenden_triggered();
    void on_actionVerl_ngern_triggered();
    void on_actionL_schen_triggered();
    void on_actionAuswahl_l_schen_und_neu_einlesen_triggered();
    void on_actionKopieren_triggered();
    void on_actionAusschneiden_triggered();
    void on_actionEinf_gen_triggered();
    void on_actionSuchen_und_ersetzen_triggered();
    void on_actionIm_Browser_anzeigen_triggered();
    void on_actionStartzeit_planen_triggered();
    void on_actionZusammenf_hren_triggered();
    void on_actioneBay_KleinanzeigenReset_triggered();
    void on_actionmarkt_deReset_triggered();
    void on_actionQuokaReset_triggered();
    void on_actionshpock_triggered();
    void on_actionwillhaben_triggered();
private:
    void resetPlatform(int target);
    // Takes out of `ids` the ads held after their posting's answer was lost, unless the seller,
    // asked, wants them sent again although they may be online already.
    void leaveHeldUnlessConfirmed(const OutboxQueue &queue, QStringList &ids);
public slots:
    void on_actionDubletten_Finder_triggered();
    void on_actionSKU_Verbindungen_herstellen_triggered();
    void on_actionAnzeigen_mit_fehlenden_Bildern_markieren_triggered();
    void on_actionPlattformkategorien_der_Vorlagen_bernehmen_triggered();
    void on_actionAnzeige_auf_Aktualit_t_pr_fen_triggered();
    // One result of the online check: the state and price of the hit's row.
    void setAdIsOk(bool ok, QString itemId, QString price);
    void setCanCheckAds();
    void on_actionAnzeige_ber_Schnittstelle_abgleichen_triggered();
    void on_action_nderungsdatum_der_Auswahl_zur_cksetzen_triggered();
    void on_actionBeschreibung_der_Vorlagen_bernehmen_triggered();
    void on_actionVerkauft_triggered();
    void on_actionKonversationen_zur_Anzeige_triggered();
private:
    // Appends rows for these ads at the end of the list, selected.
    QList<AdListItem *> appendAdRows(const QStringList &ids);
    // The same for rows made already; the list takes them.
    void showNewRows(const QList<AdListItem *> &rows);
    AdPages::Hosts pageHosts();
    // More pages than this at once are opened only after asking.
    static constexpr int kPagesWithoutAsking = 5;
    class ActionHost;
    QList<SelectedAd> selectedAds() const;
    std::unique_ptr<MarketplaceClients> m_clients = std::make_unique<MarketplaceClientFactory>();

    // ---- sales by drop (mainwindow_sales.cpp) ----
public slots:
    // An ended ad was dropped onto a sale folder: asks for the sale in a modeless dialog.
    void showEndWindowForDeleted(const QString &id, int targetFolder);
    void showEndWindowForDeletedAccepted();
    void showEndWindowForDeletedCanceled();
private:
    // The newest open sale dialog; each answer is read from the dialog that gave it.
    QPointer<class EndAd> m_saleDialog;
    class EndAd *answeredSaleDialog();

    // ---- conversations panel (mainwindow_conversations.cpp) ----
public:
    // The panel in place of the ad list; null until the start built it.
    Conversations *conversations() const { return m_conversations; }
public slots:
    void ShowConversationen(bool load, FolderNode *node);
private:
    void initConversations();
    void hideConversations();
    // The action states while the panel is shown.
    void updateButtonsForConversations();
    Conversations *m_conversations = nullptr;

    // ---- workstation synchronisation (mainwindow_sync.cpp) ----
public:
    void fixWindowTitleToMySql();
    static constexpr int kReCheckMs = 20000;
public slots:
    void ReCheck();
    void loadLiveFromExternalId(QString externalId);
private:
    void applyClientAction(const QString &action);
    // Another workstation adds, renames, moves and deletes folders and agents and files ads
    // without telling each: at its count entries and at every check the tree is compared with
    // the database on a connection of its own, and the shown list with its statement.
    // `counted`: a count entry came, so the shown list may hold other ads too.
    void followOtherWorkstations(bool counted = false);
    void followReadEnded(const std::optional<FolderTreeBuilder::Lines> &lines, quint64 version, bool counted);
    void applyFollowedTree(const FolderTreeBuilder::Lines &lines, bool counted);
    QFuture<std::optional<FolderTreeBuilder::Lines>> m_followRead;
    bool m_followRunning = false;
    bool m_followPending = false; // asked for while a read ran or the window's own change did
    bool m_followCounted = false; // a count entry came since the last read began
    // The user hears once that the server is gone and once that it is back; then the list is read again.
    void watchServerReachability();
private slots:
    void serverReachabilityChanged(bool reachable);

protected:
    void showEvent(QShowEvent *event) override;
    void touchDrawingMemory();
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool openDatabase();
    bool lockDataFolder(const QString &dataDir);
    bool recoverFromDatabaseFailure(const QString &error, bool atOpen);
    void reportUnwritableFolder(const QString &dataDir, const QString &reason);
    // A change the database refused: what failed and, from the database's error, why.
    void reportFailedChange(const QString &what, const QString &error);
    // A read an action needed could not run: the view stays as it was, the status line says why.
    void reportUnread(const QString &what, const QString &error);
    // Stores a choice of the window; one refused while another holds the database is stored as
    // soon as it is free (see setOption), any other refusal is told in the status line.
    void storeWindowOption(const QString &name, const QString &value);
    bool askPrivacyConsent();
    bool doRestore();
    bool swapInRestore(const QString &restoreDir);
    bool restoreOverDamagedData();
    // Asks whether a backup shall replace the damaged data and unpacks the chosen one: its folder, or empty.
    QString unpackOverDamagedData(bool running);
    QString unpackBackup(QWidget *parent, bool toWindow);
    // Damage below the file system leaves size and times as they were: a start that skipped the
    // full check runs it beside the window, and the start's writes wait for its answer. The
    // writes are held from the file's opening; the check starts once the first list read ended.
    void holdForDatabaseCheck();
    void startHeldDatabaseCheck();
    void checkDatabaseInBackground();
    // A check that could not run (a busy or refused file) is no passed check: it is tried again
    // after a pause, and the start's writes go on waiting.
    void damageCheckEnded();
    // Runs a write of the start now, or once the check in the background has passed; dropped
    // when it found damage.
    void whenDatabaseChecked(std::function<void()> step);
    void databaseChecked();
    // The start's test row, written and removed again, or why the file refused it.
    DbOutcome writeTestRow();
    // Damage met while running stopped all writing: told once, with the offer of a restore.
    void databaseDamageFound();
    bool damageUntold() const;
    void tellDatabaseDamage();
    // Swaps the backup unpacked while running in, once every connection has closed.
    void swapInAtEnd(const QString &dataDir);
    // The chosen backup folder, or the default one where none is chosen.
    DbRead<QString> backupFolder() const;
    void startCompressor(FolderCompressor *job, bool restore);
    void removeTemporaryFiles();
    void abortStart();
    void splashMessage(const QString &text);
    void answerDisplay();
    void adjustForm();
    void buildFilterMenu();
    void createTrayIcon();
    void changeTextSize(int step);
    void runFramedDialog(QDialog *dialog);
    void showInformation(const QString &text);
    void openInBrowser(const QString &url);
    int selectedFolderId() const;
    UpdateChecker *updater();
    void showUpdateNotice(const QString &offered, const QString &current, bool firstInRun);
    // Writes an activity entry and shows it; a viewer workstation also queues it for the server.
    void addHistoryEntry(const QString &type, const QString &title, const QString &text, const QString &platform,
                         bool queueForServer);
    // True when no settings password is set or the user typed it.
    bool askSettingsPassword();

    // Option access; the main database object takes these over once it exists.
    void setOption(const QString &name, const QString &value);
    void storePendingOptions();
    DbOutcome storePending(const QString &name, const QString &value);
    // Tells why the pending options were refused; while they may wait, tries them again shortly.
    void retryPendingOptions(const QString &error);
    // What the last run could not store is handed to the pending options with the start's writes;
    // what is still pending at the end is kept for the next start.
    void applyKeptOptions();
    void keepPendingOptions();
    // The start's reads and opening: while the database is busy or the server away, the start
    // waits with the splash saying so; the default only where the file is damaged.
    bool openMainDatabase(const QString &dataPath);
    // The stored value once a read ran, or the failure that no wait mends (damage, a refusal);
    // failed too once the start ended meanwhile.
    OptionRead startRead(const QString &name);
    QString startOption(const QString &name, const QString &defaultValue);
    static bool mayWaitFor(const QString &error);
    // Turns the event loop a while with the reason on the splash; false once the end came.
    bool waitForDatabase(const QString &error, bool network);
    void startCleanUp(const QString &sql, const QVariantList &values = QVariantList());
    QMap<QString, QString> m_pendingOptions; // settings refused by a busy database, tried again
    QMap<QString, QString> m_keptOptions; // kept by the last run, not yet pending nor set anew in this one
    QSet<QString> m_fillOnly; // pending from the last run's file, stored only where none is
    bool m_keptOptionsRead = false;
    bool m_keptOptionsApplied = false;
    bool m_keptFileLeft = false; // the last run's file stays until what it kept is stored
    QString m_startWaitText;
    bool m_starting = true; // the constructor runs
    bool m_endRequested = false;
    QAction *m_startQuit = nullptr; // the tray's "Beenden" until the form's own action takes its place
    static constexpr int kStartWaitStepMs = 200;
    static constexpr int kOptionRetryMs = 1000;

    Ui::MainWindow *ui;
    Dbfunc *m_db = nullptr;
    std::vector<std::unique_ptr<InstanceLock>> m_locks;
    bool m_startAborted = false;
    FlowLayout *m_quickFilterLayout = nullptr;
    std::unique_ptr<Translators> m_translators;
    QSplashScreen *m_splash = nullptr;
    QElapsedTimer m_splashPainted;
    static constexpr int kSplashRepaintMs = 50;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QMenu *m_trayMenu = nullptr;
    QMenu *m_filterMenu = nullptr;
    // Every long-lived worker thread, so the shut-down can wait for them.
    QList<QPointer<QThread>> m_workerThreads;
    QPointer<EbayKl_Ads> m_adsWorker;
    QPointer<MarktDe_Conversations> m_messagesWorker;
    QPointer<EbaySearchAgent> m_searchWorker;
    QPointer<EbayKl_Lister> m_listWorker;
    QPointer<CommunityThread> m_communityWorker;
    QPointer<QThread> m_communityThread;
    // The community socket client; made first, without parent.
    Community *m_community = nullptr;
    // False when a worker outlived the shut-down bound: its connection must stay.
    bool m_workersEnded = true;
    QFuture<DatabaseDamage::FileCheck> m_damageCheck;
    QFutureWatcher<DatabaseDamage::FileCheck> *m_damageCheckWatcher = nullptr;
    int m_damageCheckTries = 0;
    // The writes of the start, waiting for the check in the background.
    bool m_checkPending = false;
    bool m_fitFolderTree = false; // no stored width of the folder tree: fitted when first shown
    QList<std::function<void()>> m_afterCheck;
    // The folder rows and counters, read in the background while the start goes on; taken by finishFolderTree.
    QFuture<FolderTreeBuilder::Stored> m_storedFolders;
    QFuture<FolderTreeBuilder::Counted> m_folderCounts;
    std::shared_ptr<std::atomic_bool> m_stopDamageCheck = std::make_shared<std::atomic_bool>(false);
    bool m_damageTold = false;
    // A backup unpacked over damaged data while running; swapped in once everything has closed.
    QString m_restoreAtEnd;
    // "1": detailed ad list whose header state is kept across runs.
    QString m_viewStyle;
    UpdateChecker *m_updater = nullptr;
    // Receiver of the workers' folder signals; lives as long as the window.
    FolderModel *m_folderModel = nullptr;

    // ---- folder tree state and menus (mainwindow_folders.cpp) ----
    bool conversationsShown() const;
    void storeExpandState(const QModelIndex &index, bool expanded);
    FolderNode *currentFolderNode() const;
    DbRead<int> folderContentCount(int id);
    // The tree and the list once a folder's deletion stood.
    void folderRemoved(int id, int group, int activeCount);
    void showCurrentFolderAnew();
    void returnLostActiveAds();
    // windowIsOpen set and the action states refreshed around the dialog.
    int runWindowModal(QDialog *dialog);
    int m_currentFolder = -9;
    int m_currentFolderGroup = -9;
    int m_currentActiveSubfolder = -9;
    QString m_currentFolderExternalId;
    QString m_lastListQuery;
    bool m_clearingSearch = false;
    QMenu *m_folderMenu = nullptr;

    // ---- ad list state (mainwindow_adlist.cpp) ----
    // The list query with its bound values, as a text to compare with the last one.
    static QString statementKey(const AdListStatement &statement);
    AdListState listState() const;
    // The shown list's statement for the current folder and filters; unread, nothing changes.
    DbRead<AdListStatement> reloadStatement();
    void loadList(const AdListStatement &statement);
    void listRowsRead(const QList<AdListItem *> &rows);
    void listReadEnded(bool ok, const QString &error, int priceTotal);
    // Rows the load itself lists or clears: its total covers them.
    void listRowsChangedByLoad(const std::function<void()> &change);
    // The search banner counts the listed rows the list's read holds.
    void updateFilterBanner();
    int searchHitCount();
    // Rows a seller's action listed or changed are asked for against the list's read.
    void judgeSearchHits(const QStringList &ids);
    QSet<QString> m_listedOutsideSearch; // listed, but not among what the search read
    class AdListLoader *m_listLoader = nullptr;
    AdListLoader::Request listRequest(const AdListStatement &statement) const;
    // The shown list compared with its statement, and read anew when they differ.
    void refreshShownList();
    // The same, once a list still being read is complete.
    void compareShownList();
    void listReread(const QList<AdListItem *> &rows, const QStringList &changed);
    class AdListRefresh *m_listRefresh = nullptr;
    bool m_refreshAfterLoad = false; // a pass ended while the list was read
    class QTimer *m_listFollow = nullptr; // gathers the counters a worker changes into one comparison
    void followWorkerCounts();
    QString m_listSearchText; // the search the loading list was read with
    quint64 m_listLoadCount = 0; // loads started so far
    void chooseFilter(int code, const QString &text);
    void sortByKey(int oddCode);
    void reloadUnlessBlocked();
    // Tells the user the database file is damaged and opens the data folder.
    void reportDamagedDatabase();
    QList<QAbstractButton *> accountBarButtons() const;
    QAbstractButton *filterButton() const;
    int m_sortCode = 1;
    int m_filterCode = -1;
    int m_ownMarkerId = 0;
    int m_listPriceTotal = 0;
    int m_selectionPriceTotal = 0;
    // The count line of the ad list or the conversations; it stays through menu hovers.
    void showSummary(const QString &text);
    QString m_summary;
    // Rows of the list came, went or changed: the list's total is counted again soon.
    void listTotalOutdated();
    // The whole euros of a row; `soldStage` counts its sale price.
    static int rowPrice(const AdListItem *row, bool soldStage);
    // The role of the price a folder's total counts: the sale price in a sold stage.
    static int priceRole(bool soldStage);
    bool shownSoldStage() const;
    QPointer<QAbstractItemModel> m_totalledModel;
    bool m_listTotalPending = false;
    // The rows changed since the total was counted, other than by the running load's own rows,
    // which its total covers.
    bool m_listTotalStale = false;
    bool m_loadChangesRows = false;
    QMenu *m_sortMenu = nullptr;
    QMenu *m_rowMenu = nullptr;
    QMenu *m_rowMarkerMenu = nullptr;

    // ---- search agents (mainwindow_agents.cpp) ----
    // The agent's row, an empty one where there is none.
    DbRead<QMap<QString, QVariant>> agentRow(const FolderNode *node);
    bool setAgentsActive(const QList<FolderNode *> &nodes, bool active, bool stopAtMissing);
    // The marketplace's web address, a stored one or the public one where none is stored.
    DbRead<QString> marketplaceWebHost();
    void watchNextSeller(QStringList ids);
    bool watchSellerOfPage(const QString &page);
    QNetworkAccessManager *m_agentNetwork = nullptr;
    void openQuestionDialog(QuestionDialog *dialog);

    // ---- markers (mainwindow_markers.cpp) ----
    void rebuildOwnMarkers(QMenu *menu, QAction *anchor, void (MainWindow::*slot)());

    // ---- changes of many ads in the background (mainwindow_background.cpp) ----
public:
    // The unit of work of the window's own mass changes (markers, hits seen).
    class BackgroundUnit *adWork();
    // True while a mass change of ads runs in the background; the list, the folder tree
    // and the ad actions are locked meanwhile.
    bool adListLocked() const { return m_adListLocks > 0; }
private:
    void lockAdList(bool locked);
    void disableAdActions();
    // The shown rows whose ad id is one of `ids`, looked up once the change stood.
    QList<AdListItem *> rowsWithIds(const QSet<QString> &ids) const;
    class BackgroundUnit *m_adWork = nullptr;
    int m_adListLocks = 0;
};
