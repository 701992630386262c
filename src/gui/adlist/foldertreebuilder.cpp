#include "adlist/foldertreebuilder.h"

#include "adlist/agentfolder.h"
#include "adlist/foldermodel.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"
#include "storage/sqliterows.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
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

FolderModel::Line FolderTreeBuilder::systemLine(int depth, const QString &icon, const QString &name, int id,
                                                int group, int count)
{
    FolderModel::Line line{depth, FolderNode(id, group, name, icon, QString(), QString(), QString(), QString(),
                                             QString(), QString(), QString(), nullptr),
                           false};
    line.folder.count = count;
    return line;
}

void FolderTreeBuilder::setStored(Stored stored)
{
    m_stored = std::move(stored);
}

QString FolderTreeBuilder::folderText()
{
    return FolderModel::textOf(folderLines());
}

void FolderTreeBuilder::setCounted(Counted counted)
{
    m_counted = std::move(counted);
}

FolderTreeBuilder::Counted FolderTreeBuilder::readCounted(Dbfunc *db)
{
    Counted counted;
    counted.read = true;
    // One pass over the folder index gives the ads per folder, per user folder of
    // "Aktiv" and the unread hits per search agent.
    Counts &counts = counted.counts;
    Counts &activeCounts = counted.activeCounts;
    Counts &unread = counted.unread;
    const DbRead<Rows> groups = db->select(QStringLiteral(
        "SELECT folder, folderactive, messageunread, count(*) AS M FROM items GROUP BY folder, folderactive, "
        "messageunread"));
    counted.failed = !groups.ok();
    for (const auto &group : groups.ok() ? groups.value() : Rows()) {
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
    const DbRead<Rows> messages = db->select(
        QStringLiteral("SELECT folder,count(id) AS M FROM conversationsx WHERE unread=1 AND archiv=0 AND account IN "
                       "(SELECT id FROM accounts) GROUP BY folder"));
    counted.failed = counted.failed || !messages.ok();
    if (messages.ok())
        counted.messages = countsOf(messages.value());
    const DbRead<int> interfaces = db->selectCount(QStringLiteral("SELECT extapis_uid FROM extapis"));
    counted.failed = counted.failed || !interfaces.ok();
    counted.interfaces = interfaces.ok() && interfaces.value() > 0;
    if (counted.interfaces) {
        const DbRead<Rows> links = db->select(
            QStringLiteral("SELECT itf.folder_id, f.id AS folder,count(itf.item_id) AS M FROM itemstofolders itf, "
                           "folders f WHERE itf.folder_id=f.externalid GROUP BY itf.folder_id, f.id"));
        counted.failed = counted.failed || !links.ok();
        for (const auto &link : links.ok() ? links.value() : Rows())
            counted.linked[link.value(QStringLiteral("folder")).toInt()] += link.value(QStringLiteral("M")).toInt();
    }
    return counted;
}

FolderTreeBuilder::Lines FolderTreeBuilder::folderLines()
{
    if (!m_counted.read)
        m_counted = readCounted(m_db);
    if (!m_stored.read)
        m_stored = readStored(m_db);
    Counts counts = m_counted.counts;
    const Counts &activeCounts = m_counted.activeCounts;
    const Counts &unread = m_counted.unread;
    const Counts &messages = m_counted.messages;

    Lines lines;
    lines.reserve(32 + m_stored.folderCount + m_stored.agents.size());
    lines.push_back(systemLine(0, QStringLiteral("nappicon"), tr("Kleinanzeigen"), 0, -100, 0));
    lines.push_back(systemLine(1, QStringLiteral("Continue"), tr("Aktiv"), -9, -100, GetFolderCount(-9, counts)));
    appendSection(lines, -9, -9, activeCounts);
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
        lines.push_back(systemLine(system.depth, QLatin1String(system.icon), tr(system.name), system.id,
                                   system.group, GetFolderCount(system.id, counts)));

    lines.push_back(systemLine(1, QStringLiteral("Mailbox"), tr("Nachrichten"), -4, -4, GetFolderCount(0, messages)));
    lines.push_back(systemLine(2, QStringLiteral("Flag-red"), tr("Spam"), -50, -4, GetFolderCount(-50, messages)));
    appendSection(lines, -4, -4, messages);

    if (m_counted.interfaces) {
        // The shop links count for their folders from here on, for templates and agents too.
        for (auto link = m_counted.linked.cbegin(); link != m_counted.linked.cend(); ++link)
            counts[link.key()] += link.value();
        lines.push_back(systemLine(1, QStringLiteral(":/image32/images32/price-tag-2.png"),
                                   QStringLiteral("Schnittstellen"), -33, -33, 0));
        appendSection(lines, -33, -33, counts);
    }

    lines.push_back(
        systemLine(1, QStringLiteral("Open-folder-full"), tr("Vorlagen"), -10, -10, GetFolderCount(-10, counts)));
    appendSection(lines, -10, -10, counts);
    lines.push_back(systemLine(1, QStringLiteral("Search-Flat-196.png"), tr("Suchagent"), -5, -1, 0));
    appendSection(lines, -5, -1, counts);
    placeSearchAgents(lines, unread);
    return lines;
}

void FolderTreeBuilder::placeSearchAgents(Lines &lines, const Counts &unread)
{
    const Rows &agents = m_stored.agents;
    // The first line of each folder id, found once for all agents and only when one is filed in a folder.
    QHash<int, int> lineOfFolder;
    const auto lineOf = [&lines, &lineOfFolder](int folder) {
        if (lineOfFolder.isEmpty()) {
            for (int i = int(lines.size()) - 1; i >= 0; --i)
                lineOfFolder.insert(lines[i].folder.id, i);
        }
        return lineOfFolder.value(folder, -1);
    };
    QHash<int, Lines> placedAfter; // folder line -> its agents' lines, in order
    Lines loose;                   // agents filed in no folder
    for (const auto &agent : agents) {
        const int folderId = AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt());
        QString name = agent.value(QStringLiteral("title")).toString();
        if (agent.value(QStringLiteral("active")).toInt() == 0)
            name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        name = cleanName(name);
        const int counter = GetFolderCount(folderId, unread);
        const int folder = agent.value(QStringLiteral("folder")).toInt();
        if (folder == 0 || folder == -5) {
            loose.push_back(systemLine(2, QStringLiteral("Analysis"), name, folderId, -5, counter));
            continue;
        }
        const int at = lineOf(folder);
        if (at < 0)
            continue;
        // One level below its folder, also when that folder is nested deeper.
        placedAfter[at].push_back(
            systemLine(lines[at].depth + 1, QStringLiteral("Analysis"), name, folderId, -5, counter));
    }
    if (placedAfter.isEmpty()) {
        lines.insert(lines.end(), loose.begin(), loose.end());
        return;
    }
    Lines placed;
    placed.reserve(lines.size() + agents.size());
    for (int i = 0; i < int(lines.size()); ++i) {
        placed.push_back(std::move(lines[i]));
        const auto after = placedAfter.constFind(i);
        if (after != placedAfter.cend())
            placed.insert(placed.end(), after->begin(), after->end());
    }
    placed.insert(placed.end(), loose.begin(), loose.end());
    lines = std::move(placed);
}

void FolderTreeBuilder::appendSection(Lines &lines, int parentId, int group, const Counts &counts)
{
    const auto section = m_stored.sections.constFind(parentId);
    if (section == m_stored.sections.cend()) {
        loadFolders(lines, parentId, 2, group, counts);
        return;
    }
    for (const FolderModel::Line &line : *section) {
        lines.push_back(line);
        lines.back().folder.count = GetFolderCount(line.folder.id, counts);
    }
}

void FolderTreeBuilder::loadFolders(Lines &lines, int parentId, int depth, int group, const Counts &counts)
{
    QSet<int> seen;
    loadFoldersGuarded(lines, parentId, depth, group, counts, seen);
}

FolderTreeBuilder::Stored FolderTreeBuilder::readStored(Dbfunc *db)
{
    Stored stored;
    stored.read = true;
    // Read by column number: a map per folder cost more than the whole tree.
    enum { Name, Id, Modul, Parent, Platform, ExternalId, Expand, FirstCategory, CategoryCount = 7 };
    const QString sql = QStringLiteral("SELECT foldername,id,modul,folderparentid,platform,externalid,expand,cat_ebay,"
                                       "cat_markt,cat_quoka,cat_kalaydo,cat_gebraucht,cat_shpock,cat_willhaben FROM "
                                       "folders ORDER BY foldername ASC, id ASC");
    const auto take = [&stored](auto &rows, auto isNull, auto number, auto text) {
        while (rows.next()) {
            if (isNull(Modul) || isNull(Parent))
                continue; // never matched by a folder's parent and group
            Folder folder;
            folder.id = number(Id);
            folder.name = text(Name);
            folder.platform = text(Platform);
            folder.externalId = text(ExternalId);
            folder.expand = number(Expand);
            folder.categories.reserve(CategoryCount);
            for (int i = 0; i < CategoryCount; ++i)
                folder.categories << text(FirstCategory + i);
            stored.folders[qMakePair(number(Modul), number(Parent))].append(folder);
            ++stored.folderCount;
        }
    };
    if (sqlite3 *connection = SqliteRows::connectionOf(db->database())) {
        // Straight through SQLite: thousands of folders through Qt's row values kept the
        // window's start waiting for this read.
        SqliteRows rows(connection);
        if (rows.exec(sql, {})) {
            take(
                rows, [&rows](int column) { return rows.type(column) == SqliteRows::Null; },
                [&rows](int column) { return int(rows.integer(column)); },
                [&rows](int column) { return rows.text(column); });
        }
        if (rows.failed()) {
            stored.failed = true;
            qWarning() << "SQL Error: " << rows.lastError().text();
            DatabaseDamage::meets(rows.lastError(), db->database().driver());
        }
    } else {
        QSqlQuery query;
        if (db->selectQuery(query, sql, {}))
            take(
                query, [&query](int column) { return query.value(column).isNull(); },
                [&query](int column) { return query.value(column).toInt(); },
                [&query](int column) { return query.value(column).toString(); });
        else
            stored.failed = true;
        stored.failed = stored.failed || query.lastError().isValid();
        query.finish();
    }
    const DbRead<Rows> agents =
        db->select(QStringLiteral("SELECT active,id,title,folder FROM searchquery ORDER BY folder,title ASC"));
    stored.failed = stored.failed || !agents.ok();
    if (agents.ok())
        stored.agents = agents.value();
    const DbRead<Rows> interfaces = db->select(QStringLiteral("SELECT extapis_uid, extapis_active FROM extapis"));
    stored.failed = stored.failed || !interfaces.ok();
    for (const auto &row : interfaces.ok() ? interfaces.value() : Rows())
        stored.interfaceActive.insert(row.value(QStringLiteral("extapis_uid")).toString(),
                                      row.value(QStringLiteral("extapis_active")).toInt() != 0);
    // The lines as far as they need no counter, so that little is left for the window's thread.
    FolderTreeBuilder builder(db);
    builder.setStored(stored);
    for (const auto &section : {qMakePair(-9, -9), qMakePair(-4, -4), qMakePair(-33, -33), qMakePair(-10, -10),
                                qMakePair(-5, -1)}) {
        Lines lines;
        builder.loadFolders(lines, section.first, 2, section.second, Counts());
        stored.sections.insert(section.first, std::move(lines));
    }
    return stored;
}

void FolderTreeBuilder::loadFoldersGuarded(Lines &lines, int parentId, int depth, int group, const Counts &counts,
                                           QSet<int> &seen)
{
    if (!m_stored.read)
        m_stored = readStored(m_db);
    const auto children = m_stored.folders.constFind(qMakePair(group, parentId));
    if (children == m_stored.folders.cend())
        return;
    for (const Folder &folder : *children) {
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
            if (!m_stored.interfaceActive.value(uid, false))
                name += QLatin1Char(' ') + FolderModel::inactiveMarker();
        }
        const QStringList &categories = folder.categories;
        const auto category = [&categories](int n) { return n < categories.size() ? categories.at(n) : QString(); };
        FolderModel::Line line{depth,
                               FolderNode(id, group, cleanName(name), icon, category(0), category(1), category(2),
                                          category(3), category(4), category(5), category(6), nullptr),
                               true};
        line.folder.count = GetFolderCount(id, counts);
        line.folder.externalId = folder.externalId;
        line.folder.expanded = folder.expand == 1;
        lines.push_back(std::move(line));
        loadFoldersGuarded(lines, id, depth + 1, group, counts, seen);
    }
}

bool FolderTreeBuilder::readLines(Dbfunc *db, const QSet<int> &known, Lines &lines)
{
    Stored stored = readStored(db);
    if (stored.failed)
        return false;
    // Without counters first: they cost a pass over every ad, and only new folders need them.
    Counted uncounted;
    uncounted.read = true;
    const DbRead<int> interfaces = db->selectCount(QStringLiteral("SELECT extapis_uid FROM extapis"));
    if (!interfaces.ok())
        return false;
    uncounted.interfaces = interfaces.value() > 0;
    FolderTreeBuilder builder(db);
    builder.setStored(std::move(stored));
    builder.setCounted(uncounted);
    lines = builder.folderLines();
    const bool fresh = std::any_of(lines.cbegin(), lines.cend(), [&known](const FolderModel::Line &line) {
        return FolderModel::isFollowed(line.folder) && !known.contains(line.folder.id);
    });
    if (!fresh)
        return true;
    Counted counted = readCounted(db);
    if (counted.failed)
        return false;
    builder.setCounted(std::move(counted));
    lines = builder.folderLines();
    return true;
}

DbRead<int> FolderTreeBuilder::searchAgentUnreadCount()
{
    const DbRead<QString> count =
        m_db->selectOne(QStringLiteral("SELECT count(id) AS M FROM items WHERE folder IN (SELECT %1 FROM searchquery) "
                                       "AND messageunread = 1")
                            .arg(AgentFolder::sqlFolderOf(QStringLiteral("id"))));
    if (!count.ok())
        return count.failedAs<int>();
    return DbRead<int>::read(count.value().toInt());
}
