#include "shopimport/interfacefolders.h"

#include "common/releaselater.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QMap>

#include <algorithm>

namespace {
constexpr int kInterfaceGroup = -33;
} // namespace

InterfaceFolders::InterfaceFolders(Dbfunc &db, const QString &uid, const Kind &kind)
    : m_db(db)
    , m_uid(uid)
    , m_kind(kind)
{
}

InterfaceFolders::~InterfaceFolders()
{
    releaseInBackground(m_rows);
}

bool InterfaceFolders::load()
{
    m_rows.clear();
    const DbRead<DbRows> rows =
        m_db.select(QStringLiteral("SELECT id, foldername, folderparentid, externalid FROM folders WHERE externalid LIKE ? "
                                   "ESCAPE '!' ORDER BY id"),
                    {Dbfunc::likeLiteral(m_uid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!rows.ok())
        return false;
    for (const DbRow &row : *rows) {
        const QString externalId = row.value(QStringLiteral("externalid")).toString();
        if (m_rows.contains(externalId))
            continue;
        m_rows.insert(externalId, Row{row.value(QStringLiteral("id")).toInt(),
                                      row.value(QStringLiteral("foldername")).toString(),
                                      row.value(QStringLiteral("folderparentid")).toInt()});
    }
    return true;
}

int InterfaceFolders::insertFolder(const QString &name, const QString &externalId, int parent,
                                   const QString &platform)
{
    const int id = m_db.insertSql(QStringLiteral("INSERT INTO folders (foldername,modul,externalid,folderparentid,"
                                                 "platform) VALUES (?,?,?,?,?)"),
                                  {name, kInterfaceGroup, externalId, parent, platform});
    if (id > 0)
        m_rows.insert(externalId, Row{id, name, parent});
    return id;
}

int InterfaceFolders::storeRoot(const QString &interfaceName)
{
    const QString external = rootExternalId();
    int id = 0;
    const auto found = m_rows.find(external);
    if (found != m_rows.end()) {
        id = found->id;
        if (found->name != interfaceName
            && m_db.executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {interfaceName, id}))
            found->name = interfaceName;
    } else {
        id = insertFolder(interfaceName, external, kInterfaceGroup, m_kind.rootPlatform);
    }
    // The node gets the row's id, so the new node shows the folder's ads before the tree is rebuilt.
    m_requests << Request{Request::Api, id, external, m_kind.type, interfaceName};
    return id;
}

int InterfaceFolders::folderId(const QString &categoryId) const
{
    return m_rows.value(externalId(categoryId)).id;
}

int InterfaceFolders::store(const QString &categoryId, const QString &parentId, const QString &name)
{
    QString parentExternal = externalId(parentId);
    // 0: the parent's folder does not exist (yet); the folder hangs nowhere until a later pass.
    int parent = m_rows.value(parentExternal).id;
    if (parent == 0 && m_kind.form == Form::UnderRoot) {
        parentExternal = rootExternalId();
        parent = m_rows.value(parentExternal).id;
    }
    const QString external = externalId(categoryId);
    const auto found = m_rows.find(external);
    if (found == m_rows.end()) {
        const int id = insertFolder(name, external, parent, m_kind.folderPlatform);
        m_requests << Request{Request::Item, id, external, parentExternal, name};
        return id;
    }
    const int id = found->id;
    if (m_kind.form == Form::Moving) {
        // A parent row that vanished, or a new parent without a folder, leaves the folder where it is.
        const bool parentKnown = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                             [&found](const Row &row) { return row.id == found->parent; });
        const bool moved = parent != 0 && parentKnown && found->parent != parent;
        if (moved && m_db.executeSQL(QStringLiteral("UPDATE folders SET folderparentid = ? WHERE id=?"), {parent, id})) {
            found->parent = parent;
            m_requests << Request{Request::Remove, 0, external, QString(), QString()};
        }
        if (found->name != name
            && m_db.executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {name, id}))
            found->name = name;
    } else if (m_kind.form == Form::Correcting) {
        if (found->name == name && found->parent == parent)
            return id;
        qInfo().noquote() << "korrigiere Ordner" << name;
        if (m_db.executeSQL(QStringLiteral("UPDATE folders SET folderparentid=?, foldername=? WHERE id=?"),
                            {parent, name, id})) {
            found->name = name;
            found->parent = parent;
        }
    } else if (found->name != name) {
        // The stored parent stays: a category moved in the shop keeps its folder's place.
        if (m_db.executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {name, id}))
            found->name = name;
    }
    m_requests << Request{Request::Item, id, external, parentExternal, name};
    return id;
}

void InterfaceFolders::remove(const QString &externalId)
{
    m_requests << Request{Request::Remove, 0, externalId, QString(), QString()};
    if (m_db.executeSQL(QStringLiteral("DELETE FROM folders WHERE externalid = ?"), {externalId}))
        m_rows.remove(externalId);
}

void InterfaceFolders::removeVanished(const QSet<QString> &seenExternalIds)
{
    // In the order the rows were made.
    QMap<int, QString> byId;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (!it.key().isEmpty() && it.key() != rootExternalId() && !seenExternalIds.contains(it.key()))
            byId.insert(it->id, it.key());
    }
    for (const QString &externalId : qAsConst(byId))
        remove(externalId);
}

bool InterfaceFolders::removeDeletedCategories(const QSet<QString> &categoryIds)
{
    QMap<int, QString> byId;
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        const QStringList parts = it.key().split(QLatin1Char('_'));
        if (parts.size() == 2 && parts.at(1) != QLatin1String("0") && !categoryIds.contains(parts.at(1)))
            byId.insert(it->id, it.key());
    }
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        if (!m_db.executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE folder_id = ?"), {it.value()})
            || !m_db.executeSQL(QStringLiteral("UPDATE items SET folder=0 WHERE folder = ?"), {it.key()}))
            return false;
        remove(it.value());
    }
    return true;
}

void InterfaceFolders::removeCategories()
{
    removeVanished({});
}

QList<InterfaceFolders::Request> InterfaceFolders::takeRequests()
{
    QList<Request> requests;
    requests.swap(m_requests);
    return requests;
}

QList<int> categoryTreeOrder(const QList<qint64> &ids, const QList<qint64> &parents, qint64 rootParent)
{
    // Children per parent, in list order; each id once, the first listing counts.
    QHash<qint64, QList<int>> children;
    QSet<qint64> listed;
    for (int i = 0; i < ids.size(); ++i) {
        const qint64 id = ids.at(i);
        if (id == rootParent || listed.contains(id))
            continue;
        listed.insert(id);
        children[parents.at(i)].append(i);
    }
    // Depth first from the root, without recursion: a deep shop tree must not exhaust the stack.
    // Every id is entered once, so a cycle below the root ends as well.
    QList<int> order;
    QSet<qint64> entered{rootParent};
    QList<int> stack;
    const QList<int> top = children.value(rootParent);
    for (auto it = top.crbegin(); it != top.crend(); ++it)
        stack << *it;
    while (!stack.isEmpty()) {
        const int index = stack.takeLast();
        const qint64 id = ids.at(index);
        if (entered.contains(id))
            continue;
        entered.insert(id);
        order << index;
        const QList<int> below = children.value(id);
        for (auto it = below.crbegin(); it != below.crend(); ++it)
            stack << *it;
    }
    return order;
}
