// Drag and drop onto the folder tree: ads from the ad list, conversations from the
// conversation list, and folders and search agents of the tree itself. Every drop
// of several rows runs in one transaction; counters and list rows change only
// after it was committed.
#include "adlist/foldermodel.h"

#include "adlist/agentfolder.h"
#include "adlist/foldernode.h"
#include "adlist/listrows.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/backgroundunit.h"
#include "storage/clientnotices.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"

#include <QDataStream>
#include <QDateTime>
#include <QHash>
#include <QListWidget>
#include <QMimeData>
#include <QSet>
#include <QTreeView>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

const QString kFolderFormat = QStringLiteral("FolderModel/Data");
const QString kMessageFolderFormat = QStringLiteral("FolderModel/DataMessages");
const QString kAdFormat = QStringLiteral("application/x-itemlist");
const QString kConversationFormat = QStringLiteral("application/x-conversationlist");

bool isSoldStage(int folder)
{
    return folder == -6 || folder == -21 || folder == -22 || folder == -23 || folder == -24;
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The stored value of one column of a row: ok and empty when the row is missing,
// not ok when the query failed.
QString storedValue(Dbfunc *db, const QString &sql, int id, bool *found, bool *ok)
{
    const DbRead<DbRows> rows = db->select(sql, {id});
    *ok = rows.ok();
    *found = rows.ok() && !rows.value().isEmpty();
    return *found ? rows.value().first().first().toString() : QString();
}

// A new template or an ended ad that becomes one: no marketplace state, counters or sale left.
bool resetToTemplate(Dbfunc *db, int id, int folder)
{
    return db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_enddate='', ip_starttime='',ip_state='', "
                                         "ip_itemid='', ip_itemid_modid='', ip_watchcount=0, ip_commentcount=0, "
                                         "ip_viewcount=0 WHERE ip_parentid=?"),
                          {id})
           && db->executeSQL(
               QStringLiteral("UPDATE items SET features='',totalviewcount=0, totalwatchcount=0, readin=?,state='', "
                              "marktdestate='', quokastate='',kalaydostate='',folder=?, watchcount=0, viewcount=0,"
                              "marktdeviewcount=0, quokaviewcount=0, quokawatchcount=0, kalaydoviewcount=0, "
                              "parentad=0, marktdeid='', itemid='', kalaydoid='',quokaid='',quokaidmod='',"
                              "messagecount=0, messageunread=0, hasonline=0, hasonlinesince='', enddate='', "
                              "starttime='', planning='',seourl='',sale_price=0,externalid='',quantity=0 WHERE id=?"),
               {now(), folder, id});
}

// False when a preset could not be read or written: the drop then fails as a whole, the ad
// is not filed without the categories of its new folder.
bool applyPresetCategories(Dbfunc *db, int folder, int id, bool withGebraucht)
{
    const char *const markets[] = {"ebay", "markt", "quoka", "kalaydo", "shpock", "gebraucht", "willhaben"};
    for (const char *market : markets) {
        const QString name = QString::fromLatin1(market);
        if (!withGebraucht && name == QLatin1String("gebraucht"))
            continue;
        if (!Statics::getFixedCategory(QStringLiteral("cat_") + name, QStringLiteral("attr_") + name,
                                       QString::number(folder), db, QString::number(id)))
            return false;
    }
    return true;
}

void removeFirstRowWith(QListWidget *list, int role, int id)
{
    if (!list)
        return;
    const QString key = QString::number(id);
    for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->data(role).toString() == key) {
            delete list->takeItem(row);
            return;
        }
    }
}

} // namespace

struct FolderModel::AdDropOutcome
{
    QMap<int, int> changes; // counter changes per folder
    QList<int> moved;       // ads that leave the shown list
    QList<int> toSell;      // sold ads whose sale data the main window asks for
};

QStringList FolderModel::mimeTypes() const
{
    return {kFolderFormat, kMessageFolderFormat, QStringLiteral("application/x-qabstractitemmodeldatalist"), kAdFormat,
            kConversationFormat};
}

QMimeData *FolderModel::mimeData(const QModelIndexList &indexes) const
{
    auto *mime = new QMimeData;
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    QString format = kFolderFormat;
    for (const QModelIndex &at : indexes) {
        if (!at.isValid())
            continue;
        const FolderNode *node = nodeOf(at);
        stream << qint32(node->id);
        format = node->modul == -4 ? kMessageFolderFormat : kFolderFormat;
    }
    mime->setData(format, payload);
    return mime;
}

namespace {

bool isAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A field as a whole number, read as QString::trimmed().toInt() reads it. Thousands of dragged
// ads are read without a string per field; a field with other than ASCII takes the slow road.
bool fieldNumber(const char *begin, const char *end, int *number)
{
    for (const char *at = begin; at != end; ++at) {
        if (static_cast<unsigned char>(*at) >= 0x80) {
            bool ok = false;
            *number = QString::fromUtf8(begin, int(end - begin)).trimmed().toInt(&ok);
            return ok;
        }
    }
    while (begin != end && isAsciiSpace(*begin))
        ++begin;
    while (end != begin && isAsciiSpace(end[-1]))
        --end;
    const bool negative = begin != end && *begin == '-';
    if (begin != end && (*begin == '-' || *begin == '+'))
        ++begin;
    if (begin == end)
        return false;
    qint64 value = 0;
    for (; begin != end; ++begin) {
        if (*begin < '0' || *begin > '9')
            return false;
        value = value * 10 + (*begin - '0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max())
        return false;
    *number = int(value);
    return true;
}

} // namespace

QList<FolderModel::DragEntry> FolderModel::parseDragList(const QByteArray &payload, bool needValue)
{
    QList<DragEntry> entries;
    QSet<int> seen;
    const char *at = payload.constData();
    const char *const end = at + payload.size();
    while (at <= end && !payload.isEmpty()) {
        const char *const partEnd = std::find(at, end, ',');
        const char *const idEnd = std::find(at, partEnd, '|');
        DragEntry entry;
        bool ok = fieldNumber(at, idEnd, &entry.id) && entry.id > 0 && !seen.contains(entry.id);
        if (ok && needValue) {
            // The value is the second field; a third one is ignored.
            const char *const valueBegin = idEnd == partEnd ? partEnd : idEnd + 1;
            ok = idEnd != partEnd && fieldNumber(valueBegin, std::find(valueBegin, partEnd, '|'), &entry.value);
        }
        if (ok) {
            seen.insert(entry.id);
            entries << entry;
        }
        at = partEnd + 1;
    }
    return entries;
}

bool FolderModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                  const QModelIndex &parent) const
{
    if (!data || action == Qt::IgnoreAction || !parent.isValid())
        return false;
    const FolderNode *target = nodeOf(parent);
    // Ads still on their way from the last drop are not taken up by a second one.
    if (data->hasFormat(kAdFormat) && m_work->isRunning())
        return false;
    if (data->hasFormat(kAdFormat))
        return target->modul == -9 || target->id == -9 || target->modul == -10 || target->modul == -20;
    if (data->hasFormat(kConversationFormat) || data->hasFormat(kMessageFolderFormat))
        return target->modul == -4;
    if (data->hasFormat(kFolderFormat))
        return target->modul == -10 || target->modul == -1;
    return false;
}

bool FolderModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                               const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_db)
        return false;
    FolderNode *target = nodeOf(parent);
    if (data->hasFormat(kAdFormat)) {
        const QList<DragEntry> ads = parseDragList(data->data(kAdFormat), true);
        if (target->modul == -9 || target->id == -9)
            return dropAdsIntoActiveSubfolder(ads, target->id);
        return dropAdsIntoTemplatesOrSold(ads, target->id);
    }
    if (data->hasFormat(kConversationFormat))
        return dropConversations(parseDragList(data->data(kConversationFormat), false), target->id);
    if (data->hasFormat(kMessageFolderFormat))
        return dropFolder(data, kMessageFolderFormat, target);
    return dropFolder(data, kFolderFormat, target);
}

// Files Active ads into a user folder inside Active, or back into Active itself (-9).
// The database part runs on a connection of its own, off the window's thread; the
// counters and the list change once it was committed.
bool FolderModel::dropAdsIntoActiveSubfolder(const QList<DragEntry> &ads, int target)
{
    QVariantList ids;
    for (const DragEntry &ad : ads) {
        if (ad.value == -9)
            ids << ad.id;
    }
    const auto outcome = std::make_shared<AdDropOutcome>();
    BackgroundUnit *unit = m_work;
    const auto work = [ids, target, outcome, unit](Dbfunc &db) {
        // The stored folders of all dragged ads, read a few hundred at a time.
        bool ok = true;
        const DbRows rows =
            IdChunks::select(db, QStringLiteral("SELECT id, folderactive FROM items WHERE id IN (%1)"), ids, &ok);
        if (!ok)
            return false;
        QHash<int, int> oldFolder;
        for (const DbRow &row : rows) {
            const int old = row.value(QStringLiteral("folderactive")).toString().trimmed().toInt();
            oldFolder.insert(row.value(QStringLiteral("id")).toInt(), old == 0 ? -9 : old);
        }
        QVariantList moved;
        for (const QVariant &value : ids) {
            const int id = value.toInt();
            const auto old = oldFolder.find(id);
            if (old == oldFolder.end() || old.value() == target)
                continue; // missing, or already there: the row stays where it is shown
            outcome->changes[target] += 1;
            outcome->changes[old.value()] -= 1;
            old.value() = target;
            outcome->moved << id;
            moved << id;
        }
        const int stored = target == -9 ? 0 : target;
        ok = IdChunks::execute(db, QStringLiteral("UPDATE items SET folderactive=? WHERE id IN (%1)"), {stored}, moved,
                               [&](int done) { unit->reportStatus(tr("Verschiebe Anzeigen"), moved.size(), done); });
        unit->reportStatus(ok ? tr("Erledigt") : tr("Verschieben fehlgeschlagen"), 100, 100);
        return ok;
    };
    const auto done = [this, target, outcome](bool ok, const QString &error) {
        endAdDrop(ok, error, target, *outcome);
    };
    return m_work->start(work, done);
}

// Copies active ads into the templates, moves ended ads and templates between the
// template folders and walks sold ads through the sold stages. Like the drop into
// Active, the database part runs off the window's thread.
bool FolderModel::dropAdsIntoTemplatesOrSold(const QList<DragEntry> &ads, int target)
{
    FolderNode *targetNode = findFolderWithId(target);
    const bool templateTarget = targetNode && targetNode->modul == -10;
    QList<DragEntry> toMove;
    const auto outcome = std::make_shared<AdDropOutcome>();
    for (const DragEntry &ad : ads) {
        if (ad.value == -8 && isSoldStage(target))
            outcome->toSell << ad.id; // the main window asks for the sale data
        else if (!((!isSoldStage(ad.value) && ad.value != -8 && isSoldStage(target)) || ad.value == target))
            toMove << ad;
    }
    if (toMove.isEmpty()) {
        endAdDrop(true, QString(), target, *outcome);
        return true;
    }
    // Other workstations hear of the ads that left a shown list.
    QVector<qint64> moving;
    for (const DragEntry &ad : qAsConst(toMove))
        moving << ad.id;
    const QSet<QString> listed = m_db->isMysql ? ListRows::listedIds(m_adList, moving) : QSet<QString>();
    const auto work = [toMove, target, templateTarget, listed, outcome](Dbfunc &db) {
        bool ok = true;
        for (int i = 0; i < toMove.size() && ok; ++i) {
            const int id = toMove.at(i).id;
            const int from = toMove.at(i).value;
            if ((from == -9 || from == -7) && templateTarget) {
                db.lastError.clear();
                const int copy =
                    db.DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QString::number(id), QString(), QString());
                if (copy <= 0) {
                    ok = db.lastError.isEmpty(); // a missing ad is skipped, a failed copy fails the drop
                    continue;
                }
                ok = resetToTemplate(&db, copy, target) && applyPresetCategories(&db, target, copy, true);
                outcome->changes[target] += 1;
                continue;
            }
            bool found = false;
            const QString value = storedValue(&db, QStringLiteral("SELECT folder FROM items WHERE id=?"), id, &found, &ok);
            if (!found)
                continue;
            const int old = value.trimmed().toInt();
            ok = db.executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id=?"), {target, id});
            if (ok && target == -21)
                ok = db.executeSQL(QStringLiteral("UPDATE items SET sale_ship_datetime='',sale_pay_datetime=? WHERE id=?"),
                                   {now(), id});
            else if (ok && target == -22)
                ok = db.executeSQL(QStringLiteral("UPDATE items SET sale_ship_datetime=? WHERE id=?"), {now(), id});
            else if (ok && (target == -6 || target == -23 || target == -24))
                ok = db.executeSQL(
                    QStringLiteral("UPDATE items SET sale_pay_datetime='',sale_ship_datetime='' WHERE id=?"), {id});
            if (ok && old == -8 && templateTarget)
                ok = resetToTemplate(&db, id, target);
            if (ok)
                ok = applyPresetCategories(&db, target, id, false);
            if (ok && listed.contains(QString::number(id)))
                ok = db.mysqlAddRemoveInfo(old, QString::number(id));
            outcome->changes[target] += 1;
            outcome->changes[old] -= 1;
            outcome->moved << id;
        }
        return ok;
    };
    const auto done = [this, target, outcome](bool ok, const QString &error) {
        endAdDrop(ok, error, target, *outcome);
    };
    return m_work->start(work, done);
}

void FolderModel::endAdDrop(bool ok, const QString &error, int target, const AdDropOutcome &outcome)
{
    if (!ok) {
        qWarning().noquote() << "Moving ads into folder" << target << "failed:" << error;
        emit adsDropped(false, error);
        return;
    }
    for (auto it = outcome.changes.constBegin(); it != outcome.changes.constEnd(); ++it)
        ChangeFolderCount(it.key(), it.value(), false, false);
    if (m_adList && !outcome.moved.isEmpty())
        ListRows::removeWhere(m_adList, Qt::UserRole + 13, outcome.moved.toVector());
    for (int id : outcome.toSell)
        emit showEndWindowForDeleted(QString::number(id), target);
    emit adsDropped(true, QString());
}

bool FolderModel::dropConversations(const QList<DragEntry> &conversations, int target)
{
    // "Nachrichten" lists the conversations filed into no folder (folder 0).
    const int stored = target == -4 ? 0 : target;
    QList<int> moved;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (int i = 0; i < conversations.size() && ok; ++i) {
        const int id = conversations.at(i).id;
        bool found = false;
        const QString old =
            storedValue(m_db, QStringLiteral("SELECT folder FROM conversationsx WHERE id=?"), id, &found, &ok);
        if (!found || old.trimmed().toInt() == stored)
            continue;
        ok = m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET folder=? WHERE id=?"), {stored, id});
        moved << id;
    }
    // The notices for other workstations go with the move, or the move does not stand.
    QStringList notices;
    for (int id : qAsConst(moved))
        notices << QStringLiteral("convmove:%1:%2").arg(id).arg(stored);
    ok = ok && ClientNotices::add(m_db, notices);
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "Moving conversations into folder" << target << "failed:" << m_db->lastError;
        return false;
    }
    for (int id : qAsConst(moved))
        removeFirstRowWith(m_conversationList, Qt::UserRole + 6, id);
    return true;
}

bool FolderModel::dropFolder(const QMimeData *data, const QString &format, FolderNode *target)
{
    const bool messages = format == kMessageFolderFormat;
    QDataStream stream(data->data(format));
    qint32 draggedId = 0;
    stream >> draggedId;
    if (stream.status() != QDataStream::Ok)
        return !(target->modul == -1 && !messages); // nothing dragged
    if (draggedId == target->id)
        return false;
    FolderNode *source = findFolderWithId(draggedId);
    if (!source)
        return false;
    if (!messages && target->modul == -10 && source->modul == -5)
        return false;
    if (isParentOfTarget(target->id, source)) {
        qDebug() << "In mir drin";
        return false;
    }
    if (source->parentItem() == target) {
        qDebug() << "Wozu?";
        return false;
    }
    bool ok = false;
    if (!messages && target->modul == -1) {
        if (source->modul != -5)
            return false;
        const int agent = AgentFolder::agentIdOf(source->id);
        ok = agent > 0
             && m_db->executeSQL(QStringLiteral("UPDATE searchquery SET folder=? WHERE id=?"), {target->id, agent});
    } else {
        // System folders (the sold stages, "Spam") have no row of their own and stay where they are.
        const DbRead<int> own = m_db->selectCount(QStringLiteral("SELECT id FROM folders WHERE id=?"), {source->id});
        if (!own.ok()) {
            emit getStatus(tr("Der Ordner wurde nicht verschoben, er konnte nicht gelesen werden (%1).")
                               .arg(shownError(Dbfunc::failureCause(own.error()))),
                           0, 0);
            return false;
        }
        if (own.value() == 0)
            return false;
        ok = m_db->executeSQL(QStringLiteral("UPDATE folders SET folderparentid=? WHERE id=?"), {target->id, source->id});
    }
    if (!ok) {
        emit getStatus(tr("Der Ordner konnte nicht verschoben werden (%1).").arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                       0, 0);
        return false;
    }
    const int movedId = source->id;
    reparent(source, target);
    if (!messages) {
        if (m_folderView)
            m_folderView->expand(indexOfNode(target));
        selectFolderWithId(movedId);
    }
    return true;
}

void FolderModel::reparent(FolderNode *source, FolderNode *target)
{
    auto *copy = new FolderNode(source->id, source->modul, source->name, source->icon, source->catEbay,
                                source->catMarkt, source->catQuoka, source->catKalaydo, source->catGebraucht,
                                source->catShpock, source->catWillhaben, nullptr);
    addChilds(copy, source);
    removeNode(source);
    const int row = target->childCount();
    beginInsertRows(indexOfNode(target), row, row);
    target->appendChild(copy, false);
    endInsertRows();
}
