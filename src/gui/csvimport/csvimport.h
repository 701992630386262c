#pragma once

#include "storage/dbread.h"
#include "storage/newsitem.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <memory>

class Dbfunc;
class QComboBox;
class QFileDialog;
class QLayout;
struct CsvImportSettings;

namespace Ui {
class CsvImport;
}

// The CSV import dialog for one target folder: the file or address, the reading options,
// a preview and one box per CSV column that assigns it to a column of the ads. The
// settings are kept per file name. The run goes on a thread and connection of its own, so
// the window stays usable. exec() returns Accepted when an import ran to its end and
// Rejected when the user cancelled, also midway (adsChanged() then tells whether rows went in).
class CsvImport : public QDialog
{
    Q_OBJECT
public:
    // The templates folder, where an import without a real target folder goes.
    static constexpr int kTemplatesFolder = -10;

    CsvImport(int folderId, QWidget *parent);
    ~CsvImport() override;

    int folderId() const { return targetFolderId; }
    bool isRunning() const { return running; }
    // Rows of a run went into the database, also where the run was cancelled later.
    bool adsChanged() const { return changed; }
    // Ids below 1 other than the templates folder become the templates folder.
    static int targetFolder(int folderId);

    void loadAccounts();
    void MakePreview();
    void SetEnabledAll(bool enabled);
    void removeW(QLayout *layout);
    void SaveFileSettings();
    bool LoadFileSettings(bool silent);
    void saveSettings();
    void readSettings();
    void doTranslateFile(const QString &path);

    // A window close or Escape during a run asks the run to stop, as Cancel does.
    void reject() override;

public slots:
    void on_toolButton_clicked();
    void on_toolButtonURL_clicked();
    void onOpenFile(const QString &path);
    void on_Separator_currentTextChanged(const QString &text);
    void on_TextClose_textChanged(const QString &text);
    void on_FirstHeaders_toggled(bool checked);
    void on_RemoveHtml_toggled(bool checked);
    void on_ImportModus_currentIndexChanged(int index);
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();
    void on_buttonBox_helpRequested();

signals:
    // Arguments as the folder model's counter update takes them.
    void changeFolderCount(int folder, int changeValue, bool setCount);
    void sendaddNewsItem(NewsItem item);
    // Title and text of the notification at the end of a run.
    void sendNotification(QString text);

private:
    QString settingsPrefix() const;
    QString separator() const;
    CsvImportSettings collectSettings() const;
    DbRead<QStringList> itemColumns();
    // The accounts could not be read at the start: an import would file every ad without one.
    QString unreadAtOpen;
    // The German reason OK can't run with this assignment; empty when it can.
    QString missingAssignment(const CsvImportSettings &settings) const;
    // Every column's box, by the header text and the how-manieth such header it is.
    void rememberAssignment();
    struct RunResult;
    RunResult runOnThread(const CsvImportSettings &settings);
    void runEnded();
    void endRun();

    bool running = false;
    bool changed = false;
    bool destroying = false;
    std::shared_ptr<std::atomic<bool>> cancelRequested;
    // Set while a file is being opened: its reading options change without a preview each.
    bool opening = false;
    std::unique_ptr<Ui::CsvImport> ui;
    std::unique_ptr<Dbfunc> db;
    QFileDialog *fileDialog = nullptr;
    QList<QComboBox *> mappingBoxes;
    bool autoAssign = false;
    int targetFolderId;
    // Header (text, occurrence) -> assigned items column, kept across rebuilt previews.
    QHash<QPair<QString, int>, QString> assignment;
    QFutureWatcher<RunResult> *runWatcher = nullptr;
};
