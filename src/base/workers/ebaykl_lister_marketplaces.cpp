// Create or update one queued ad on willhaben, Shpock, MarktDe or Quoka. These
// operations write nothing into the ad's rows: the posting step does that from
// what they hand back.
#include "workers/ebaykl_lister.h"
#include "workers/ebaykl_lister_text.h"

#include "common/statics.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>

using namespace ListerText;

bool EbayKl_Lister::isUnchanged(const Row &row, const QString &numberColumn, const QString &activeColumn,
                                const QString &changedColumn, const char *logText)
{
    if (row.value(numberColumn).toString().isEmpty() || row.value(activeColumn).toInt() != 1
        || row.value(changedColumn).toInt() != 0)
        return false;
    qInfo().noquote() << ui(logText);
    return true;
}

bool EbayKl_Lister::hasCategory(const Row &row, const QString &column, const QString &error)
{
    if (!row.value(column).toString().isEmpty())
        return true;
    lastError = error;
    return false;
}

void EbayKl_Lister::recordPosting(const Row &row, const QString &existing, const QString &number,
                                  const QString &letter)
{
    const QString id = text(row, "id");
    const QString platform = text(row, "platform");
    if (!existing.isEmpty()) {
        Statics::addWorkEntry(m_db, id, ui("wurde auf %1 aktualisiert (Anzeigennummer: %2)").arg(platform, existing));
        return;
    }
    // The maker counts new listings; the answer is never read.
    Statics::HttpGet(QCoreApplication::instance()->property("avapiurl").toString() + QStringLiteral("/peek.php?p=") + letter, nullptr, 30,
                     false);
    Statics::addWorkEntry(m_db, id, ui("wurde auf %1 inseriert (Anzeigennummer: %2)").arg(platform, number));
}

bool EbayKl_Lister::doWillhaben(const Row &row, QString &adNumber)
{
    const QString existing = text(row, "ip_itemid");
    if (isUnchanged(row, QStringLiteral("ip_itemid"), QStringLiteral("ip_active"), QStringLiteral("ip_do_update"),
                    "Willhaben wurde nicht aktualisiert, da sich nichts geändert hat"))
        return true;
    if (!hasCategory(row, QStringLiteral("ip_catid"), ui("Für willhaben wurde keine Kategorie hinterlegt")))
        return false;
    Api_Willhaben client(text(row, "username"), text(row, "password"), text(row, "extradata"), text(row, "token"),
                         m_db);
    if (!client.AddOrUpdateItem(row)) {
        lastError = client.GetLastErrorMessage();
        return false;
    }
    adNumber = client.postedAdId;
    recordPosting(row, existing, adNumber, QStringLiteral("w"));
    return true;
}

bool EbayKl_Lister::doShpock(const Row &row, QString &adNumber)
{
    const QString existing = text(row, "ip_itemid");
    if (isUnchanged(row, QStringLiteral("ip_itemid"), QStringLiteral("ip_active"), QStringLiteral("ip_do_update"),
                    "shpock wurde nicht aktualisiert, da sich nichts geändert hat"))
        return true;
    if (!hasCategory(row, QStringLiteral("ip_catid"), ui("Für shpock wurde keine Kategorie hinterlegt")))
        return false;
    // No cookie jar: the client works with the account's own session file.
    Api_Shpock client(text(row, "username"), text(row, "password"), row.value(QStringLiteral("iscompany")).toInt(), m_db,
                      nullptr);
    if (!client.AddOrUpdateItem(row)) {
        lastError = client.GetLastErrorMessage();
        return false;
    }
    adNumber = client.itemId;
    recordPosting(row, existing, adNumber, QStringLiteral("s"));
    return true;
}

bool EbayKl_Lister::doMarktde(const Row &row, QString &adNumber)
{
    const QString existing = text(row, "marktdeid");
    if (isUnchanged(row, QStringLiteral("marktdeid"), QStringLiteral("marktde_active"),
                    QStringLiteral("do_update_marktde"), "MarktDe wurde nicht aktualisiert, da sich nichts geändert hat"))
        return true;
    if (!hasCategory(row, QStringLiteral("marktdecatid"), ui("Für MarktDe wurde keine Kategorie hinterlegt")))
        return false;
    Api_MarktDe client(text(row, "username"), text(row, "password"), m_db);
    if (!client.AddOrUpdateItem(row)) {
        lastError = client.GetLastErrorMessage();
        return false;
    }
    adNumber = client.postedAdvertId;
    recordPosting(row, existing, adNumber, QStringLiteral("m"));
    return true;
}

bool EbayKl_Lister::doQuoka(const Row &row, QString &adNumber, QString &adPassword)
{
    const QString existing = text(row, "quokaid");
    if (isUnchanged(row, QStringLiteral("quokaid"), QStringLiteral("quoka_active"), QStringLiteral("do_update_quoka"),
                    "Quoka wurde nicht aktualisiert, da sich nichts geändert hat"))
        return true;
    if (!hasCategory(row, QStringLiteral("quokacatid"), ui("Für Quoka wurde keine Kategorie hinterlegt")))
        return false;
    Api_Quoka client(text(row, "username"), text(row, "password"), text(row, "token"), m_db);
    if (!client.AddOrUpdateItem(row)) {
        lastError = client.GetLastErrorMessage();
        return false;
    }
    adNumber = client.postedAdNumber;
    adPassword = client.postedAdPassword;
    recordPosting(row, existing, adNumber, QStringLiteral("q"));
    return true;
}
