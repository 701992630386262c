// The eBay Kleinanzeigen step of a posting: account checks, category preset,
// location id with one retry after refreshing the postal-code ids.
#include "workers/ebaykl_lister.h"
#include "workers/ebaykl_lister_text.h"
#include "workers/listedposting.h"

#include "common/requestwatch.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/locationlookup.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <memory>

using namespace ListerText;

namespace {
// The ad's postal code, or the account's when the ad has none.
QString postalCodeOf(const EbayKl_Lister::Row &row)
{
    const QString own = text(row, "postalcode");
    return own.trimmed().isEmpty() ? text(row, "accountpostalcode") : own;
}

DbRead<QString> zipIdOf(Dbfunc *db, const QString &postalCode)
{
    return db->selectOne(QStringLiteral("SELECT zipid FROM ziplist WHERE zipcode = ?"), {postalCode});
}
} // namespace

DbRead<EbayKl_Lister::Row> EbayKl_Lister::ebayRow(const Posting &posting)
{
    const DbRead<DbRows> rows = m_db->select(
        QStringLiteral("SELECT a.id AS aid, a.active, a.platform, a.accountname,a.token,a.impress,a.footer,a.username,"
                       "a.password,a.myname AS accountmyname,a.postalcode AS accountpostalcode,a.myphone AS "
                       "accountmyphone,a.street AS accountstreet,i.*  FROM accounts a, items i WHERE i.id=? AND "
                       "a.id=i.account AND i.ebay_active=1"),
        {posting.id});
    if (!rows.ok())
        return rows.failedAs<Row>();
    return DbRead<Row>::read(rows->isEmpty() ? Row() : rows->first());
}

DbRead<QString> EbayKl_Lister::locationId(const Row &row)
{
    const QString postalCode = postalCodeOf(row);
    if (postalCode.contains(QLatin1Char('[')))
        return DbRead<QString>::read(Statics::getstr(postalCode, QStringLiteral("["), QStringLiteral("]")).trimmed());
    return zipIdOf(m_db, postalCode);
}

bool EbayKl_Lister::listOnEbay(Api_Ebay_Kleinanzeigen &client, const Row &row, const QString &location,
                               QString &adNumber, QString &unknown)
{
    const RequestWatch::NoConnectionProbe probe;
    const bool ok = listWithLocation(client, row, location, adNumber);
    if (!ok && probe.answerLost()) {
        unknown = lostAnswerText(probe.lostHost());
    } else if (!ok && client.listingUnread()) {
        unknown = client.GetLastErrorMessage();
    } else if (!ok && probe.met()) {
        m_unreachableHost = probe.host();
        m_noConnection = true;
    }
    return ok;
}

bool EbayKl_Lister::listWithLocation(Api_Ebay_Kleinanzeigen &client, const Row &row, const QString &location,
                                     QString &adNumber)
{
    const QString autoReply = text(row, "autoresponder");
    const bool ok = client.ListAd(row, adNumber, location, autoReply);
    if (!client.GetLastErrorMessage().contains(QLatin1String("UNKNOWN_ID")))
        return ok;
    // The marketplace does not know the location: learn the ids of the postal code once more.
    QString postalCode = postalCodeOf(row);
    if (postalCode.contains(QLatin1Char('[')))
        postalCode = Statics::getstr(postalCode, QString(), QStringLiteral("["));
    refreshZipIds(postalCode);
    // Unread, the refusal stands: nothing is sent with a location that was not read.
    const DbRead<QString> learned = zipIdOf(m_db, postalCode);
    if (!learned.ok())
        qWarning() << "Lister: the location ids of" << postalCode << "could not be read:" << learned.error();
    if (!learned.ok() || learned->isEmpty())
        return ok;
    return client.ListAd(row, adNumber, learned.value(), autoReply);
}

QString EbayKl_Lister::reportEbayFailure(const QString &generic, const QString &prefix, const QString &clientError,
                                         const Posting &posting)
{
    QString message = clientError.isEmpty() ? generic : clientError;
    qWarning().noquote() << "Lister: eBay Kleinanzeigen posting failed:" << message;
    if (message == clientError)
        message.clear();
    if (clientError.contains(QLatin1String("attribute")) && clientError.contains(QLatin1String("versand")))
        message = ui("Versandangabe fehlt, Anzeige bearbeiten, eBay Kl. und Merkmal auswählen");
    SetAndEmitFail(prefix + (message + QLatin1Char(' ') + clientError).trimmed(), posting.adId, posting.shownTitle);
    return message;
}

void EbayKl_Lister::postOnEbay(Posting &posting)
{
    // Unread, whether and how the ad goes to eBay Kleinanzeigen is unknown: the posting waits.
    const auto unread = [&](const QString &what, const QString &error) {
        qWarning() << "Lister:" << what << "of ad" << posting.adId << "could not be read, put off:" << error;
        putOff(posting);
    };
    DbRead<Row> read = ebayRow(posting);
    if (!read.ok())
        return unread(QStringLiteral("the eBay Kleinanzeigen posting"), read.error());
    Row row = read.take();
    if (row.isEmpty())
        return;
    auto refuse = [&](const char *reason) {
        SetAndEmitFail(ui(reason), posting.adId, posting.shownTitle);
        posting.allOk = false;
        posting.ended = true;
    };
    if (row.value(QStringLiteral("active")).toInt() == 0)
        return refuse("Das eBay Kl. Konto ist deaktiviert. Prüfe in den Einstellungen den Status des Kontos.");
    if (text(row, "token").contains(QLatin1String("COMMERCIAL")) && text(row, "impress").isEmpty())
        return refuse("Du besitzt ein gewerbliches Konto und hast kein Impressum hinterlegt. Gehe bitte in die "
                      "Einstellungen, bearbeite Dein Konto und füge ein Impressum hinzu.");
    auto noCategory = [](const Row &ad) {
        const QString category = text(ad, "categoryid");
        return category.isEmpty() || category.toInt() == 0;
    };
    if (noCategory(row)) {
        // Unset, the ad would be refused for a category its folder does give it.
        if (!Statics::getFixedCategory(QStringLiteral("cat_ebay"), QStringLiteral("attr_ebay"), text(row, "folderold"),
                                       m_db, text(row, "id")))
            return unread(QStringLiteral("the folder's category"), m_db->lastError);
        read = ebayRow(posting);
        if (!read.ok())
            return unread(QStringLiteral("the eBay Kleinanzeigen posting"), read.error());
        row = read.take();
        if (row.isEmpty() || text(row, "categoryid").isEmpty() || text(row, "categoryid") == QLatin1String("0"))
            return refuse("Du hast keine Kategorie ausgewählt. Bitte korrigiere Deine Eingabe");
    }

    QString adNumber = text(row, "itemid");
    const QString state = text(row, "state");
    const int from = row.value(QStringLiteral("folderold")).toInt();
    const bool online = (state.contains(QLatin1String("ACTIVE")) || state.contains(QLatin1String("PAUSED")))
        && !adNumber.isEmpty() && (from == -9 || from == -7);
    if (!adNumber.isEmpty() && !online)
        return;
    const DbRead<int> duplicates = adNumber.isEmpty()
        ? m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE postalcode LIKE ? ESCAPE '!' AND ")
                                + sameTitle(QStringLiteral("title"), m_db->isMysql)
                                + QStringLiteral(" AND price=? AND (state LIKE 'ACTIVE%' OR state='PAUSED') AND (folder = "
                                                 "-9 OR folder = -7) AND ebay_active=1 AND account = ?"),
                            {Dbfunc::likeLiteral(text(row, "postalcode")), text(row, "title"),
                             Dbfunc::likeLiteral(text(row, "title")), row.value(QStringLiteral("price")).toInt(),
                             row.value(QStringLiteral("account")).toInt()})
        : DbRead<int>::read(0);
    if (!duplicates.ok())
        return unread(QStringLiteral("the duplicate check"), duplicates.error());
    const DbRead<QString> location = locationId(row);
    if (!location.ok())
        return unread(QStringLiteral("the location id"), location.error());
    if (duplicates.value() > 0) {
        SetAndEmitFail(QStringLiteral("eBay Kl: %1").arg(ui("Die Anzeige ist bereits mit identischem Titel und Preis online")),
                       posting.adId, text(row, "title"));
        posting.allOk = false;
        return;
    }

    // The client works on the worker's own connection.
    auto client = std::make_unique<Api_Ebay_Kleinanzeigen>(text(row, "username"), text(row, "password"),
                                                           Statics::GetTokenFromString(text(row, "token")), m_db);
    if (online) {
        if (row.value(QStringLiteral("do_update_ebay")).toInt() == 0) {
            posting.ebay.updated = true;
            posting.ebay.unchanged = true;
            return;
        }
        QString unknown;
        if (!listOnEbay(*client, row, location.value(), adNumber, unknown)) {
            if (m_noConnection)
                return putOff(posting);
            reportEbayFailure(ui("Anzeige konnte nicht aktualisiert werden, irgendwas ging schief"), QString(),
                              client->GetLastErrorMessage(), posting);
            posting.allOk = false;
            return;
        }
        posting.writeBack << qMakePair(QStringLiteral("UPDATE items SET do_update_ebay=0, state=? WHERE id=?"),
                                       QVariantList{from == -7 ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE"),
                                                    posting.id});
        posting.workEntries << ui("wurde auf eBay Kleinanzeigen aktualisiert (Anzeigennummer: %1)").arg(adNumber);
        posting.ebay.updated = true;
        return;
    }

    QString unknown;
    if (!listOnEbay(*client, row, location.value(), adNumber, unknown)) {
        if (!unknown.isEmpty())
            return leaveUnknown(posting, QStringLiteral("eBay Kl: %1"), posting.shownTitle, unknown);
        if (m_noConnection)
            return putOff(posting);
        const QString clientError = client->GetLastErrorMessage();
        const QString message = reportEbayFailure(ui("Anzeige konnte nicht inseriert werden, irgendwas ging schief"),
                                                  QStringLiteral("eBay Kl: "), clientError, posting);
        if (clientError.contains(QLatin1String("Limit erreicht"))) {
            // Every new listing of this account waits until the user queues it again; one that
            // another worker holds is being posted and keeps its own status.
            const QString held = (message + QLatin1Char(' ') + QString(clientError).remove(QStringLiteral("()"))).trimmed();
            if (!m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=1, lasterror=? WHERE folder = -2 AND "
                                                 "account = ? AND itemid = '' AND (is_edit=0 OR id=?)"),
                                  {held, row.value(QStringLiteral("aid")), posting.id}))
                // Unheld, each of them meets the limit in its own round and is parked then.
                qWarning() << "Lister: the new listings of account" << text(row, "aid")
                           << "could not be held at the limit:" << m_db->lastError;
        }
        posting.allOk = false;
        return;
    }
    posting.writeBack << ListedPosting::statements(ListedPosting::Marketplace::EbayKleinanzeigen, posting.id, QVariant(),
                                                   adNumber);
    posting.workEntries << ui("wurde auf eBay Kleinanzeigen inseriert (Anzeigennummer: %1)").arg(adNumber);
    posting.ebay.listed = true;
}

void EbayKl_Lister::refreshZipIds(const QString &postalCode)
{
    const QString answer = Api_Ebay_Kleinanzeigen::GetZipCitys(postalCode);
    bool parsed = false;
    QString error;
    // A place without a readable number or position is left out: a 0 would be sent as its place.
    const QList<LocationLookup::RelayPlace> places = LocationLookup::parseRelayAnswer(answer.toUtf8(), parsed, error);
    if (!parsed)
        return;
    for (const LocationLookup::RelayPlace &place : places) {
        if (!m_db->executeSQL(
                QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES (?,?,?,?,?)"),
                {place.name, place.id.toLongLong(), postalCode, place.lat, place.lng})) {
            // The ids not stored are asked for again at the next refusal.
            qWarning() << "Lister: the location ids of" << postalCode << "could not be stored:" << m_db->lastError;
            return;
        }
    }
}
