#include "adactions/addeleter.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/schemadefinition.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr int kScheduled = -3;
constexpr int kOutbox = -2;
constexpr int kTemplates = -10;

} // namespace

AdDeleter::AdDeleter(const AdActionContext &context)
    : m_context(context)
    , m_db(context.db)
{
}

AdDeleter::Result AdDeleter::remove(const QList<DeletedRow> &rows, int folder, int folderKind)
{
    Result result;
    const int total = rows.size();
    const bool started = m_db->beginWork();
    bool ok = removeRows(rows, folder, folderKind, result);
    if (!m_db->endWork(started, ok))
        ok = false;
    finish(result, ok, result.counts, result.pictures);
    if (ok) {
        addRemoveInfo(folder, result.handled);
        tellOldFolders(result);
    }
    m_context.notifier->progress(tr("Fertig"), total, total);
    return result;
}

AdDeleter::Result AdDeleter::removeInUnit(const QList<DeletedRow> &rows, int folder, int folderKind)
{
    Result result;
    result.ok = removeRows(rows, folder, folderKind, result);
    if (result.ok)
        addRemoveInfo(folder, result.handled);
    else
        result.handled.clear();
    m_context.notifier->progress(tr("Fertig"), rows.size(), rows.size());
    return result;
}

void AdDeleter::finishRemoval(const Result &result)
{
    if (m_context.rows)
        m_context.rows->removeAds(result.handled);
    for (auto it = result.counts.constBegin(); it != result.counts.constEnd(); ++it) {
        if (it.value() != 0)
            m_context.counters->changeCount(it.key(), it.value());
    }
    tellOldFolders(result);
}

void AdDeleter::tellOldFolders(const Result &result)
{
    if (result.withoutOldFolder == 1)
        m_context.notifier->message(tr("Bei einer Anzeige ist der ursprüngliche Ordner nicht mehr vorhanden, sie "
                                       "wurde in den Vorlagenhauptordner verschoben"),
                                    1);
    else if (result.withoutOldFolder > 1)
        m_context.notifier->message(tr("Bei %1 Anzeigen ist der ursprüngliche Ordner nicht mehr vorhanden, diese "
                                       "wurden in den Vorlagenhauptordner verschoben")
                                        .arg(result.withoutOldFolder),
                                    1);
}

// The changes of the rows in the database; what they mean for counters and pictures goes into `result`.
bool AdDeleter::removeRows(const QList<DeletedRow> &rows, int folder, int folderKind, Result &result)
{
    QMap<int, int> &counts = result.counts;
    const bool agent = isAgentFolder(folder, folderKind);
    const bool shop = folderKind == -33;
    QString lastUid;
    const int total = rows.size();
    m_context.notifier->progress(tr("Löschen..."), total, 0);
    bool ok = true;
    int n = 0;
    for (const DeletedRow &row : rows) {
        m_context.notifier->progress(tr("Löschen..."), total, ++n);
        const QVariant id = Dbfunc::idValue(row.id);
        if (folder == kScheduled) {
            const DbRead<int> old = m_db->selectCount(QStringLiteral("SELECT id FROM folders WHERE id=?"), {row.folderOld});
            // Unread, the ad's way back is unknown: the unit fails and nothing moves.
            if (!old.ok()) {
                ok = false;
                break;
            }
            const bool oldExists = old.value() > 0;
            const int target = oldExists ? row.folderOld : kTemplates;
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET planning='', folder=? WHERE id=?"), {target, id});
            if (!oldExists)
                ++result.withoutOldFolder;
            counts[kScheduled] -= 1;
            counts[target] += 1;
        } else if (folder == kOutbox) {
            // An ad whose old folder is the outbox itself would stay queued: it goes to the templates.
            const int back = row.folderOld == kOutbox ? kTemplates : row.folderOld;
            ok = m_db->executeSQL(
                QStringLiteral("UPDATE items SET planning='', lasterror='', is_edit=0, folder=? WHERE id=?"), {back, id});
            counts[kOutbox] -= 1;
            counts[row.folderActive != 0 ? row.folderActive : back] += 1;
        } else {
            ok = deleteAd(row, agent, shop, lastUid, counts);
            if (ok && !row.picture.trimmed().isEmpty()) {
                QString path = row.picture.trimmed();
                if (agent && !path.contains(QLatin1Char('/')) && !path.contains(QLatin1Char('\\')))
                    path = m_db->getCurrentAgentImageDir() + path;
                result.pictures << path;
            }
        }
        if (!ok)
            break;
        result.handled << row.id;
    }
    return ok;
}

bool AdDeleter::deleteAd(const DeletedRow &row, bool agent, bool shop, QString &lastUid, QMap<int, int> &counts)
{
    const QVariant id = Dbfunc::idValue(row.id);
    if (!m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"), {id})
        || !m_db->executeSQL(QStringLiteral("DELETE FROM items_images WHERE itemid=?"), {id}))
        return false;
    if (shop && !row.externalId.isEmpty()) {
        const int cut = row.externalId.indexOf(QLatin1Char('_'));
        const QString uid = cut < 0 ? QString() : row.externalId.left(cut);
        // The interface reads its ads in anew on its next pass, once per run of its ads.
        if (uid != lastUid) {
            lastUid = uid;
            if (!m_db->executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh='' WHERE extapis_uid=?"), {uid}))
                return false;
        }
    }
    if (agent) {
        // Hits in the trash are not taken in again by the agents.
        if (!m_db->executeSQL(QStringLiteral("INSERT INTO items_trash (itemid,folder) VALUES (?,?)"),
                              {row.itemId, row.folder}))
            return false;
        if (row.unread)
            counts[row.folder] -= 1;
        return true;
    }
    counts[row.folder] -= 1;
    if (!row.externalId.isEmpty()) {
        const DbRead<DbRows> folders = m_db->select(QStringLiteral("SELECT f.id FROM folders f, itemstofolders itf WHERE "
                                                                   "f.externalid = itf.folder_id AND itf.item_id=?"),
                                                    {row.externalId});
        // Unread, the counters of its shop folders would go wrong: the deletion fails.
        if (!folders.ok())
            return false;
        for (const DbRow &folder : folders.value())
            counts[folder.value(QStringLiteral("id")).toInt()] -= 1;
        if (!m_db->executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE item_id=?"), {row.externalId}))
            return false;
    }
    return true;
}

AdDeleter::Result AdDeleter::removeFromDatabase(const QList<DeletedRow> &rows, int folder, int counterFolder)
{
    Result result;
    QStringList pictures;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const DeletedRow &row : rows) {
        const QVariant id = Dbfunc::idValue(row.id);
        ok = m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"), {id})
             && m_db->executeSQL(QStringLiteral("DELETE FROM items_images WHERE itemid=?"), {id});
        if (!ok)
            break;
        result.handled << row.id;
        if (!row.picture.isEmpty())
            pictures << row.picture;
    }
    if (!m_db->endWork(started, ok))
        ok = false;
    QMap<int, int> counts;
    if (ok && !result.handled.isEmpty())
        counts[counterFolder] = -result.handled.size();
    finish(result, ok, counts, pictures);
    if (ok)
        addRemoveInfo(folder, result.handled);
    return result;
}

void AdDeleter::finish(Result &result, bool ok, const QMap<int, int> &counts, const QStringList &pictures)
{
    result.ok = ok;
    if (!ok) {
        result.handled.clear();
        result.withoutOldFolder = 0;
        m_context.notifier->message(tr("Die Anzeigen konnten nicht gelöscht werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return;
    }
    m_context.rows->removeAds(result.handled);
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() != 0)
            m_context.counters->changeCount(it.key(), it.value());
    }
    removePictures(pictures);
}

// The other workstations hear of each deleted ad (network edition only). One transaction for
// all entries: a commit each waits for the server's disk, with the window waiting.
void AdDeleter::addRemoveInfo(int folder, const QStringList &ids)
{
    if (!m_db->isMysql || ids.isEmpty())
        return;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &id : ids)
        ok = ok && m_db->mysqlAddRemoveInfo(folder, id);
    // The ads are gone here; the other workstations drop them from their lists at their next refresh.
    if (!m_db->endWork(started, ok))
        qWarning() << "The other workstations were not told of" << ids.size() << "deleted ads:" << m_db->lastError;
}

// The names all ads use are read once, however many pictures there are: a check per
// picture would read the whole table for each one, with the window waiting.
void AdDeleter::removePictures(const QStringList &paths)
{
    QStringList candidates;
    for (const QString &path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        if (insidePictureFolders(path))
            candidates << path;
        else
            qInfo().noquote() << "keep picture" << path;
    }
    if (candidates.isEmpty())
        return;
    PictureNames names;
    if (!readPictureNames(names)) {
        qWarning().noquote() << "Picture names unreadable, pictures kept:" << m_db->lastError;
        return;
    }
    const QString thumbs = QFileInfo(m_db->getCurrentAdImageDirThumbs()).canonicalFilePath();
    for (const QString &path : qAsConst(candidates)) {
        if (namedByAnAd(path, names, thumbs)) {
            qInfo().noquote() << "keep picture" << path;
            continue;
        }
        qInfo().noquote() << "delete thumb" << path;
        if (!QFile::remove(path))
            qWarning().noquote() << "Can't delete file" << path;
    }
}

bool AdDeleter::readPictureNames(PictureNames &names) const
{
    QSqlQuery query;
    // Every column an ad names a picture in; the first is the stored thumbnail name.
    const QStringList &columns = SchemaDefinition::pictureColumns();
    const QString select = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM items");
    if (!m_db->selectQuery(query, select, {}))
        return false;
    while (query.next()) {
        for (int column = 0; column < columns.size(); ++column) {
            const QString name = query.value(column).toString();
            if (!name.isEmpty())
                names.named.insert(name);
        }
        // A thumbnail is made from an ad's first picture, or from its stored thumbnail name.
        const QString image = query.value(1).toString();
        names.thumbSources.insert(image.isEmpty() ? query.value(0).toString() : image);
    }
    return !query.lastError().isValid();
}

bool AdDeleter::insidePictureFolders(const QString &path) const
{
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return false;
    for (const QString &folder :
         {m_db->getCurrentAdImageDirThumbs(), m_db->getCurrentAdImageDir(), m_db->getCurrentAgentImageDir()}) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (!root.isEmpty() && file.startsWith(root + QLatin1Char('/')))
            return true;
    }
    return false;
}

// Ads store a picture by its full path or by its file name alone; a thumbnail counts as
// named by every ad whose picture it was made from.
bool AdDeleter::namedByAnAd(const QString &path, const PictureNames &names, const QString &thumbs)
{
    const QFileInfo info(path);
    if (names.named.contains(path) || names.named.contains(info.fileName()))
        return true;
    const QString prefix = QStringLiteral("thumb_");
    if (thumbs.isEmpty() || info.canonicalPath() != thumbs || !info.fileName().startsWith(prefix))
        return false;
    return names.thumbSources.contains(info.fileName().mid(prefix.size()));
}
