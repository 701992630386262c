#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

class Dbfunc;

// The interface folders of one shop interface: the folders rows (modul -33) that
// mirror the interface itself (external id uid + "_0") and each shop category
// (uid + "_" + category id). The rows are read once and kept in step while a
// category import stores its categories; the requests for the folder tree are
// collected, so the worker sends them only once the rows are committed.
class InterfaceFolders
{
public:
    // Renaming: a known category only gets its name again, its parent stays.
    // Correcting: a known category gets name and parent when either changed.
    // Under root: renaming, and a category whose parent has no folder hangs below the root.
    // Moving: correcting, and a folder that moved is dropped from the tree and shown again
    // below its new parent; a folder keeps its place while its new parent has no folder.
    enum class Form { Renaming, Correcting, UnderRoot, Moving };
    struct Kind
    {
        QString rootPlatform;
        QString folderPlatform;
        QString type; // sent with the root folder, chooses its icon
        Form form;
    };
    static Kind wooCommerce() { return {QStringLiteral("woocommerce"), QStringLiteral("woocommerceFolder"),
                                        QStringLiteral("woocommerce"), Form::Correcting}; }
    static Kind bridge() { return {QStringLiteral("individual"), QStringLiteral("individualFolder"),
                                   QStringLiteral("individual"), Form::Correcting}; }
    static Kind plentymarkets() { return {QStringLiteral("plentymarkets"), QStringLiteral("PlentyFolder"),
                                          QStringLiteral("plentymarkets"), Form::Renaming}; }
    static Kind afterbuy() { return {QStringLiteral("afterbuy"), QStringLiteral("AfterbuyFolder"),
                                     QStringLiteral("afterbuy"), Form::Renaming}; }
    static Kind jtl() { return {QStringLiteral("JTL"), QStringLiteral("JTLFolder"), QStringLiteral("JTL"),
                                Form::Moving}; }
    static Kind magento() { return {QStringLiteral("magento"), QStringLiteral("MagentoFolder"),
                                    QStringLiteral("magento"), Form::UnderRoot}; }

    // One request for the folder tree, in the order the rows were written.
    struct Request
    {
        enum Type { Api, Item, Remove };
        Type type;
        int id;
        QString externalId;
        QString parentExternalId; // Item: the parent's external id; Api: the type text
        QString name;
    };

    InterfaceFolders(Dbfunc &db, const QString &uid, const Kind &kind);
    ~InterfaceFolders();

    QString externalId(const QString &categoryId) const { return m_uid + QLatin1Char('_') + categoryId; }
    QString rootExternalId() const { return externalId(QStringLiteral("0")); }

    // Reads the interface's rows; false on a database error.
    bool load();
    // Stores the root folder under the interface name, or renames it; its row id, 0 on failure.
    int storeRoot(const QString &interfaceName);
    // Stores one category below its parent category ("0": the root folder) by the kind's form;
    // its row id, 0 when the row could not be written.
    int store(const QString &categoryId, const QString &parentId, const QString &name);
    // The row id of a category's folder ("0": the root folder), 0 when there is none.
    int folderId(const QString &categoryId) const;
    // The row id of the interface folder with that external id, 0 when there is none.
    int folderIdOf(const QString &externalId) const { return m_rows.value(externalId).id; }
    // Removes the folders whose external id was not seen in this pass (the root counts as seen).
    void removeVanished(const QSet<QString> &seenExternalIds);
    // Removes the folders of categories that are not among `categoryIds`, with their ads'
    // folder links; the ads filed in them lose their folder. False when a statement failed.
    bool removeDeletedCategories(const QSet<QString> &categoryIds);
    // Removes every category folder, keeping the root folder.
    void removeCategories();

    QList<Request> takeRequests();

private:
    struct Row
    {
        int id = 0;
        QString name;
        int parent = 0;
    };
    int insertFolder(const QString &name, const QString &externalId, int parent, const QString &platform);
    void remove(const QString &externalId);

    Dbfunc &m_db;
    QString m_uid;
    Kind m_kind;
    QHash<QString, Row> m_rows; // by external id; the first row of a duplicated id
    QList<Request> m_requests;
};

// The order in which a category list is stored from the top: the categories below
// `rootParent`, each followed at once by its whole subtree, in list order. A category
// listed again, one with the root's id, and one whose parents do not lead to the root
// (a cycle included) are left out. Gives indexes into the lists.
QList<int> categoryTreeOrder(const QList<qint64> &ids, const QList<qint64> &parents, qint64 rootParent);
