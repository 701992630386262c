#pragma once

#include "storage/newsitem.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class CsvImportRun;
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
// settings are kept per file name. exec() returns Accepted when an import ran to its end
// and Rejected when the user cancelled, also midway.
class CsvImport : public QDialog
{
    Q_OBJECT
public:
    // The templates folder, where an import without a real target folder goes.
    static constexpr int kTemplatesFolder = -10;

    CsvImport(int folderId, QWidget *parent);
    ~CsvImport() override;

    int folderId() const { return targetFolderId; }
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
    QStringList itemColumns();
    void endRun();

    bool running = false;
    bool cancelRequested = false;
    // Set while a file is being opened: its reading options change without a preview each.
    bool opening = false;
    std::unique_ptr<Ui::CsvImport> ui;
    std::unique_ptr<Dbfunc> db;
    QFileDialog *fileDialog = nullptr;
    QList<QComboBox *> mappingBoxes;
    bool autoAssign = false;
    int targetFolderId;
    std::unique_ptr<CsvImportRun> importRun;
};
