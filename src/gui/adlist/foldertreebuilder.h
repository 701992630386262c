#pragma once

#include "adlist/foldermodel.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QVector>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "storage/dbread.h"

class Dbfunc;

// Reads folders, counters, shop interfaces and search agents from the database and
// writes the folder lines the folder model is built from. The folders are read with
// one statement and the counters with two, however many folders there are.
class FolderTreeBuilder
{
public:
    using Rows = QList<QMap<QString, QVariant>>;
    using Counts = QHash<int, int>; // folder id -> counter
    using Lines = FolderModel::Lines;

    struct Folder
    {
        int id = 0;
        QString name;
        QString platform;
        QString externalId;
        int expand = 0;
        QStringList categories; // cat_ebay … cat_willhaben
    };
    // The rows of folders and searchquery the tree is made of; read on any thread and
    // connection, since it is the larger part of the tree's reading.
    struct Stored
    {
        bool read = false;
        bool failed = false; // a statement failed: the rows are not all there are
        int folderCount = 0;
        QHash<QPair<int, int>, QVector<Folder>> folders; // (modul, parent) -> children in name order
        Rows agents;
        QHash<QString, bool> interfaceActive; // extapis_uid -> switched on
        // The user folders below each system folder, in tree order, their counters still 0.
        QHash<int, Lines> sections; // system folder id -> lines
    };
    static Stored readStored(Dbfunc *db);
    // The counters of the tree's folders; read on any thread and connection as well.
    struct Counted
    {
        bool read = false;
        bool failed = false;
        Counts counts;       // ads per folder
        Counts activeCounts; // ads per user folder of "Aktiv"
        Counts unread;       // unread hits per search agent
        Counts messages;     // unread conversations per message folder
        Counts linked;       // shop links per interface folder
        bool interfaces = false;
    };
    static Counted readCounted(Dbfunc *db);
    // The lines a start would build from the database now, read on any thread and connection;
    // the counters only when a line's folder is not among `known`. False when a read failed.
    static bool readLines(Dbfunc *db, const QSet<int> &known, Lines &lines);

    explicit FolderTreeBuilder(Dbfunc *db);
    // Take what was read elsewhere; the builder reads itself what they do not hold.
    void setStored(Stored stored);
    void setCounted(Counted counted);

    Lines folderLines();
    QString folderText();
    void loadFolders(Lines &lines, int parentId, int depth, int group, const Counts &counts);
    // loadFolders from the lines made with the stored rows where there are.
    void appendSection(Lines &lines, int parentId, int group, const Counts &counts);
    static int GetFolderCount(int folderId, const Counts &counts);
    // Unread hits of all search agents, the counter of "Suchagent".
    DbRead<int> searchAgentUnreadCount();

private:
    void loadFoldersGuarded(Lines &lines, int parentId, int depth, int group, const Counts &counts,
                            QSet<int> &seen);
    void placeSearchAgents(Lines &lines, const Counts &unread);
    static Counts countsOf(const Rows &rows);
    static QString cleanName(QString name);
    static FolderModel::Line systemLine(int depth, const QString &icon, const QString &name, int id, int group,
                                        int count);

    Dbfunc *m_db;
    Stored m_stored;
    Counted m_counted;
};
