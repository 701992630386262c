#pragma once

#include <QList>
#include <qnamespace.h>
#include <QString>

#include <functional>

class Dbfunc;
class QListWidget;
class ItemListWidget;
class QWidget;

// The export command of the main window: asks for the target file, remembers
// it for the next time, collects the selected ads or conversations and hands
// them to the exporter, then shows its result.
class AdExport
{
public:
    // Writes the records with the given ids into the target; fills resultText
    // with the sentence to show and returns false on failure.
    using Exporter = std::function<bool(Dbfunc *db, int format, const QString &target, const QList<int> &ids,
                                        QString &resultText, bool conversations)>;
    // Asks for a file name to save to; empty when the user cancelled.
    using FileAsker = std::function<QString(QWidget *parent, const QString &title, const QString &startPath,
                                            const QString &filters)>;

    static constexpr int kFormatCsv = 1;
    // Where the lists keep their ids: the ad list in column 0, the conversation list per item.
    static constexpr int kAdIdRole = Qt::UserRole + 13;
    static constexpr int kConversationIdRole = Qt::UserRole + 6;
    static constexpr char kPathKey[] = "MainWindow/exportpath";

    AdExport(Dbfunc *db, Exporter exporter);

    // Tests answer the save dialog in place of the user.
    void setFileAsker(const FileAsker &asker) { m_askFile = asker; }

    // Runs the command. `conversations` is the conversation list while the
    // conversations page is shown, else null; then the ad list's selection goes.
    // Returns false when nothing was exported.
    bool run(QWidget *parent, const ItemListWidget *ads, const QListWidget *conversations);

    // The ids of the selected items, in the order the list returns them.
    static QList<int> selectedIds(const ItemListWidget *list);
    static QList<int> selectedIds(const QListWidget *list);

    static QString fileFilters();

private:
    Dbfunc *m_db;
    Exporter m_export;
    FileAsker m_askFile;
};
