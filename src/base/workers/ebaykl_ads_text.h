#pragma once

#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister_text.h"
#include "storage/dbfunc.h"
#include "storage/writeunits.h"

#include <QString>
#include <QMap>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// Small helpers that the ad refresh worker's files share, beside the listing worker's.
namespace AdsText {
using ListerText::text;
using ListerText::ui;

// Text columns are NOT NULL: a null text is bound as an empty one.
inline QString filled(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

// The account as the seller reads it in a status or an entry: its name, or its login where it
// has none.
inline QString accountName(const QMap<QString, QVariant> &account)
{
    return text(account, "accountname").trimmed().isEmpty() ? text(account, "username") : text(account, "accountname");
}

// The status while an account's ads are read.
inline QString refreshingText(const QMap<QString, QVariant> &account)
{
    return ui("Aktualisiere Anzeigen von %1").arg(accountName(account));
}

// What a new ad is read in with: the field as read, or `empty` where it was not. Only for a row
// made new from the listing; a copy the seller has keeps every field that was not read.
template <typename T>
T newAdValue(const FieldRead<T> &field, T empty)
{
    (void)field.assignTo(empty);
    return empty;
}

// Writes the columns `changes` names (this program's column names, the values bound) into the
// rows of `table` whose column `key` holds `value`; `updated` takes the number of rows written.
inline bool writeColumns(Dbfunc *db, const QString &table, const QMap<QString, QVariant> &changes, const QString &key,
                         const QVariant &value, const QString &condition = QString(),
                         const QVariantList &conditionValues = {}, int *updated = nullptr)
{
    QStringList assignments;
    QVariantList values;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        assignments << QLatin1Char('`') + it.key() + QStringLiteral("`=?");
        values << it.value();
    }
    int changed = 0;
    const bool ok = db->executeSQL(QStringLiteral("UPDATE %1 SET %2 WHERE `%3`=?%4")
                                       .arg(table, assignments.join(QLatin1Char(',')), key,
                                            condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition),
                                   values + QVariantList{value} + conditionValues, &changed);
    if (updated)
        *updated = changed;
    return ok;
}

// The worker's clock in the stored time format.
inline QString stampNow()
{
    return EbayKl_Ads::currentTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A picture file's name without its extension: a picture is stored in whatever format it came,
// so this is what finds it.
inline QString pictureBase(const QString &file)
{
    return file.left(file.lastIndexOf(QLatin1Char('.')));
}

// The listings a complete read no longer found, marked gone in short units: `sql` names the
// id list "%1", `leading` is bound before it. False when a unit did not stand (or the end came).
inline bool markGone(Dbfunc *db, const QString &sql, const QVariantList &leading, const QStringList &ids)
{
    QVariantList values;
    for (const QString &id : ids) {
        if (!id.isEmpty())
            values << id;
    }
    WriteUnits units(*db);
    units.executeIds(sql, leading, values);
    return units.finish();
}
} // namespace AdsText
