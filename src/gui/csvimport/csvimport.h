#pragma once

#include "storage/newsitem.h"

#include <QDialog>

// The CSV import dialog for one target folder. exec() returns Accepted when an
// import ran to its end and Rejected when the user cancelled, also midway.
class CsvImport : public QDialog
{
    Q_OBJECT
public:
    // The templates folder, where an import without a real target folder goes.
    static constexpr int kTemplatesFolder = -10;

    CsvImport(int folderId, QWidget *parent);

    int folderId() const { return m_folderId; }
    // Ids below 1 other than the templates folder become the templates folder.
    static int targetFolder(int folderId);

signals:
    // Arguments as the folder model's counter update takes them.
    void changeFolderCount(int folder, int changeValue, bool setCount);
    void sendaddNewsItem(NewsItem item);

private:
    int m_folderId;
};
