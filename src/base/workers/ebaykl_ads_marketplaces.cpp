// The willhaben and Shpock steps of a refresh round. Both keep their copies in rows of
// ip_items_platforms: unknown ads are added with their pictures, listed copies follow
// the marketplace, and copies gone from a complete listing are marked deleted.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/api_willhaben.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QThread>

using namespace AdsText;

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString platformPicture(const QString &stem, int position)
{
    return stem + QString::number(position) + QStringLiteral("_.jpg");
}
} // namespace

PictureStore::SizedFetch EbayKl_Ads::pictureFetch(const PlatformClient &market, const QString &adId)
{
    Api_Shpock *shpock = market.shpock;
    if (!shpock)
        return PictureStore::plainFetch();
    const QString referer = Api_Shpock::baseUrl() + QStringLiteral("/i/") + adId + QLatin1Char('/');
    return [shpock, referer](const QString &url, QByteArray *bytes) {
        bool tooLarge = false;
        if (shpock->fetchFile(url, referer, bytes, &tooLarge))
            return PictureStore::Fetched::Ok;
        return tooLarge ? PictureStore::Fetched::TooLarge : PictureStore::Fetched::Failed;
    };
}

DbRead<QStringList> EbayKl_Ads::withoutMissingPictures(Dbfunc *db, const QVariant &accountId, const QStringList &known)
{
    QStringList columns;
    for (int counter = 1; counter <= kMaxPictures; ++counter)
        columns << pictureColumn(counter);
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT ip_itemid, ") + columns.join(QStringLiteral(", "))
                                               + QStringLiteral(" FROM items left join ip_items_platforms ON items.id = "
                                                                "ip_items_platforms.ip_parentid WHERE (folder=-9 OR "
                                                                "folder=-7 OR folder=-2 OR folder=-8) AND ip_account=?"),
                                           {accountId});
    if (!rows.ok())
        return rows.failedAs<QStringList>();
    QSet<QString> missing;
    for (const DbRow &row : rows.value()) {
        if (missingPictures(db, row))
            missing.insert(text(row, "ip_itemid"));
    }
    if (missing.isEmpty())
        return DbRead<QStringList>::read(known);
    QStringList listed;
    for (const QString &id : known) {
        if (!missing.contains(id))
            listed << id;
    }
    return DbRead<QStringList>::read(listed);
}

void EbayKl_Ads::RefreshAdsWillhaben(Dbfunc *_db)
{
    const RefusedEntry refused(*this, _db, QStringLiteral("willhaben"));
    m_willhabenRefreshed = false;
    const std::optional<DbRows> read =
        refreshAccounts(_db, QStringLiteral("willhaben"),
                        QStringLiteral("SELECT * FROM accounts WHERE platform LIKE ? AND active=1 AND (extradata IS NULL "
                                       "OR extradata = '')"),
                        {PlatformId::willhaben()});
    if (!read)
        return;
    const DbRows &accounts = *read;
    m_stepCut.clear();
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        m_willhabenRefreshed = true;
        const DbRow &account = accounts.at(position);
        emit getStatus(refreshingText(account), accounts.size(), position);
        Api_Willhaben client(text(account, "username"), text(account, "password"), text(account, "extradata"),
                             text(account, "token"), _db);
        PlatformClient market{PlatformId::willhaben(), nullptr, [&client](const QStringList &known) {
                                  return client.GetMyAds(known);
                              },
                              [&client]() { return client.GetLastErrorMessage(); },
                              [&client]() { return client.loggedIn; }, [&client]() { return client.listCutText; },
                              [&client]() { return !client.listCutShort; }};
        if (!refreshPlatformRows(_db, market, account, accounts.size(), position))
            return;
    }
    if (!accounts.isEmpty())
        endStep(m_willhabenRefreshed);
}

void EbayKl_Ads::RefreshAdsShpock(Dbfunc *_db)
{
    const RefusedEntry refused(*this, _db, QStringLiteral("Shpock"));
    m_shpockRefreshed = false;
    const std::optional<DbRows> read = refreshAccounts(
        _db, QStringLiteral("Shpock"), QStringLiteral("SELECT * FROM accounts WHERE platform LIKE ? AND active=1"),
        {PlatformId::shpock()});
    if (!read)
        return;
    const DbRows &accounts = *read;
    m_stepCut.clear();
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        m_shpockRefreshed = true;
        const DbRow &account = accounts.at(position);
        emit getStatus(refreshingText(account), accounts.size(), position);
        Api_Shpock client(text(account, "username"), text(account, "password"), text(account, "iscompany").toInt(),
                          nullptr, nullptr);
        QString answer;
        bool company = false;
        if (!client.ValidateAccount(answer, company, false)) {
            qInfo().noquote() << "Account can't check! " + text(account, "accountname") + " (id " + text(account, "id")
                    + "), error thrown: " + client.GetLastErrorMessage();
            tellUnread(_db, accountName(account), client.GetLastErrorMessage());
            continue;
        }
        if (!answer.isEmpty() && answer != text(account, "token"))
            written(_db, _db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"),
                                         {answer, account.value(QStringLiteral("id"))}));
        PlatformClient market{PlatformId::shpock(), &client, [&client](const QStringList &known) {
                                  return client.GetMyAds(known);
                              },
                              [&client]() { return client.GetLastErrorMessage(); }, []() { return true; },
                              [&client]() { return client.listCutText; },
                              [&client]() { return !client.listCutShort; }};
        if (!refreshPlatformRows(_db, market, account, accounts.size(), position))
            return;
    }
    if (!accounts.isEmpty())
        endStep(m_shpockRefreshed);
}

bool EbayKl_Ads::refreshPlatformRows(Dbfunc *db, const PlatformClient &market, const Row &account, int accounts,
                                     int position)
{
    const QVariant accountId = account.value(QStringLiteral("id"));
    const std::optional<QStringList> knownRead =
        knownNumbers(db, accountName(account),
                     QStringLiteral("SELECT ip_itemid FROM items left join ip_items_platforms ON items.id = "
                                    "ip_items_platforms.ip_parentid WHERE (folder=-9 OR folder=-7 OR folder=-2 OR "
                                    "folder=-8) AND ip_account=?"),
                     accountId, QStringLiteral("ip_itemid"));
    if (!knownRead)
        return true;
    QStringList known = *knownRead;
    const DbRead<QStringList> listedKnown = withoutMissingPictures(db, accountId, known);
    if (!listedKnown.ok()) {
        tellUnread(db, accountName(account), Dbfunc::failureCause(listedKnown.error()));
        return true;
    }
    const QList<ListedAd> ads = market.myAds(listedKnown.value());
    // Incomplete: nothing is marked deleted for not being listed.
    const QString cut = market.cutText();
    if (!cut.isEmpty()) {
        tellCutShort(db, accountName(account), cut);
        return true;
    }
    if (!market.complete() || !market.lastError().isEmpty() || !market.signedIn()) {
        if (!market.signedIn())
            qInfo().noquote() << market.platform << "ads not read: no session for account" << accountId.toString();
        tellUnread(db, accountName(account), market.lastError());
        return true;
    }
    int processed = 0;
    for (const ListedAd &ad : ads) {
        ++processed;
        const DbRead<DbRows> copiesRead =
            db->select(QStringLiteral("SELECT * FROM items left join ip_items_platforms ON items.id = "
                                      "ip_items_platforms.ip_parentid WHERE ip_itemid=? AND (folder=-9 OR folder=-7 OR "
                                      "folder=-2 OR folder=-8) AND ip_account=?"),
                       {ad.id, accountId});
        // Without its local copy the listing is not complete: nothing is marked gone.
        if (!copiesRead.ok()) {
            tellUnread(db, accountName(account), Dbfunc::failureCause(copiesRead.error()));
            return true;
        }
        const DbRows &copies = copiesRead.value();
        known.removeAll(ad.id);
        if (!copies.isEmpty() && text(copies.first(), "folder").toInt() == -2)
            continue;
        if (copies.isEmpty()) {
            const auto listed = market.platform == PlatformId::shpock() ? ListedPosting::Marketplace::Shpock
                                                                         : ListedPosting::Marketplace::Willhaben;
            if (linkHeldPosting(db, listed, accountId, ad.id, ad.title, ad.priceCents) != Held::None)
                continue;
            // An ad whose state was not read has no folder to be read into; the next round tries again.
            if (!ad.state.ok()) {
                qInfo().noquote() << market.platform << "ad" << ad.id << "is not read in: its state could not be read";
                continue;
            }
            if (!importPlatformAd(db, market, accountId.toLongLong(), ad, ads.size(), processed))
                return false;
            continue;
        }
        const QString stem = fileStem(ad.id);
        fetchMissingPictures(db, copies.first(), ad.pictures,
                             [&stem](int position) { return platformPicture(stem, position); },
                             pictureFetch(market, ad.id));
        updatePlatformCopy(db, market, accountId.toLongLong(), copies.first(), ad);
    }
    if (!markGone(db, QStringLiteral("UPDATE ip_items_platforms SET ip_state='DELETED' WHERE ip_account=? AND ip_state "
                                     "NOT LIKE 'ACTIVE_%' AND ip_itemid IN (%1)"),
                  {accountId}, known)
        && !ThreadHelper::isAppDown())
        written(db, false);
    emit getStatus(ui("Anzeigen von %1 wurden aktualisiert").arg(accountName(account)), accounts, position);
    return true;
}

bool EbayKl_Ads::importPlatformAd(Dbfunc *db, const PlatformClient &market, qint64 accountId, const ListedAd &ad,
                                  int total, int processed)
{
    const bool shpock = market.platform == PlatformId::shpock();
    const QDateTime begins = newAdValue(ad.start, QDateTime());
    const QString start = filled(begins.toString(kFormat));
    const QString end = filled((shpock ? begins.addDays(30) : newAdValue(ad.end, QDateTime())).toString(kFormat));
    const QString title = newAdValue(ad.title, QStringLiteral(""));
    const qint64 priceCents = newAdValue(ad.priceCents, qint64(0));
    QMap<QString, QVariant> row{{"title", title},
                                {"sku", QString("")},
                                {"currency", shpock ? newAdValue(ad.currency, QStringLiteral("")) : QStringLiteral("EUR")},
                                {"desc", filled(ad.description)},
                                {"myname", QString("")},
                                {"postalcode", QString("")},
                                {"price", priceCents / 100.0},
                                {"pricetype", priceCents == 0 ? 2 : 0},
                                {"adtype", 0},
                                {"company", 0},
                                {"folder", -9},
                                {"image_thumb", QString("")},
                                {"enddate", end},
                                {"starttime", start},
                                {"ebay_active", 0}};
    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(ad.id);
    const PictureStore::SizedFetch fetch = pictureFetch(market, ad.id);
    QStringList fetched;
    int counter = 1;
    for (const auto &picture : usablePictures(ad.pictures)) {
        const QString file = platformPicture(stem, picture.first);
        QFile::remove(folder + file);
        const PictureStore::Stored stored = storePicture(picture.second, folder, file, fetch);
        // A refused picture stays out for good: the ad is read in without it.
        if (stored.refused)
            continue;
        // A broken one keeps its column naming the missing file, which a later round fetches.
        if (!stored.ok())
            qInfo().noquote() << "Image" << picture.second << "of ad" << ad.id << "is broken, fetched again later";
        else
            fetched << folder + stored.file;
        row.insert(pictureColumn(counter++), stored.ok() ? stored.file : file);
    }

    const bool started = db->beginWork();
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0) {
        const QString error = db->lastError;
        written(db, false);
        db->rollbackWork(started);
        removeUnnamedPictures(db, fetched);
        emit getStatus(ui("Datenbankfehler bei %1").arg(error), 0, 0);
        return false;
    }
    const int platformRow = db->insertSqlClean({{"ip_itemid", ad.id},
                                                {"ip_account", accountId},
                                                {"ip_viewcount", shpock ? 0 : newAdValue(ad.views, qint64(0))},
                                                {"ip_watchcount", newAdValue(ad.watchers, qint64(0))},
                                                {"ip_active", 1},
                                                {"ip_state", QStringLiteral("ACTIVE")},
                                                {"ip_parentid", id},
                                                {"ip_platformtype", market.platform},
                                                {"ip_catid", filled(ad.category)},
                                                {"ip_catattr", shpock ? QString("") : filled(ad.attributes)},
                                                {"ip_enddate", end},
                                                {"ip_starttime", start},
                                                {"ip_commentcount", 0}},
                                               QStringLiteral("ip_items_platforms"));
    if (platformRow <= 0) {
        // The ad goes with its platform row; the next ad follows.
        const QString error = db->lastError;
        written(db, false);
        db->rollbackWork(started);
        removeUnnamedPictures(db, fetched);
        emit getStatus(ui("Datenbankfehler bei %1").arg(error), 0, 0);
        return true;
    }
    const bool counted = db->addStat(QString::number(accountId), ad.id, QStringLiteral("insert"), stampNow());
    const int newsId = counted ? addNews(db, QStringLiteral("newad"), title, ui("Die Anzeige wurde neu eingelesen"),
                                         QString::number(id), false)
                               : 0;
    if (!written(db, db->endWork(started, newsId > 0))) {
        removeUnnamedPictures(db, fetched);
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError), 0, 0);
        return false;
    }
    sendNews(db, newsId);
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(title), total, processed);
    m_notifications << ui("Neue Anzeige eingelesen") + QStringLiteral("§§§") + title;
    QThread::msleep(Statics::GetRandomInt(200, 1000));
    return true;
}

void EbayKl_Ads::updatePlatformCopy(Dbfunc *db, const PlatformClient &market, qint64 accountId, const Row &copy,
                                    const ListedAd &ad)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    // Only what the listing gave with its type is taken; every other field stays as it is.
    if (market.platform == PlatformId::shpock()) {
        if (text(copy, "currency").isEmpty() && ad.currency.ok())
            written(db, db->executeSQL(QStringLiteral("UPDATE items SET currency=? WHERE id=?"),
                                       {filled(ad.currency.value()), copyId}));
        if (!ad.state.ok() || (text(copy, "ip_state") == QLatin1String("ACTIVE") && text(copy, "ip_active").toInt() == 1))
            return;
        if (!written(db, db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_state='ACTIVE',ip_active=1 WHERE "
                                                       "ip_itemid=? AND ip_account=?"),
                                        {ad.id, accountId})))
            emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE ip_items_platforms")),
                           0, 0);
        return;
    }

    const QString title = text(copy, "title");
    // An ad that is also on eBay Kleinanzeigen keeps its local price; prices compare in cents.
    if (ad.priceCents.ok() && qRound64(copy.value(QStringLiteral("price")).toDouble() * 100) != ad.priceCents.value()
        && text(copy, "ebay_active").toInt() == 0
        // Only while the copy is where it was read: one sent to the outbox meanwhile keeps the seller's price.
        && written(db, db->executeSQL(QStringLiteral("UPDATE items SET price = ? WHERE id = ? AND folder = ?"),
                                      {ad.priceCents.value() / 100.0, copyId, copy.value(QStringLiteral("folder"))})))
        addNews(db, QStringLiteral("refreshad"), newAdValue(ad.title, title),
                ui("Geänderter Preis von willhaben wurde übernommen"), copyId.toString());
    const int storedViews = copy.value(QStringLiteral("ip_viewcount")).toInt();
    const QString state = text(copy, "ip_state");
    const bool stateDiffers = ad.state.ok() && state != ListedStates::text(ad.state.value());
    const bool viewsDiffer = ad.views.ok() && ad.views.value() != storedViews;
    if (!viewsDiffer && !stateDiffers)
        return;
    QMap<QString, QVariant> changes{{QStringLiteral("ip_active"), 1}};
    if (ad.views.ok())
        changes.insert(QStringLiteral("ip_viewcount"), ad.views.value());
    if (ad.state.ok())
        changes.insert(QStringLiteral("ip_state"), ListedStates::text(ad.state.value()));
    if (!written(db, writeColumns(db, QStringLiteral("ip_items_platforms"), changes, QStringLiteral("ip_itemid"), ad.id,
                                  QStringLiteral("ip_account=?"), {accountId}))) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE ip_items_platforms")), 0,
                       0);
        return;
    }
    if (viewsDiffer) {
        addNews(db, QStringLiteral("visitors"), title,
                CounterText::newVisitors(ad.views.value() - storedViews, QStringLiteral("willhaben")),
                text(copy, "ip_parentid"));
        QThread::msleep(30);
    }
}
