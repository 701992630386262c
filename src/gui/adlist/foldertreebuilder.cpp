#include "adlist/foldertreebuilder.h"

#include "adlist/agentfolder.h"
#include "adlist/foldermodel.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The third column of a tree line, its id; found without splitting the whole line.
int columnId(const QString &line)
{
    const int first = line.indexOf(QLatin1Char('\t'));
    const int second = first < 0 ? -1 : line.indexOf(QLatin1Char('\t'), first + 1);
    if (second < 0)
        return 0;
    const int third = line.indexOf(QLatin1Char('\t'), second + 1);
    return line.midRef(second + 1, third < 0 ? -1 : third - second - 1).trimmed().toInt();
}

int lineDepth(const QString &line)
{
    int depth = 0;
    while (depth < line.size() && line.at(depth) == QLatin1Char(' '))
        ++depth;
    return depth;
}

} // namespace

FolderTreeBuilder::FolderTreeBuilder(Dbfunc *db) : m_db(db) {}

int FolderTreeBuilder::GetFolderCount(int folderId, const Counts &counts)
{
    return counts.value(folderId);
}

FolderTreeBuilder::Counts FolderTreeBuilder::countsOf(const Rows &rows)
{
    Counts counts;
    for (const auto &row : rows)
        counts[row.value(QStringLiteral("folder")).toInt()] += row.value(QStringLiteral("M")).toInt();
    return counts;
}

QString FolderTreeBuilder::cleanName(QString name)
{
    name.remove(QLatin1Char('\r'));
    name.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\t'));
    return name;
}

QString FolderTreeBuilder::systemLine(int depth, const QString &icon, const QString &name, int id, int group,
                                      int count)
{
    return QString(depth, QLatin1Char(' '))
           + QStringList{icon, name, QString::number(id), QString::number(group), QString::number(count)}.join(
               QLatin1Char('\t'));
}

QString FolderTreeBuilder::folderText()
{
    // One pass over the folder index gives the ads per folder, per user folder of
    // "Aktiv" and the unread hits per search agent.
    Counts counts;
    Counts activeCounts;
    Counts unread;
    const Rows groups = m_db->select(QStringLiteral(
        "SELECT folder, folderactive, messageunread, count(*) AS M FROM items GROUP BY folder, folderactive, "
        "messageunread"));
    for (const auto &group : groups) {
        const QVariant folderValue = group.value(QStringLiteral("folder"));
        if (folderValue.isNull())
            continue;
        const int folder = folderValue.toInt();
        const QVariant activeValue = group.value(QStringLiteral("folderactive"));
        const bool hasActive = !activeValue.isNull();
        const int active = activeValue.toInt();
        const int n = group.value(QStringLiteral("M")).toInt();
        if ((hasActive && active == 0) || folder != -9)
            counts[folder] += n;
        if (hasActive && active > 0 && folder == -9)
            activeCounts[active] += n;
        const QVariant unreadValue = group.value(QStringLiteral("messageunread"));
        if (!unreadValue.isNull() && unreadValue.toInt() == 1)
            unread[folder] += n;
    }
    const Counts messages = countsOf(m_db->select(
        QStringLiteral("SELECT folder,count(id) AS M FROM conversationsx WHERE unread=1 AND archiv=0 AND account IN "
                       "(SELECT id FROM accounts) GROUP BY folder")));
    readFolders();

    QStringList lines;
    lines << systemLine(0, QStringLiteral("nappicon"), tr("Kleinanzeigen"), 0, -100, 0);
    lines << systemLine(1, QStringLiteral("Continue"), tr("Aktiv"), -9, -100, GetFolderCount(-9, counts));
    loadFolders(lines, -9, 2, -9, activeCounts);
    struct System
    {
        int depth;
        const char *icon;
        const char *name;
        int id;
        int group;
    };
    static const System systems[] = {
        {1, "Pause", QT_TRANSLATE_NOOP("MainWindow", "Reserviert"), -7, -100},
        {1, "Stop-red.png", QT_TRANSLATE_NOOP("MainWindow", "Beendet"), -8, -100},
        {1, "sale", QT_TRANSLATE_NOOP("MainWindow", "Verkauft"), -20, -100},
        {2, "help-file", QT_TRANSLATE_NOOP("MainWindow", "Auf Zahlung warten"), -6, -20},
        {2, "Portrait.png", QT_TRANSLATE_NOOP("MainWindow", "Auf Abholung warten"), -24, -20},
        {2, "Send-Flat-192", QT_TRANSLATE_NOOP("MainWindow", "Bezahlt, versenden"), -21, -20},
        {2, "Options", QT_TRANSLATE_NOOP("MainWindow", "Abgeschlossen"), -22, -20},
        {2, "delete-file", QT_TRANSLATE_NOOP("MainWindow", "Abgebrochen"), -23, -20},
        {1, "Open-folder-add", QT_TRANSLATE_NOOP("MainWindow", "Anzeigenausgang"), -2, -100},
        {1, "Schedule", QT_TRANSLATE_NOOP("MainWindow", "Geplant"), -3, -100},
    };
    for (const System &system : systems)
        lines << systemLine(system.depth, QLatin1String(system.icon), tr(system.name), system.id, system.group,
                            GetFolderCount(system.id, counts));

    lines << systemLine(1, QStringLiteral("Mailbox"), tr("Nachrichten"), -4, -4, GetFolderCount(0, messages));
    lines << systemLine(2, QStringLiteral("Flag-red"), tr("Spam"), -50, -4, GetFolderCount(-50, messages));
    loadFolders(lines, -4, 2, -4, messages);

    if (!m_db->select(QStringLiteral("SELECT * FROM extapis ORDER BY extapis_name ASC")).isEmpty()) {
        const Rows links = m_db->select(
            QStringLiteral("SELECT itf.folder_id, f.id AS folder,count(itf.item_id) AS M FROM itemstofolders itf, "
                           "folders f WHERE itf.folder_id=f.externalid GROUP BY itf.folder_id, f.id"));
        for (const auto &link : links)
            counts[link.value(QStringLiteral("folder")).toInt()] += link.value(QStringLiteral("M")).toInt();
        lines << systemLine(1, QStringLiteral(":/image32/images32/price-tag-2.png"), QStringLiteral("Schnittstellen"),
                            -33, -33, 0);
        loadFolders(lines, -33, 2, -33, counts);
    }

    lines << systemLine(1, QStringLiteral("Open-folder-full"), tr("Vorlagen"), -10, -10, GetFolderCount(-10, counts));
    loadFolders(lines, -10, 2, -10, counts);
    lines << systemLine(1, QStringLiteral("Search-Flat-196.png"), tr("Suchagent"), -5, -1, 0);
    loadFolders(lines, -5, 2, -1, counts);
    placeSearchAgents(lines, unread);
    return lines.join(QLatin1Char('\n'));
}

void FolderTreeBuilder::placeSearchAgents(QStringList &lines, const Counts &unread)
{
    const Rows agents = m_db->select(QStringLiteral("SELECT active,id,title,folder FROM searchquery ORDER BY folder,title ASC"));
    // The first line of each folder id, found once for all agents and only when one is filed in a folder.
    QHash<int, int> lineOfFolder;
    const auto lineOf = [&lines, &lineOfFolder](int folder) {
        if (lineOfFolder.isEmpty()) {
            for (int i = lines.size() - 1; i >= 0; --i)
                lineOfFolder.insert(columnId(lines.at(i)), i);
        }
        return lineOfFolder.value(folder, -1);
    };
    QHash<int, QStringList> placedAfter; // folder line -> its agents' lines, in order
    QStringList loose;                   // agents filed in no folder
    for (const auto &agent : agents) {
        const int folderId = AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt());
        QString name = agent.value(QStringLiteral("title")).toString();
        if (agent.value(QStringLiteral("active")).toInt() == 0)
            name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        name = cleanName(name);
        const int counter = GetFolderCount(folderId, unread);
        const int folder = agent.value(QStringLiteral("folder")).toInt();
        if (folder == 0 || folder == -5) {
            loose << systemLine(2, QStringLiteral("Analysis"), name, folderId, -5, counter);
            continue;
        }
        const int at = lineOf(folder);
        if (at < 0)
            continue;
        // One level below its folder, also when that folder is nested deeper.
        placedAfter[at] << systemLine(lineDepth(lines.at(at)) + 1, QStringLiteral("Analysis"), name, folderId, -5,
                                      counter);
    }
    QStringList placed;
    placed.reserve(lines.size() + agents.size());
    for (int i = 0; i < lines.size(); ++i) {
        placed << lines.at(i);
        placed << placedAfter.value(i);
    }
    lines = placed + loose;
}

void FolderTreeBuilder::loadFolders(QStringList &lines, int parentId, int depth, int group, const Counts &counts)
{
    QSet<int> seen;
    loadFoldersGuarded(lines, parentId, depth, group, counts, seen);
}

void FolderTreeBuilder::readFolders()
{
    m_folders.clear();
    m_foldersRead = true;
    // Read by column number: a map per folder cost more than the whole tree.
    enum { Name, Id, Modul, Parent, Platform, ExternalId, Expand, FirstCategory, CategoryCount = 7 };
    QSqlQuery query;
    if (!m_db->selectQuery(query,
                           QStringLiteral("SELECT foldername,id,modul,folderparentid,platform,externalid,expand,cat_ebay,"
                                          "cat_markt,cat_quoka,cat_kalaydo,cat_gebraucht,cat_shpock,cat_willhaben FROM "
                                          "folders ORDER BY foldername ASC, id ASC"),
                           {}))
        return;
    while (query.next()) {
        const QVariant modul = query.value(Modul);
        const QVariant parent = query.value(Parent);
        if (modul.isNull() || parent.isNull())
            continue; // never matched by a folder's parent and group
        Folder folder;
        folder.id = query.value(Id).toInt();
        folder.name = query.value(Name).toString();
        folder.platform = query.value(Platform).toString();
        folder.externalId = query.value(ExternalId).toString();
        folder.expand = query.value(Expand).toInt();
        folder.categories.reserve(CategoryCount);
        for (int i = 0; i < CategoryCount; ++i)
            folder.categories << query.value(FirstCategory + i).toString();
        m_folders[qMakePair(modul.toInt(), parent.toInt())].append(folder);
    }
}

void FolderTreeBuilder::loadFoldersGuarded(QStringList &lines, int parentId, int depth, int group,
                                           const Counts &counts, QSet<int> &seen)
{
    if (!m_foldersRead)
        readFolders();
    const QVector<Folder> children = m_folders.value(qMakePair(group, parentId));
    for (const Folder &folder : children) {
        const int id = folder.id;
        if (seen.contains(id))
            continue; // a cycle in folderparentid
        seen.insert(id);
        QString icon;
        if (group == -4)
            icon = QStringLiteral("Open-folder-full_blue");
        else if (group == -9)
            icon = QStringLiteral("folder_green");
        else
            icon = FolderModel::iconForPlatform(folder.platform, QStringLiteral("Open-folder-full"));
        QString name = folder.name;
        if (parentId == -33) {
            const QString uid = folder.externalId.section(QLatin1Char('_'), 0, 0);
            const QString active =
                m_db->selectOne(QStringLiteral("SELECT extapis_active FROM extapis WHERE extapis_uid=?"), {uid});
            if (active.toInt() == 0)
                name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        }
        // One string per line, made in place: the column lists joined and prefixed cost more than
        // the rest of a large tree.
        const QString numbers[] = {QString::number(id), QString::number(group),
                                   QString::number(GetFolderCount(id, counts))};
        QString line;
        line.reserve(depth + icon.size() + name.size() + folder.externalId.size() + 64);
        line.fill(QLatin1Char(' '), depth);
        line += icon;
        line += QLatin1Char('\t');
        line += cleanName(name);
        for (const QString &number : numbers) {
            line += QLatin1Char('\t');
            line += number;
        }
        line += QLatin1Char('\t');
        line += folder.externalId;
        line += QLatin1Char('\t');
        line += QString::number(folder.expand);
        for (const QString &category : folder.categories) {
            line += QLatin1Char('\t');
            line += category;
        }
        lines << line;
        loadFoldersGuarded(lines, id, depth + 1, group, counts, seen);
    }
}

int FolderTreeBuilder::searchAgentUnreadCount()
{
    return m_db
        ->selectOne(QStringLiteral("SELECT count(id) AS M FROM items WHERE folder IN (SELECT %1 FROM searchquery) "
                                   "AND messageunread = 1")
                        .arg(AgentFolder::sqlFolderOf(QStringLiteral("id"))))
        .toInt();
}
