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
    const QString rowId = db->selectOneLossy(
        QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype = ? AND ip_parentid = ?"), key);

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

    const DbRows before = db->selectLossy(QString::fromLatin1(kRowQuery), key);
    const bool written = db->updateSqlClean(values, QStringLiteral("ip_items_platforms"),
                                            QStringLiteral("ip_id=") + QString::number(rowId.toLongLong()));
    const DbRows after = db->selectLossy(QString::fromLatin1(kRowQuery), key);
    const bool changed = logRowChanges(db, before, after, itemId, platform, true);
    if (written && isActiveRow(after) && (changed || forceUpdate))
        db->executeSQL(
            QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_platformtype = ? AND ip_parentid = ?"),
            key);
    return written;
}

bool AddItem::updateExtPlatformDataBundle(const QString &platform, const QString &categoryId,
                                          const QString &categoryText, const QString &attributes, QComboBox *account,
                                          QCheckBox *active, const QString &itemId, bool forceUpdate, QString ownTitle)
{
    Q_UNUSED(ownTitle)
    const QVariantList key{platform, Dbfunc::idValue(itemId)};
    DbRows rows = db->selectLossy(QString::fromLatin1(kRowQuery), key);
    if (rows.isEmpty()) {
        // A new row starts inactive and marked for posting.
        db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_do_update,ip_active,ip_platformtype,ip_parentid) "
                                      "VALUES (1, 0, ?, ?)"),
                       key);
        rows = db->selectLossy(QString::fromLatin1(kRowQuery), key);
        if (rows.isEmpty())
            return false;
    }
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
    const DbRows before = db->selectLossy(byId);
    if (!changes.isEmpty() &&
        !db->updateSqlClean(changes, QStringLiteral("ip_items_platforms"), QStringLiteral("ip_id=") + rowId))
        return false;
    const DbRows after = db->selectLossy(byId);
    const bool changed = logRowChanges(db, before, after, itemId, platform, false);
    if (isActiveRow(after) && (changed || forceUpdate))
        db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=1 WHERE ip_id=") + rowId);
    return true;
}
