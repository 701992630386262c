#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class Dbfunc;

// Reads folders, counters, shop interfaces and search agents from the database and
// writes the folder text the folder model is built from. The folders are read with
// one statement and the counters with two, however many folders there are.
class FolderTreeBuilder
{
public:
    using Rows = QList<QMap<QString, QVariant>>;
    using Counts = QHash<int, int>; // folder id -> counter

    explicit FolderTreeBuilder(Dbfunc *db);

    QString folderText();
    void loadFolders(QStringList &lines, int parentId, int depth, int group, const Counts &counts);
    static int GetFolderCount(int folderId, const Counts &counts);
    // Unread hits of all search agents, the counter of "Suchagent".
    int searchAgentUnreadCount();

private:
    struct Folder
    {
        int id = 0;
        QString name;
        QString platform;
        QString externalId;
        int expand = 0;
        QStringList categories; // cat_ebay … cat_willhaben
    };

    void readFolders();
    void loadFoldersGuarded(QStringList &lines, int parentId, int depth, int group, const Counts &counts,
                            QSet<int> &seen);
    void placeSearchAgents(QStringList &lines, const Counts &unread);
    static Counts countsOf(const Rows &rows);
    static QString cleanName(QString name);
    static QString systemLine(int depth, const QString &icon, const QString &name, int id, int group, int count);

    Dbfunc *m_db;
    bool m_foldersRead = false;
    QHash<QPair<int, int>, QVector<Folder>> m_folders; // (modul, parent) -> children in name order
};
