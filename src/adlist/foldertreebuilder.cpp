#include "adlist/foldertreebuilder.h"

#include "adlist/agentfolder.h"
#include "adlist/foldermodel.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

int columnId(const QString &line)
{
    const QStringList columns = line.trimmed().split(QLatin1Char('\t'));
    return columns.size() > 2 ? columns.at(2).toInt() : 0;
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

int FolderTreeBuilder::GetFolderCount(int folderId, const Rows &rows)
{
    for (const auto &row : rows) {
        if (row.value(QStringLiteral("folder")).toInt() == folderId)
            return row.value(QStringLiteral("M")).toInt();
    }
    return 0;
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
    Rows counts = m_db->select(QStringLiteral(
        "SELECT folder,count(id) AS M FROM items WHERE (folderactive=0 OR folder <> -9) GROUP BY folder"));
    const Rows activeCounts = m_db->select(QStringLiteral("SELECT folderactive as folder,count(id) AS M FROM items "
                                                          "WHERE folderactive > 0 AND folder=-9 GROUP BY folderactive"));
    const Rows unread = m_db->select(
        QStringLiteral("SELECT folder,count(id) AS M FROM items WHERE messageunread=1 GROUP BY folder"));
    const Rows messages = m_db->select(
        QStringLiteral("SELECT folder,count(id) AS M FROM conversationsx WHERE unread=1 AND archiv=0 AND account IN "
                       "(SELECT id FROM accounts) GROUP BY folder"));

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
        for (const auto &link : links) {
            const int folder = link.value(QStringLiteral("folder")).toInt();
            const int linked = link.value(QStringLiteral("M")).toInt();
            bool merged = false;
            for (auto &row : counts) {
                if (row.value(QStringLiteral("folder")).toInt() == folder) {
                    row.insert(QStringLiteral("M"), row.value(QStringLiteral("M")).toInt() + linked);
                    merged = true;
                    break;
                }
            }
            if (!merged)
                counts.append({{QStringLiteral("folder"), folder}, {QStringLiteral("M"), linked}});
        }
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

void FolderTreeBuilder::placeSearchAgents(QStringList &lines, const Rows &unread)
{
    const Rows agents = m_db->select(QStringLiteral("SELECT active,id,title,folder FROM searchquery ORDER BY folder,title ASC"));
    QMap<int, int> placedAfter; // folder line position -> agents placed after it
    for (const auto &agent : agents) {
        const int folderId = AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt());
        QString name = agent.value(QStringLiteral("title")).toString();
        if (agent.value(QStringLiteral("active")).toInt() == 0)
            name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        name = cleanName(name);
        const int counter = GetFolderCount(folderId, unread);
        const int folder = agent.value(QStringLiteral("folder")).toInt();
        if (folder == 0 || folder == -5) {
            lines << systemLine(2, QStringLiteral("Analysis"), name, folderId, -5, counter);
            continue;
        }
        int at = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (columnId(lines.at(i)) == folder) {
                at = i;
                break;
            }
        }
        if (at < 0)
            continue;
        // One level below its folder, also when that folder is nested deeper.
        const int n = placedAfter.value(at);
        lines.insert(at + 1 + n, systemLine(lineDepth(lines.at(at)) + 1, QStringLiteral("Analysis"), name, folderId,
                                            -5, counter));
        placedAfter[at] = n + 1;
        // Positions behind the insertion move down by one.
        QMap<int, int> moved;
        for (auto it = placedAfter.cbegin(); it != placedAfter.cend(); ++it)
            moved.insert(it.key() > at ? it.key() + 1 : it.key(), it.value());
        placedAfter = moved;
    }
}

void FolderTreeBuilder::loadFolders(QStringList &lines, int parentId, int depth, int group, const Rows &counts)
{
    QSet<int> seen;
    loadFoldersGuarded(lines, parentId, depth, group, counts, seen);
}

void FolderTreeBuilder::loadFoldersGuarded(QStringList &lines, int parentId, int depth, int group,
                                           const Rows &counts, QSet<int> &seen)
{
    const Rows rows = m_db->select(
        QStringLiteral("SELECT foldername,id,platform,externalid,expand,cat_ebay,cat_markt,cat_quoka,cat_kalaydo, "
                       "cat_gebraucht, cat_shpock, cat_willhaben FROM folders WHERE modul = ? AND folderparentid=? "
                       "ORDER BY foldername ASC, id ASC"),
        {group, parentId});
    for (const auto &row : rows) {
        const int id = row.value(QStringLiteral("id")).toInt();
        if (seen.contains(id))
            continue; // a cycle in folderparentid
        seen.insert(id);
        QString icon;
        if (group == -4)
            icon = QStringLiteral("Open-folder-full_blue");
        else if (group == -9)
            icon = QStringLiteral("folder_green");
        else
            icon = FolderModel::iconForPlatform(row.value(QStringLiteral("platform")).toString(),
                                                QStringLiteral("Open-folder-full"));
        QString name = row.value(QStringLiteral("foldername")).toString();
        const QString externalId = row.value(QStringLiteral("externalid")).toString();
        if (parentId == -33) {
            const QString uid = externalId.section(QLatin1Char('_'), 0, 0);
            const QString active =
                m_db->selectOne(QStringLiteral("SELECT extapis_active FROM extapis WHERE extapis_uid=?"), {uid});
            if (active.toInt() == 0)
                name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        }
        QStringList columns{icon,
                            cleanName(name),
                            QString::number(id),
                            QString::number(group),
                            QString::number(GetFolderCount(id, counts)),
                            externalId,
                            QString::number(row.value(QStringLiteral("expand")).toInt())};
        for (const char *cat : {"cat_ebay", "cat_markt", "cat_quoka", "cat_kalaydo", "cat_gebraucht", "cat_shpock",
                                "cat_willhaben"})
            columns << row.value(QLatin1String(cat)).toString();
        lines << QString(depth, QLatin1Char(' ')) + columns.join(QLatin1Char('\t'));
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
