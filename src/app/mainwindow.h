#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QThread>

#include "storage/newsitem.h"

#include <memory>
#include <vector>

class Community;
class CommunityThread;
class Dbfunc;
class EbayKl_Ads;
class EbayKl_Lister;
class EbaySearchAgent;
class FolderCompressor;
class FolderNode;
class MarktDe_Conversations;
class NewsListItemModel;
class QModelIndex;
class QToolButton;
class QTreeWidgetItem;
class FolderModel;
class FlowLayout;
class InstanceLock;
class QDialog;
class QMenu;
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
// mainwindow_folders.cpp (folder tree).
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
    // Builds the folder model from the database and sets it on the folder tree.
    void initFolderTree();
    FolderModel *folderModel() const { return m_folderModel; }
    static void registerMetaTypes();

    // How long the shut-down waits for all worker threads together.
    static constexpr int WorkerShutdownBoundMs = 10000;
    // Temporary pictures removed per start; the rest go at later starts.
    static constexpr int MaxTempFilesPerStart = 1001;
    // The first update check waits until the start has settled.
    static constexpr int kUpdaterStartDelayMs = 5000;
    // Without an account the settings open this long after the start.
    static constexpr int kFirstSettingsDelayMs = 500;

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
signals:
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
    void updateStatusBar(const QString &text, int maximum, int value);
    void recAdsSyncStatus(bool running);
    void setIsInSyncState(bool running);
    void updateBar();
    void DisEn(bool enabled);
private:
    // After the settings dialog: account bar, deferred outbox update, workers.
    void settingsClosed(bool accountsChanged, bool interfacesChanged, int accountsBefore, const QString &showListBefore);
    // Moves the ads of a deferred signature update into the outbox; true when one was waiting.
    bool runDeferredOutboxUpdate();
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

    // ---- activity feed (mainwindow_news.cpp) ----
public:
    void initNewsList();
    // Rows kept in the activity list; older ones drop off the bottom.
    static constexpr int kMaxNewsRows = 500;
    NewsListItemModel *newsModel() const { return m_newsModel; }
public slots:
    void addNewsItem(NewsItem newsItem, QString folder = QString());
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
    void updateAdListForNews(const NewsItem &item, const QString &folder);
    int currentFolderParent() const;
    QTreeWidgetItem *adRowWithId(const QString &id) const;
    void removeAdRow(const QString &id);
    void insertAdRowOnTop(QTreeWidgetItem *row, bool keepScroll);
    QTreeWidgetItem *newAdRow(const QList<QMap<QString, QVariant>> &rows);
    void reloadAdRow(QTreeWidgetItem *row, const QString &id);
    void selectAdRow(QTreeWidgetItem *row);
    QSet<int> m_handledNews;
    bool m_newsBusy = false;
    QMenu *m_newsMenu = nullptr;
    NewsListItemModel *m_newsModel = nullptr;

    // ---- notifications and pop-ups (mainwindow_notify.cpp) ----
public:
    QStringList waitingPopups() const { return m_waitingPopups; }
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
    QString m_lastAlertId;
    QList<QWidget *> m_openWindows;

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
private:
    QMenu *m_communityMenu = nullptr;

    // ---- workstation synchronisation (mainwindow_sync.cpp) ----
public:
    void fixWindowTitleToMySql();
    static constexpr int kReCheckMs = 20000;
public slots:
    void ReCheck();
    void loadLiveFromExternalId(QString externalId);
private:
    void applyClientAction(const QString &action);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool openDatabase();
    bool lockDataFolder(const QString &dataDir);
    bool askPrivacyConsent();
    bool doRestore();
    QString backupFolder() const;
    void startCompressor(FolderCompressor *job, bool restore);
    void removeTemporaryFiles();
    void abortStart();
    void splashMessage(const QString &text);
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
    // True when no settings password is set or the user typed it.
    bool askSettingsPassword();

    // Option access; the main database object takes these over once it exists.
    QString option(const QString &name, const QString &defaultValue) const;
    void setOption(const QString &name, const QString &value);

    Ui::MainWindow *ui;
    Dbfunc *m_db = nullptr;
    std::vector<std::unique_ptr<InstanceLock>> m_locks;
    bool m_startAborted = false;
    FlowLayout *m_quickFilterLayout = nullptr;
    std::unique_ptr<Translators> m_translators;
    QSplashScreen *m_splash = nullptr;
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
    // "1": detailed ad list whose header state is kept across runs.
    QString m_viewStyle;
    UpdateChecker *m_updater = nullptr;
    // Receiver of the workers' folder signals; lives as long as the window.
    FolderModel *m_folderModel = nullptr;
};
