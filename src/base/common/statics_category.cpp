#include "common/statics.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QSet>

namespace {

using Row = QMap<QString, QVariant>;

// Where the preset of one marketplace is written: a pair of `items` columns, or
// the marketplace's row of `ip_items_platforms`.
struct PresetTarget
{
    QString categoryField;
    QString attributeField;
    QString platform; // set for the marketplaces kept in ip_items_platforms
};

bool targetFor(const QString &categoryColumn, PresetTarget &target)
{
    static const QMap<QString, PresetTarget> targets = {
        {QStringLiteral("cat_ebay"), {QStringLiteral("categoryid"), QStringLiteral("attribute"), QString()}},
        {QStringLiteral("cat_markt"), {QStringLiteral("marktdecatid"), QStringLiteral("marktdecatattr"), QString()}},
        {QStringLiteral("cat_quoka"), {QStringLiteral("quokacatid"), QStringLiteral("quokacatattr"), QString()}},
        {QStringLiteral("cat_kalaydo"), {QStringLiteral("kalaydocatid"), QStringLiteral("kalaydocatattr"), QString()}},
        {QStringLiteral("cat_shpock"), {QStringLiteral("ip_catid"), QStringLiteral("ip_catattr"),
                                        PlatformId::shpock()}},
        {QStringLiteral("cat_gebraucht"), {QStringLiteral("ip_catid"), QStringLiteral("ip_catattr"),
                                           PlatformId::gebraucht()}},
        {QStringLiteral("cat_willhaben"), {QStringLiteral("ip_catid"), QStringLiteral("ip_catattr"),
                                           PlatformId::willhaben()}},
    };
    const auto it = targets.constFind(categoryColumn);
    if (it == targets.constEnd())
        return false;
    target = it.value();
    return true;
}

// Ids are bound as whole numbers; anything else becomes 0, which names no row.
QVariant idValue(const QString &id)
{
    return QVariant(id.trimmed().toLongLong());
}

// The first row a read gives, empty when there is none.
DbRead<Row> firstRow(Dbfunc *db, const QString &sql, const QVariantList &values)
{
    const DbRead<QList<Row>> rows = db->select(sql, values);
    if (!rows.ok())
        return rows.failedAs<Row>();
    return DbRead<Row>::read(rows->isEmpty() ? Row() : rows->first());
}

DbRead<Row> firstFolder(Dbfunc *db, const QString &folderId)
{
    return firstRow(db, QStringLiteral("SELECT * FROM folders WHERE id=?"), {idValue(folderId)});
}

// The folder of a shop category of the article that carries a preset, if any.
DbRead<Row> shopCategoryWithPreset(Dbfunc *db, const QString &categoryColumn, const QString &externalId)
{
    const DbRead<QList<Row>> links =
        db->select(QStringLiteral("SELECT folder_id FROM itemstofolders WHERE item_id=?"), {externalId});
    if (!links.ok())
        return links.failedAs<Row>();
    for (const Row &link : links.value()) {
        const DbRead<QList<Row>> folders = db->select(QStringLiteral("SELECT * FROM folders WHERE externalid=?"),
                                                      {link.value(QStringLiteral("folder_id")).toString()});
        if (!folders.ok())
            return folders.failedAs<Row>();
        for (const Row &folder : folders.value()) {
            if (!folder.value(categoryColumn).toString().isEmpty())
                return DbRead<Row>::read(folder);
        }
    }
    return DbRead<Row>::read(Row());
}

bool writePreset(Dbfunc *db, const PresetTarget &target, qlonglong adId,
                 const QString &category, const QString &attribute)
{
    QMap<QString, QVariant> values;
    values.insert(target.categoryField, category);
    values.insert(target.attributeField, attribute);
    if (target.platform.isEmpty())
        return db->updateSqlClean(values, QStringLiteral("items"), QStringLiteral("id=") + QString::number(adId));
    const DbRead<QString> ipId = db->selectOne(
        QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype=? AND ip_parentid=?"),
        {target.platform, adId});
    // Unread, the row is not taken as missing: a second one would be added.
    if (!ipId.ok())
        return false;
    if (!ipId->isEmpty())
        return db->updateSqlClean(values, QStringLiteral("ip_items_platforms"),
                                  QStringLiteral("ip_id=") + QString::number(ipId->toLongLong()));
    // A new platform row stays inactive until the user switches the marketplace on.
    values.insert(QStringLiteral("ip_platformtype"), target.platform);
    values.insert(QStringLiteral("ip_parentid"), adId);
    values.insert(QStringLiteral("ip_active"), 0);
    return db->insertSqlClean(values, QStringLiteral("ip_items_platforms")) > 0;
}

} // namespace

bool Statics::getFixedCategory(const QString &categoryColumn, const QString &attributeColumn,
                               const QString &folderId, Dbfunc *db, const QString &adId)
{
    PresetTarget target;
    if (!targetFor(categoryColumn, target))
        return true;
    const qlonglong ad = adId.trimmed().toLongLong();
    const auto unread = [&adId](const QString &error) {
        qWarning() << "The category preset of ad" << adId << "could not be read:" << error;
        return false;
    };

    // An online copy takes the preset of its template's folder.
    QString folder = folderId.trimmed();
    if (folder == QLatin1String("-9") || folder == QLatin1String("-7")) {
        const DbRead<QString> parent = db->selectOne(QStringLiteral("SELECT parentad FROM items WHERE id=?"), {ad});
        if (!parent.ok())
            return unread(parent.error());
        if (!parent->isEmpty() && parent.value() != QLatin1String("0")) {
            const DbRead<QString> templateFolder =
                db->selectOne(QStringLiteral("SELECT folder FROM items WHERE id = ?"), {idValue(parent.value())});
            if (!templateFolder.ok())
                return unread(templateFolder.error());
            if (!templateFolder->isEmpty())
                folder = templateFolder.value();
        }
    }

    const DbRead<Row> first = firstFolder(db, folder);
    if (!first.ok())
        return unread(first.error());
    Row row = first.value();
    if (row.isEmpty())
        return true;
    if (row.value(categoryColumn).toString().isEmpty()) {
        const DbRead<Row> adRow = firstRow(db, QStringLiteral("SELECT externalid FROM items WHERE id = ?"), {ad});
        if (!adRow.ok())
            return unread(adRow.error());
        if (adRow->isEmpty())
            return true;
        const QString externalId = adRow->value(QStringLiteral("externalid")).toString();
        if (!externalId.isEmpty()) {
            const DbRead<Row> shopFolder = shopCategoryWithPreset(db, categoryColumn, externalId);
            if (!shopFolder.ok())
                return unread(shopFolder.error());
            if (!shopFolder->isEmpty())
                row = shopFolder.value();
        }
    }

    QString category = row.value(categoryColumn).toString();
    QString attribute = row.value(attributeColumn).toString();
    QString parentId = row.value(QStringLiteral("folderparentid")).toString();
    // The walk stops at a folder seen before, so a damaged tree cannot loop forever.
    QSet<qlonglong> visited{row.value(QStringLiteral("id")).toLongLong()};
    while (category.isEmpty()) {
        const qlonglong next = parentId.trimmed().toLongLong();
        if (visited.contains(next))
            return true;
        visited.insert(next);
        const DbRead<Row> parent = firstFolder(db, QString::number(next));
        if (!parent.ok())
            return unread(parent.error());
        if (parent->isEmpty())
            return true;
        category = parent->value(categoryColumn).toString();
        attribute = parent->value(attributeColumn).toString();
        parentId = parent->value(QStringLiteral("folderparentid")).toString();
    }
    if (!writePreset(db, target, ad, category, attribute)) {
        qWarning() << "The category preset of ad" << adId << "could not be stored:" << db->lastError;
        return false;
    }
    return true;
}
