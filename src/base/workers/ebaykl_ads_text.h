#pragma once

#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister_text.h"
#include "storage/writeunits.h"

#include <QString>
#include <QStringList>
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
