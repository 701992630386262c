#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

class Dbfunc;

// Reads folders, counters, shop interfaces and search agents from the database and
// writes the folder text the folder model is built from.
class FolderTreeBuilder
{
public:
    using Rows = QList<QMap<QString, QVariant>>;

    explicit FolderTreeBuilder(Dbfunc *db);

    QString folderText();
    void loadFolders(QStringList &lines, int parentId, int depth, int group, const Rows &counts);
    static int GetFolderCount(int folderId, const Rows &rows);
    // Unread hits of all search agents, the counter of "Suchagent".
    int searchAgentUnreadCount();

private:
    void loadFoldersGuarded(QStringList &lines, int parentId, int depth, int group, const Rows &counts,
                            QSet<int> &seen);
    void placeSearchAgents(QStringList &lines, const Rows &unread);
    static QString cleanName(QString name);
    static QString systemLine(int depth, const QString &icon, const QString &name, int id, int group, int count);

    Dbfunc *m_db;
};
