#pragma once

#include <QMainWindow>
#include <QSystemTrayIcon>

#include <memory>
#include <vector>

class Dbfunc;
class FolderCompressor;
class FolderModel;
class FlowLayout;
class InstanceLock;
class QDialog;
class QMenu;
class QSplashScreen;
class QThread;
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

    bool minimizeToTray = false;
    bool workersStarted = false;
    bool rebuilding = true;

public slots:
    void UpdateButtons();
    void updateStatusBar(const QString &text, int maximum, int value);
    void recAdsSyncStatus(bool running);
    void setIsInSyncState(bool running);
    void DisEn(bool enabled);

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
    void on_actionEinstellungen_triggered();
    void sendNotification(const QString &noti);
    // One update check; the checker schedules the next one itself.
    void InitUpdater();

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
    QList<QThread *> m_workerThreads;
    // False when a worker outlived the shut-down bound: its connection must stay.
    bool m_workersEnded = true;
    // "1": detailed ad list whose header state is kept across runs.
    QString m_viewStyle;
    UpdateChecker *m_updater = nullptr;
    // Receiver of the workers' folder signals; lives as long as the window.
    FolderModel *m_folderModel = nullptr;
};
