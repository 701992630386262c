#include "common/statics.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"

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

Row firstFolder(Dbfunc *db, const QString &folderId)
{
    const QList<Row> rows = db->selectLossy(QStringLiteral("SELECT * FROM folders WHERE id=?"), {idValue(folderId)});
    return rows.isEmpty() ? Row() : rows.first();
}

// The folder of a shop category of the article that carries a preset, if any.
Row shopCategoryWithPreset(Dbfunc *db, const QString &categoryColumn, const QString &externalId)
{
    const QList<Row> links = db->selectLossy(QStringLiteral("SELECT folder_id FROM itemstofolders WHERE item_id=?"),
                                        {externalId});
    for (const Row &link : links) {
        const QList<Row> folders = db->selectLossy(QStringLiteral("SELECT * FROM folders WHERE externalid=?"),
                                              {link.value(QStringLiteral("folder_id")).toString()});
        for (const Row &folder : folders) {
            if (!folder.value(categoryColumn).toString().isEmpty())
                return folder;
        }
    }
    return Row();
}

void writePreset(Dbfunc *db, const PresetTarget &target, qlonglong adId,
                 const QString &category, const QString &attribute)
{
    QMap<QString, QVariant> values;
    values.insert(target.categoryField, category);
    values.insert(target.attributeField, attribute);
    if (target.platform.isEmpty()) {
        db->updateSqlClean(values, QStringLiteral("items"), QStringLiteral("id=") + QString::number(adId));
        return;
    }
    const QString ipId = db->selectOneLossy(
        QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype=? AND ip_parentid=?"),
        {target.platform, adId});
    if (!ipId.isEmpty()) {
        db->updateSqlClean(values, QStringLiteral("ip_items_platforms"),
                           QStringLiteral("ip_id=") + QString::number(ipId.toLongLong()));
        return;
    }
    // A new platform row stays inactive until the user switches the marketplace on.
    values.insert(QStringLiteral("ip_platformtype"), target.platform);
    values.insert(QStringLiteral("ip_parentid"), adId);
    values.insert(QStringLiteral("ip_active"), 0);
    db->insertSqlClean(values, QStringLiteral("ip_items_platforms"));
}

} // namespace

void Statics::getFixedCategory(const QString &categoryColumn, const QString &attributeColumn,
                               const QString &folderId, Dbfunc *db, const QString &adId)
{
    PresetTarget target;
    if (!targetFor(categoryColumn, target))
        return;
    const qlonglong ad = adId.trimmed().toLongLong();

    // An online copy takes the preset of its template's folder.
    QString folder = folderId.trimmed();
    if (folder == QLatin1String("-9") || folder == QLatin1String("-7")) {
        const QString parent = db->selectOneLossy(QStringLiteral("SELECT parentad FROM items WHERE id=?"), {ad});
        if (!parent.isEmpty() && parent != QLatin1String("0")) {
            const QString templateFolder = db->selectOneLossy(QStringLiteral("SELECT folder FROM items WHERE id = ?"),
                                                         {idValue(parent)});
            if (!templateFolder.isEmpty())
                folder = templateFolder;
        }
    }

    Row row = firstFolder(db, folder);
    if (row.isEmpty())
        return;
    if (row.value(categoryColumn).toString().isEmpty()) {
        const QList<Row> ads = db->selectLossy(QStringLiteral("SELECT externalid FROM items WHERE id = ?"), {ad});
        if (ads.isEmpty())
            return;
        const QString externalId = ads.first().value(QStringLiteral("externalid")).toString();
        if (!externalId.isEmpty()) {
            const Row shopFolder = shopCategoryWithPreset(db, categoryColumn, externalId);
            if (!shopFolder.isEmpty())
                row = shopFolder;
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
            return;
        visited.insert(next);
        const Row parent = firstFolder(db, QString::number(next));
        if (parent.isEmpty())
            return;
        category = parent.value(categoryColumn).toString();
        attribute = parent.value(attributeColumn).toString();
        parentId = parent.value(QStringLiteral("folderparentid")).toString();
    }
    writePreset(db, target, ad, category, attribute);
}
