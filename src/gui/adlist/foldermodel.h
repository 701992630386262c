#pragma once

#include "adlist/foldernode.h"

#include <QAbstractItemModel>
#include <QList>
#include <QSet>
#include <QStringList>

#include <vector>

struct AdListState;
class BackgroundUnit;
class Dbfunc;
class QMimeData;
class QListWidget;
class QTreeView;
class ItemListWidget;

// The folder tree: built once from the folder text (or the same lines as records), then changed in place.
class FolderModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // One line of the folder text as a record: the folder at its depth, not yet placed.
    struct Line
    {
        int depth = 0;
        FolderNode folder;
        // Written with external id, expand flag and categories (a user folder's line).
        bool full = false;
    };
    using Lines = std::vector<Line>;

    FolderModel(QString folderText, Dbfunc *db, ItemListWidget *adList, QObject *parent, QTreeView *folderView);
    // The same tree without writing and parsing the text again.
    FolderModel(const Lines &lines, Dbfunc *db, ItemListWidget *adList, QObject *parent, QTreeView *folderView);
    ~FolderModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Drag and drop onto the tree (foldermodel_drop.cpp).
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // One entry of a dragged list: a row id and the second value ("id|value").
    struct DragEntry
    {
        int id = 0;
        int value = 0;
    };
    // Entries whose two fields are whole numbers (a positive id); anything else is skipped.
    static QList<DragEntry> parseDragList(const QByteArray &payload, bool needValue);

    void setupModelData(const QStringList &lines, FolderNode *parent);
    void setupModelData(const Lines &lines, FolderNode *parent);
    // The folder text of the lines, as the parser reads it back.
    static QString textOf(const Lines &lines);
    FolderNode *rootNode() const { return m_root; }
    FolderNode *searchAgentRoot() const { return m_searchAgentRoot; }
    const QList<FolderNode *> &expandList() const { return m_expandList; }
    QModelIndex indexOfNode(FolderNode *node) const;
    // The resource path the folder is drawn with; empty for no icon.
    static QString iconPath(const FolderNode *node);
    static QString inactiveMarker();
    // Icon of a shop-interface or user folder by its platform or interface type.
    static QString iconForPlatform(const QString &platform, const QString &fallback);

    FolderNode *findFolderWithId(int id) const;
    // Gives the list state the external id, subfolder and child ids of its current folder.
    void fillListState(AdListState &state) const;
    static void findFolderWithIdFromParent(int id, FolderNode *node, FolderNode *&result);
    FolderNode *findFolderWithExternalId(const QString &externalId) const;
    static void findFolderWithExternalIdFromParent(const QString &externalId, FolderNode *node, FolderNode *&result);
    bool isFolderAsChildHere(int parentId, int childId) const;
    static bool isParentOfTarget(int id, FolderNode *node);
    static void getAllMyKids(FolderNode *node, QStringList &ids);
    void setupExpandStates();
    void selectFolderWithId(int id);
    void updateNodes();

    void setConversationList(QListWidget *list) { m_conversationList = list; }
    QListWidget *conversationList() const { return m_conversationList; }
    ItemListWidget *adList() const { return m_adList; }
    Dbfunc *database() const { return m_db; }
    // Runs the drops of many ads off the window's thread; no second drop is taken while it runs.
    BackgroundUnit *backgroundWork() const { return m_work; }

    // The folders that stand in the database's tables and may change on another workstation:
    // user and interface folders, "Schnittstellen" and the search agents.
    static bool isFollowed(const FolderNode &node);
    QSet<int> followedIds() const;
    // Counts the changes of the tree's shape: a read begun before one may be older than the tree.
    quint64 structureVersion() const { return m_structureVersion; }
    // Brings the followed folders in step with the lines a start would build now: new ones are
    // placed where the start places them (with their counters), gone ones leave with what lies
    // below them, moved ones follow, and names, states and categories take the lines' values.
    // True when folders came, went or moved.
    bool followLines(const Lines &lines);

    void addToSearchAgent(const QString &name, int id, int folderId);
    void addFolder(const QString &name, int id, const QModelIndex &parent, int modul, bool sort);
    void addChildFolder(FolderNode *parent, FolderNode *child);
    void addChildFolderByName(FolderNode *parent, FolderNode *child);
    void addChilds(FolderNode *target, FolderNode *source);
    bool killRow(const QModelIndex &index);

public slots:
    void ChangeFolderCount(int folder, int changevalue, bool setcount, bool fromSyncOnly = false);
    void SetSearchAgentBlockMode(int folder, int blocked);
    void CheckAndAddInterfaceFolder();
    void CheckAndAddInterfaceApi(int id, QString externalId, QString name, QString type);
    void CheckAndAddInterfaceFolderItem(int id, QString externalId, QString parentExternalId, QString name);
    void removeFolderWithExternalId(QString extId);
    void renameFolderWithExternalId(QString extId, QString newName);

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void showEndWindowForDeleted(QString internalId, int targetFolder);
    // A drop whose database part runs in the background has ended (rows and counters changed when ok).
    // error: the database's reason when the drop did not stand.
    void adsDropped(bool ok, const QString &error);

private:
    // The parser's parents with their depths while lines are placed.
    struct Placing
    {
        QList<FolderNode *> parents;
        QList<int> depths{0};
        const QString marker = inactiveMarker();
    };
    static FolderNode *parentAt(Placing &placing, int depth);
    void place(const Placing &placing, FolderNode *top, FolderNode *node);
    void createRoot();

    bool dropAdsIntoActiveSubfolder(const QList<DragEntry> &ads, int target);
    bool dropAdsIntoTemplatesOrSold(const QList<DragEntry> &ads, int target);
    bool dropConversations(const QList<DragEntry> &conversations, int target);
    bool dropFolder(const QMimeData *data, const QString &format, FolderNode *target);
    void reparent(FolderNode *source, FolderNode *target);
    // What a drop of ads changed, known once its unit of work ran.
    struct AdDropOutcome;
    // Counters, rows and the sale dialogs of a drop of ads, once the database took it.
    void endAdDrop(bool ok, const QString &error, int target, const AdDropOutcome &outcome);
    FolderNode *nodeOf(const QModelIndex &index) const;
    QModelIndex matchId(int id) const;
    void removeNode(FolderNode *node);
    void writeSyncEntry(int folder, int counter);
    static int sumOfChildren(const FolderNode *node);

    FolderNode *m_root = nullptr;
    FolderNode *m_searchAgentRoot = nullptr;
    QList<FolderNode *> m_expandList;
    QList<FolderNode *> m_detached;
    Dbfunc *m_db = nullptr;
    ItemListWidget *m_adList = nullptr;
    QTreeView *m_folderView = nullptr;
    QListWidget *m_conversationList = nullptr;
    BackgroundUnit *m_work = nullptr;
    quint64 m_structureVersion = 0;
};
