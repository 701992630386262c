// Drag and drop onto the folder tree: ads from the ad list, conversations from the
// conversation list, and folders and search agents of the tree itself. Every drop
// of several rows runs in one transaction; counters and list rows change only
// after it was committed.
#include "adlist/foldermodel.h"

#include "adlist/agentfolder.h"
#include "adlist/foldernode.h"
#include "adlist/listrows.h"
#include "common/statics.h"
#include "storage/clientnotices.h"
#include "storage/dbfunc.h"

#include <QDataStream>
#include <QDateTime>
#include <QHash>
#include <QListWidget>
#include <QMimeData>
#include <QSet>
#include <QTreeView>
#include <QTreeWidget>
#include <QtDebug>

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
    db->lastError.clear();
    const DbRows rows = db->select(sql, {id});
    *ok = !rows.isEmpty() || db->lastError.isEmpty();
    *found = !rows.isEmpty();
    return *found ? rows.first().first().toString() : QString();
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

void applyPresetCategories(Dbfunc *db, int folder, int id, bool withGebraucht)
{
    const char *const markets[] = {"ebay", "markt", "quoka", "kalaydo", "shpock", "gebraucht", "willhaben"};
    for (const char *market : markets) {
        const QString name = QString::fromLatin1(market);
        if (!withGebraucht && name == QLatin1String("gebraucht"))
            continue;
        Statics::getFixedCategory(QStringLiteral("cat_") + name, QStringLiteral("attr_") + name,
                                  QString::number(folder), db, QString::number(id));
    }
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

// Ids per statement of a mass change; well below the bound-value limits of SQLite and MySQL.
constexpr int kIdsPerStatement = 500;

QString placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1Char(','));
}

QVariantList variantsOf(const QList<int> &ids)
{
    QVariantList values;
    for (int id : ids)
        values << id;
    return values;
}

QSet<QString> rowKeys(QTreeWidget *list, int role)
{
    QSet<QString> keys;
    for (int row = 0; list && row < list->topLevelItemCount(); ++row)
        keys.insert(list->topLevelItem(row)->data(0, role).toString());
    return keys;
}

} // namespace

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

QList<FolderModel::DragEntry> FolderModel::parseDragList(const QByteArray &payload, bool needValue)
{
    QList<DragEntry> entries;
    QSet<int> seen;
    const QStringList parts = QString::fromUtf8(payload).split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList fields = part.split(QLatin1Char('|'));
        bool idOk = false;
        const int id = fields.at(0).trimmed().toInt(&idOk);
        if (!idOk || id <= 0 || seen.contains(id))
            continue;
        DragEntry entry;
        entry.id = id;
        if (needValue) {
            bool valueOk = false;
            entry.value = fields.value(1).trimmed().toInt(&valueOk);
            if (fields.size() < 2 || !valueOk)
                continue;
        }
        seen.insert(id);
        entries << entry;
    }
    return entries;
}

bool FolderModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int, int,
                                  const QModelIndex &parent) const
{
    if (!data || action == Qt::IgnoreAction || !parent.isValid())
        return false;
    const FolderNode *target = nodeOf(parent);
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
bool FolderModel::dropAdsIntoActiveSubfolder(const QList<DragEntry> &ads, int target)
{
    const int stored = target == -9 ? 0 : target;
    QMap<int, int> changes;
    QList<int> moved;
    QList<int> ids;
    for (const DragEntry &ad : ads) {
        if (ad.value == -9)
            ids << ad.id;
    }
    const bool started = m_db->beginWork();
    bool ok = true;
    // The stored folders of all dragged ads, read a few hundred at a time.
    QHash<int, int> oldFolder;
    for (int at = 0; at < ids.size() && ok; at += kIdsPerStatement) {
        const QList<int> chunk = ids.mid(at, kIdsPerStatement);
        m_db->lastError.clear();
        const DbRows rows = m_db->select(
            QStringLiteral("SELECT id, folderactive FROM items WHERE id IN (") + placeholders(chunk.size())
                + QLatin1Char(')'),
            variantsOf(chunk));
        ok = m_db->lastError.isEmpty();
        for (const DbRow &row : rows) {
            const int old = row.value(QStringLiteral("folderactive")).toString().trimmed().toInt();
            oldFolder.insert(row.value(QStringLiteral("id")).toInt(), old == 0 ? -9 : old);
        }
    }
    for (int i = 0; i < ids.size() && ok; ++i) {
        const int id = ids.at(i);
        if (!oldFolder.contains(id))
            continue;
        const int old = oldFolder.value(id);
        if (old == target)
            continue; // already there: the row stays where it is shown
        oldFolder.insert(id, target);
        changes[target] += 1;
        changes[old] -= 1;
        moved << id;
    }
    for (int at = 0; at < moved.size() && ok; at += kIdsPerStatement) {
        emit getStatus(tr("Verschiebe Anzeigen"), moved.size(), at);
        const QList<int> chunk = moved.mid(at, kIdsPerStatement);
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET folderactive=? WHERE id IN (")
                                  + placeholders(chunk.size()) + QLatin1Char(')'),
                              QVariantList{stored} + variantsOf(chunk));
    }
    emit getStatus(tr("Erledigt"), 100, 100);
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "Moving ads into folder" << target << "failed:" << m_db->lastError;
        return false;
    }
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        ChangeFolderCount(it.key(), it.value(), false, false);
    removeAdRows(moved);
    return true;
}

// Copies active ads into the templates, moves ended ads and templates between the
// template folders and walks sold ads through the sold stages.
bool FolderModel::dropAdsIntoTemplatesOrSold(const QList<DragEntry> &ads, int target)
{
    FolderNode *targetNode = findFolderWithId(target);
    const bool templateTarget = targetNode && targetNode->modul == -10;
    QMap<int, int> changes;
    QList<QPair<int, int>> moved; // old folder, ad id
    QList<int> toSell;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (int i = 0; i < ads.size() && ok; ++i) {
        const int id = ads.at(i).id;
        const int from = ads.at(i).value;
        if (from == -8 && isSoldStage(target)) {
            toSell << id; // the main window asks for the sale data
            continue;
        }
        if ((!isSoldStage(from) && from != -8 && isSoldStage(target)) || from == target)
            continue;
        if ((from == -9 || from == -7) && templateTarget) {
            m_db->lastError.clear();
            const int copy = m_db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), QString::number(id),
                                                QString(), QString());
            if (copy <= 0) {
                ok = m_db->lastError.isEmpty(); // a missing ad is skipped, a failed copy fails the drop
                continue;
            }
            ok = resetToTemplate(m_db, copy, target);
            if (ok)
                applyPresetCategories(m_db, target, copy, true);
            changes[target] += 1;
            continue;
        }
        bool found = false;
        const QString value = storedValue(m_db, QStringLiteral("SELECT folder FROM items WHERE id=?"), id, &found, &ok);
        if (!found)
            continue;
        const int old = value.trimmed().toInt();
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id=?"), {target, id});
        if (ok && target == -21)
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET sale_ship_datetime='',sale_pay_datetime=? WHERE id=?"),
                                  {now(), id});
        else if (ok && target == -22)
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET sale_ship_datetime=? WHERE id=?"), {now(), id});
        else if (ok && (target == -6 || target == -23 || target == -24))
            ok = m_db->executeSQL(
                QStringLiteral("UPDATE items SET sale_pay_datetime='',sale_ship_datetime='' WHERE id=?"), {id});
        if (ok && old == -8 && templateTarget)
            ok = resetToTemplate(m_db, id, target);
        if (ok)
            applyPresetCategories(m_db, target, id, false);
        changes[target] += 1;
        changes[old] -= 1;
        moved << qMakePair(old, id);
    }
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "Moving ads into folder" << target << "failed:" << m_db->lastError;
        return false;
    }
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        ChangeFolderCount(it.key(), it.value(), false, false);
    QList<int> removed;
    const QSet<QString> listed = moved.isEmpty() ? QSet<QString>() : rowKeys(m_adList, Qt::UserRole + 13);
    // The removal notices of a mass move are written together.
    const bool notify = m_db->isMysql && !moved.isEmpty();
    const bool noticesStarted = notify && m_db->beginWork();
    for (const auto &ad : qAsConst(moved)) {
        if (listed.contains(QString::number(ad.second)))
            m_db->mysqlAddRemoveInfo(ad.first, QString::number(ad.second));
        removed << ad.second;
    }
    if (notify)
        m_db->endWork(noticesStarted, true);
    removeAdRows(removed);
    for (int id : qAsConst(toSell))
        emit showEndWindowForDeleted(QString::number(id), target);
    return true;
}

void FolderModel::removeAdRows(const QList<int> &ids)
{
    if (!m_adList || ids.isEmpty())
        return;
    QSet<QString> keys;
    keys.reserve(ids.size());
    for (int id : ids)
        keys.insert(QString::number(id));
    ListRows::removeWhere(m_adList, Qt::UserRole + 13, keys);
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
    if (!m_db->endWork(started, ok)) {
        qWarning().noquote() << "Moving conversations into folder" << target << "failed:" << m_db->lastError;
        return false;
    }
    QStringList notices;
    for (int id : qAsConst(moved)) {
        notices << QStringLiteral("convmove:%1:%2").arg(id).arg(stored);
        removeFirstRowWith(m_conversationList, Qt::UserRole + 6, id);
    }
    ClientNotices::add(m_db, notices);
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
        ok = m_db->selectCount(QStringLiteral("SELECT id FROM folders WHERE id=?"), {source->id}) > 0
             && m_db->executeSQL(QStringLiteral("UPDATE folders SET folderparentid=? WHERE id=?"),
                                 {target->id, source->id});
    }
    if (!ok)
        return false;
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
