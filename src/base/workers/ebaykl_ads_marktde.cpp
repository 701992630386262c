// The MarktDe step of a refresh round: the login answer is kept with the account,
// the own adverts are read 200 to a page, unknown adverts are read in full with
// their pictures, known copies follow state, end and views (with the extension the
// marketplace offers), and copies gone from a complete listing are marked deleted.
#include "workers/ebaykl_ads.h"

#include "common/counttext.h"
#include "common/listingpage.h"
#include "common/numberrange.h"
#include "common/pageguard.h"
#include "workers/ebaykl_ads_text.h"

#include "common/statics.h"
#include "marketplaces/api_marktde.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

using namespace AdsText;

namespace {
const int kPageSize = 200;

QString textOf(const QJsonObject &object, const char *member)
{
    const QJsonValue value = object.value(QLatin1String(member));
    return value.isString() ? value.toString() : QStringLiteral("");
}

double numberOf(const QJsonObject &object, const char *member)
{
    const QJsonValue value = object.value(QLatin1String(member));
    return value.isDouble() ? value.toDouble() : 0.0;
}

// The large size of each picture of an advert's detail, and its small size at the same position.
void readPictures(const QJsonObject &detail, QStringList &pictures, QStringList &thumbnails)
{
    for (const QJsonValue &image : detail.value(QStringLiteral("images")).toArray()) {
        const QJsonValue formats = image.toObject().value(QStringLiteral("formats"));
        if (!formats.isObject())
            continue;
        pictures << textOf(formats.toObject().value(QStringLiteral("LARGE")).toObject(), "url");
        thumbnails << textOf(formats.toObject().value(QStringLiteral("THUMBNAIL")).toObject(), "url");
    }
}

// The detail of one advert, empty when the answer is none.
QJsonObject advertDetail(const QString &answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonObject();
    return document.object().value(QStringLiteral("result")).toObject().value(QStringLiteral("myAdvert")).toObject();
}

QString stampFromMs(double milliseconds)
{
    return QDateTime::fromSecsSinceEpoch(truncatedOr(milliseconds / 1000.0, 0)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
} // namespace

EbayKl_Ads::MarktDeAd EbayKl_Ads::readMarktDeAd(const QJsonObject &advert)
{
    MarktDeAd ad;
    ad.id = textOf(advert, "advertId");
    ad.title = Statics::FixHtml(textOf(advert, "subject"));
    const QString status = textOf(advert, "status");
    if (status == QLatin1String("ACTIVE") || status == QLatin1String("DELAYED")) {
        ad.folder = -9;
        ad.state = QStringLiteral("ACTIVE");
    } else if (status == QLatin1String("PAUSED")) {
        ad.folder = -7;
        ad.state = QStringLiteral("PAUSED");
    } else {
        ad.folder = -8;
        ad.state = QStringLiteral("DELETED");
    }
    const QJsonValue price = advert.value(QStringLiteral("price"));
    ad.price = price.isUndefined() ? 0.0 : textOf(advert, "price").toDouble() / 100.0;
    static const QStringList kTypes{QStringLiteral("EXT"), QStringLiteral("VB"), QStringLiteral("ZV"),
                                    QStringLiteral("TA"), QStringLiteral("BA")};
    ad.priceType = qMax(0, kTypes.indexOf(textOf(advert, "priceType")));
    ad.canExtend = advert.value(QStringLiteral("availableActions")).toArray().contains(QStringLiteral("EXTEND"));
    ad.end = stampFromMs(numberOf(advert, "expiresOn"));
    ad.viewCount = truncatedOr(numberOf(advert, "viewCount"), 0);
    return ad;
}

void EbayKl_Ads::RefreshAdsMarktDe(Dbfunc *_db)
{
    const RefusedEntry refused(*this, _db, QStringLiteral("markt.de"));
    m_marktDeRefreshed = false;
    const std::optional<DbRows> read = refreshAccounts(
        _db, QStringLiteral("markt.de"), QStringLiteral("SELECT * FROM accounts WHERE platform LIKE ? AND active=1"),
        {PlatformId::marktDe()});
    if (!read || read->isEmpty())
        return;
    const DbRows &accounts = *read;
    m_stepCut.clear();
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        m_marktDeRefreshed = true;
        const DbRow &account = accounts.at(position);
        const QString name = accountName(account);
        emit getStatus(refreshingText(account), accounts.size(), position);
        Api_MarktDe client(text(account, "username"), text(account, "password"), _db);
        QString answer;
        bool commercial = false;
        if (!client.ValidateAccount(answer, commercial, false)) {
            // Named by its name and id: the login address stays out of the log.
            qInfo().noquote() << "Account can't check! " + name + " (id " + text(account, "id") + "), error thrown: "
                    + client.GetLastErrorMessage();
            tellUnread(_db, name, client.GetLastErrorMessage());
            continue;
        }
        if (!answer.isEmpty())
            written(_db, _db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"),
                                         {answer, account.value(QStringLiteral("id"))}));
        const std::optional<QStringList> knownRead =
            knownNumbers(_db, name,
                         QStringLiteral("SELECT marktdeid FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2 OR "
                                        "folder=-8) AND account_marktde=?"),
                         account.value(QStringLiteral("id")), QStringLiteral("marktdeid"));
        if (!knownRead)
            continue;
        QStringList known = *knownRead;
        const Read read = readMarktDePages(_db, client, account, known);
        if (read == Read::Stop)
            return;
        if (read == Read::Done)
            emit getStatus(ui("Anzeigen von %1 wurden aktualisiert").arg(name), accounts.size(), position);
    }
    endStep(m_marktDeRefreshed);
}

EbayKl_Ads::Read EbayKl_Ads::readMarktDePages(Dbfunc *db, Api_MarktDe &client, const Row &account,
                                              QStringList &known)
{
    const QString accountId = text(account, "id");
    int processed = 0;
    int total = 0;
    PageGuard guard("markt.de");
    const auto cutShort = [this, db, &account, &guard]() {
        tellCutShort(db, accountName(account), guard.cutShortText());
        return Read::CutShort;
    };
    // A page that could not be read (or whose adverts could not be matched) cuts the listing.
    const auto failed = [&guard, &cutShort](const QString &cause) {
        guard.stopFailed(cause);
        return cutShort();
    };
    for (int page = 1;; ++page) {
        if (ThreadHelper::isAppDown())
            return Read::Stop;
        // An answer that is no listing (also a fault message) cannot tell which adverts are gone.
        const ListingRead read = client.GetMyAds(page);
        if (!read.ok()) {
            emit getStatus(read.cause(), 0, 0);
            qInfo().noquote() << "Reading GetMyAds failed:" << read.cause();
            return failed(read.cause());
        }
        const ListingPage &result = read.page();
        const qint64 reported = result.statedTotal();
        if (total == 0 && reported > 0)
            total = int(qMin<qint64>(reported, PageGuard::kMaxItems));
        const QJsonArray &adverts = result.entries();
        if (!guard.admit(result))
            return cutShort();
        // Only adverts listed already, each time with another field: the walk would never end.
        if (!guard.bringsNew(adverts, QStringLiteral("advertId")))
            return cutShort();
        for (const QJsonValue &entry : adverts) {
            if (ThreadHelper::isAppDown())
                return Read::Stop;
            const QJsonObject advert = entry.toObject();
            const MarktDeAd ad = readMarktDeAd(advert);
            ++processed;
            const DbRead<DbRows> copiesRead = db->select(
                QStringLiteral("SELECT * FROM items WHERE marktdeid=? AND account_marktde=?"), {ad.id, accountId.toLongLong()});
            if (!copiesRead.ok())
                return failed(Dbfunc::failureCause(copiesRead.error()));
            const DbRows &copies = copiesRead.value();
            known.removeAll(ad.id);
            if (!copies.isEmpty() && text(copies.first(), "folder").toInt() == -2)
                continue;
            if (copies.isEmpty()) {
                if (linkHeldPosting(db, ListedPosting::Marketplace::MarktDe, accountId.toLongLong(), ad.id, ad.title,
                                    ad.price)
                    != Held::None)
                    continue;
                if (!importMarktDeAd(db, client, accountId, advert, ad, total, processed))
                    return Read::Stop;
                continue;
            }
            bool extended = false;
            for (const DbRow &copy : copies) {
                if (!updateMarktDeCopy(db, client, copy, ad, total, processed, extended))
                    return Read::Stop;
            }
        }
        // A page without adverts is the end only where the stated total was reached; without a
        // stated total, an empty page is the end.
        if (!guard.more(adverts.size(), processed < reported))
            break;
        if (reported >= 0 && qint64(page) * kPageSize >= reported) {
            guard.reachedEnd();
            break;
        }
    }
    if (!guard.complete())
        return cutShort();
    if (!markGone(db, QStringLiteral("UPDATE items SET marktdestate='DELETED' WHERE marktdestate NOT LIKE 'ACTIVE_%' AND "
                                     "marktdeid IN (%1)"),
                  {}, known)
        && !ThreadHelper::isAppDown())
        written(db, false);
    return Read::Done;
}

bool EbayKl_Ads::updateMarktDeCopy(Dbfunc *db, Api_MarktDe &client, const Row &copy, const MarktDeAd &ad, int total,
                                   int processed, bool &extended)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    // The list of own adverts names no pictures: a copy that misses one reads its advert again.
    if (missingPictures(db, copy)) {
        QStringList pictures;
        QStringList thumbnails;
        readPictures(advertDetail(client.GetMyAdsDetail(ad.id)), pictures, thumbnails);
        const QString stem = fileStem(ad.id);
        fetchMissingPictures(db, copy, pictures,
                             [&stem](int position) { return stem + QString::number(position) + QStringLiteral("_.jpg"); });
    }
    const qint64 storedViews = copy.value(QStringLiteral("marktdeviewcount")).toLongLong();
    if (!ad.canExtend && text(copy, "marktdestate") == ad.state && text(copy, "marktde_active").toInt() == 1
        && storedViews == ad.viewCount)
        return true;
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(ad.title), total, processed);
    // One advert is extended once, however many local copies it has.
    if (ad.canExtend && !extended && extendingWanted(db)
        && text(copy, "disableextend").toInt() == 0) {
        extended = true;
        QString newEnd;
        if (client.ExtendAd(text(copy, "marktdeid"), newEnd)) {
            written(db, db->executeSQL(QStringLiteral("UPDATE items SET marktdeenddate=? WHERE id=?"), {newEnd, copyId}));
            addNews(db, QStringLiteral("extend"), text(copy, "title"), ui("Die Anzeige wurde auf MarktDe verlängert"),
                    copyId.toString());
        } else {
            qInfo().noquote() << "MarktDe Anzeige" << text(copy, "marktdeid") << text(copy, "title")
                              << "konnte nicht verlängert werden" << client.GetLastErrorMessage();
        }
    }
    if (!written(db, db->executeSQL(QStringLiteral("UPDATE items SET marktdestate=?,marktde_active=1, marktdeenddate=?, "
                                                   "marktdeviewcount=? WHERE id=?"),
                                    {ad.state, ad.end, ad.viewCount, copyId}))) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE items SET marktdestate")),
                       0, 0);
        return false;
    }
    written(db, db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=? WHERE adid = ?"),
                               {QString::number(ad.price, 'g', 6), ad.priceType, ad.id}));
    if (storedViews < ad.viewCount) {
        const QString info = CounterText::newVisitors(ad.viewCount - storedViews, QStringLiteral("MarktDe"));
        const int newsId = addNews(db, QStringLiteral("visitors"), ad.title, info, copyId.toString(), false);
        NewsItem item;
        item.id = newsId;
        item.indate = currentTime();
        item.itemid = copyId.toString();
        item.title = ad.title;
        item.textinfo = info;
        item.infotype = QStringLiteral("visitors");
        // The list's extra counter columns are columns of items, so the whole row carries them.
        const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {copyId});
        // Unread, the entry goes without the row's counters.
        if (rows.ok() && !rows->isEmpty())
            item.row = rows->first();
        emit sendaddNewsItem(item);
    }
    return true;
}

bool EbayKl_Ads::importMarktDeAd(Dbfunc *db, Api_MarktDe &client, const QString &accountId,
                                 const QJsonObject &advert, const MarktDeAd &ad, int total, int processed)
{
    // An unreadable or failed detail answer is never stored as an ad; the next round tries again.
    const QJsonObject detail = advertDetail(client.GetMyAdsDetail(ad.id));
    if (detail.isEmpty()) {
        qInfo() << "Reading GetMyAdsDetail Json failed";
        return true;
    }
    QStringList attributes;
    for (const QJsonValue &attribute : detail.value(QStringLiteral("attributes")).toArray())
        attributes << textOf(attribute.toObject(), "id") + QLatin1Char('=') + textOf(attribute.toObject(), "paramValue");
    QString description = textOf(detail, "body");
    description.replace(QLatin1String("<br />"), QLatin1String("\n"));
    description.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    description.replace(QLatin1String("<br>"), QLatin1String("\n"));
    const QJsonObject category = detail.value(QStringLiteral("category")).toObject();
    const QString advertType = textOf(detail, "advertType");
    QStringList pictures;
    QStringList thumbnails;
    readPictures(detail, pictures, thumbnails);
    QString thumbnail;
    for (const QString &thumb : qAsConst(thumbnails)) {
        if (thumbnail.isEmpty())
            thumbnail = thumb;
    }
    const QJsonObject contact = advert.value(QStringLiteral("contact-name")).toObject();
    const QJsonObject phone = advert.value(QStringLiteral("phone")).toObject();

    QMap<QString, QVariant> row{{"marktde_active", 1},
                                {"ebay_active", 0},
                                {"account_marktde", accountId.toLongLong()},
                                {"marktdeid", ad.id},
                                {"title", ad.title},
                                {"marktdecatattr", attributes.join(QLatin1Char('|'))},
                                {"desc", Statics::FixHtml(description)},
                                {"marktdecatid", QString::number(truncatedOr(numberOf(category, "categoryId"), 0))},
                                {"marktdecattext", Statics::FixHtml(textOf(category, "name"))},
                                {"marktdestarttime", stampFromMs(numberOf(detail, "activatedOn"))},
                                {"marktdeenddate", ad.end},
                                {"marktdestate", ad.state},
                                {"marktdeviewcount", ad.viewCount},
                                {"myname", Statics::FixHtml(textOf(contact, "value"))},
                                {"myphone", textOf(phone, "value")},
                                {"price", ad.price},
                                {"pricetype", ad.priceType},
                                {"adtype", advertType.isEmpty() || advertType == QLatin1String("P")
                                               || advertType == QLatin1String("GW") ? 0 : 1},
                                {"company", advertType == QLatin1String("GW") ? 1 : 0},
                                {"postalcode", textOf(detail, "zipcode")},
                                {"street", textOf(detail, "street")},
                                {"folder", ad.folder},
                                {"seourl", textOf(detail, "statelessUrl")}};
    if (!storeNewAd(db, row, {accountId, ad.id, ad.title, pictures, thumbnail, QString(), thumbnails}, total, processed))
        return false;
    QThread::msleep(50);
    return true;
}
