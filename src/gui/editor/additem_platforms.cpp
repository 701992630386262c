#include "editor/additem.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QComboBox>

namespace {
const char kRowQuery[] = "SELECT * FROM ip_items_platforms WHERE ip_platformtype = ? AND ip_parentid = ?";

bool isActiveRow(const DbRows &rows)
{
    return !rows.isEmpty() && rows.first().value(QStringLiteral("ip_active")).toInt() == 1;
}

// History of an active row: one entry per changed column; true when anything changed.
bool logRowChanges(Dbfunc *db, const DbRows &before, const DbRows &after, const QString &itemId,
                   const QString &platform, bool withTitle)
{
    if (before.isEmpty() || !isActiveRow(after))
        return false;
    const QList<QPair<QString, QString>> checks{
        {QStringLiteral("ip_active"), AddItem::tr("Anzeige für %1 wurde aktiviert")},
        {QStringLiteral("ip_catattr"), AddItem::tr("Attribute für %1 wurden geändert")},
        {QStringLiteral("ip_catid"), AddItem::tr("Kategorie für %1 wurde geändert")},
        {QStringLiteral("ip_title"), AddItem::tr("Separater Titel für %1 wurde geändert")}};
    bool changed = false;
    for (const auto &check : checks) {
        if (!withTitle && check.first == QLatin1String("ip_title"))
            continue;
        if (before.first().value(check.first).toString() != after.first().value(check.first).toString()) {
            Statics::addWorkEntry(db, itemId, check.second.arg(platform));
            changed = true;
        }
    }
    return changed;
}
}

bool AddItem::updateExtPlatformData(const QString &platform, const QString &categoryId, const QString &categoryText,
                                    const QString &attributes, int accountId, bool active, const QString &itemId,
                                    bool forceUpdate, QString ownTitle)
{
    const QVariantList key{platform, Dbfunc::idValue(itemId)};
    // Every read here decides a write: one that could not run fails the save.
    const DbRead<QString> rowRead = db->selectOne(
        QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype = ? AND ip_parentid = ?"), key);
    if (!rowRead.ok())
        return false;
    const QString rowId = rowRead.value();

    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("ip_active"), active ? 1 : 0);
    values.insert(QStringLiteral("ip_catattr"), attributes);
    values.insert(QStringLiteral("ip_catid"), categoryId);
    values.insert(QStringLiteral("ip_cattext"), categoryText);
    values.insert(QStringLiteral("ip_account"), accountId);
    values.insert(QStringLiteral("ip_title"), ownTitle);

    if (rowId.isEmpty()) {
        if (active)
            values.insert(QStringLiteral("ip_do_update"), 1);
        values.insert(QStringLiteral("ip_parentid"), Dbfunc::idValue(itemId));
        values.insert(QStringLiteral("ip_platformtype"), platform);
        return db->insertSqlClean(values, QStringLiteral("ip_items_platforms")) != 0;
    }

    const DbRead<DbRows> before = db->select(QString::fromLatin1(kRowQuery), key);
    if (!before.ok()
        || !db->updateSqlClean(values, QStringLiteral("ip_items_platforms"),
                               QStringLiteral("ip_id=") + QString::number(rowId.toLongLong())))
        return false;
    const DbRead<DbRows> after = db->select(QString::fromLatin1(kRowQuery), key);
    if (!after.ok())
        return false;
    const bool changed = logRowChanges(db, before.value(), after.value(), itemId, platform, true);
    if (isActiveRow(after.value()) && (changed || forceUpdate))
        return db->executeSQL(
            QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_platformtype = ? AND ip_parentid = ?"),
            key);
    return true;
}

bool AddItem::updateExtPlatformDataBundle(const QString &platform, const QString &categoryId,
                                          const QString &categoryText, const QString &attributes, QComboBox *account,
                                          QCheckBox *active, const QString &itemId, bool forceUpdate, QString ownTitle)
{
    Q_UNUSED(ownTitle)
    const QVariantList key{platform, Dbfunc::idValue(itemId)};
    DbRead<DbRows> read = db->select(QString::fromLatin1(kRowQuery), key);
    if (!read.ok())
        return false;
    if (read.value().isEmpty()) {
        // A new row starts inactive and marked for posting.
        if (!db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_do_update,ip_active,ip_platformtype,"
                                           "ip_parentid) VALUES (1, 0, ?, ?)"),
                            key))
            return false;
        read = db->select(QString::fromLatin1(kRowQuery), key);
        if (!read.ok() || read.value().isEmpty())
            return false;
    }
    const DbRows &rows = read.value();
    const DbRow &row = rows.first();
    const QString rowId = QString::number(row.value(QStringLiteral("ip_id")).toLongLong());

    QMap<QString, QVariant> changes;
    if (!attributes.isEmpty() && attributes != row.value(QStringLiteral("ip_catattr")).toString())
        changes.insert(QStringLiteral("ip_catattr"), attributes);
    if (categoryId != QLatin1String("NONE") && categoryId != row.value(QStringLiteral("ip_catid")).toString()) {
        changes.insert(QStringLiteral("ip_catid"), categoryId);
        changes.insert(QStringLiteral("ip_cattext"), categoryText);
    }
    const int wasActive = row.value(QStringLiteral("ip_active")).toInt();
    if (active->checkState() == Qt::Checked && wasActive != 1)
        changes.insert(QStringLiteral("ip_active"), 1);
    else if (active->checkState() == Qt::Unchecked && wasActive != 0)
        changes.insert(QStringLiteral("ip_active"), 0);
    if (account->currentIndex() > 0 &&
        account->currentData().toString() != row.value(QStringLiteral("ip_account")).toString())
        changes.insert(QStringLiteral("ip_account"), account->currentData().toInt());

    const QString byId = QStringLiteral("SELECT * FROM ip_items_platforms WHERE ip_id=") + rowId;
    const DbRead<DbRows> before = db->select(byId);
    if (!before.ok())
        return false;
    if (!changes.isEmpty() &&
        !db->updateSqlClean(changes, QStringLiteral("ip_items_platforms"), QStringLiteral("ip_id=") + rowId))
        return false;
    const DbRead<DbRows> after = db->select(byId);
    if (!after.ok())
        return false;
    const bool changed = logRowChanges(db, before.value(), after.value(), itemId, platform, false);
    if (isActiveRow(after.value()) && (changed || forceUpdate))
        return db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_id=") + rowId);
    return true;
}
