// The MarktDe step of a refresh round: the login answer is kept with the account,
// the own adverts are read 200 to a page, unknown adverts are read in full with
// their pictures, known copies follow state, end and views (with the extension the
// marketplace offers), and copies gone from a complete listing are marked deleted.
#include "workers/ebaykl_ads.h"

#include "common/counttext.h"
#include "common/listingpage.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "marketplaces/answerfields.h"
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

QJsonObject objectOf(const QJsonValue &value)
{
    const FieldRead<QJsonObject> object = OutsideField::object(value);
    return object.ok() ? object.value() : QJsonObject();
}

QString stampFromMs(qint64 milliseconds)
{
    return QDateTime::fromSecsSinceEpoch(milliseconds / 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The large size of each picture of an advert's detail, and its small size at the same position.
void readPictures(const QJsonObject &detail, QStringList &pictures, QStringList &thumbnails)
{
    for (const QJsonObject &image : AnswerFields::objects(detail, {QStringLiteral("images")})) {
        if (!OutsideField::object(image, QStringLiteral("formats")).ok())
            continue;
        pictures << AnswerFields::shownText(image, {QStringLiteral("formats"), QStringLiteral("LARGE"),
                                                    QStringLiteral("url")});
        thumbnails << AnswerFields::shownText(image, {QStringLiteral("formats"), QStringLiteral("THUMBNAIL"),
                                                      QStringLiteral("url")});
    }
}

// The detail of one advert, empty when the answer is none.
QJsonObject advertDetail(const QString &answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QJsonObject();
    const FieldRead<QJsonObject> detail =
        OutsideField::object(OutsideField::at(document.object(), {QStringLiteral("result"), QStringLiteral("myAdvert")}));
    return detail.ok() ? detail.value() : QJsonObject();
}
} // namespace

std::optional<EbayKl_Ads::MarktDeAd> EbayKl_Ads::readMarktDeAd(const QJsonObject &advert)
{
    const FieldRead<QString> id = OutsideField::id(advert, QStringLiteral("advertId"));
    if (!id.ok())
        return std::nullopt;
    MarktDeAd ad;
    ad.id = id.value();
    const FieldRead<QString> subject = OutsideField::text(advert, QStringLiteral("subject"));
    ad.title = subject.ok() ? FieldRead<QString>::read(Statics::FixHtml(subject.value())) : subject;
    const FieldRead<QString> status = OutsideField::text(advert, QStringLiteral("status"));
    if (status.ok())
        ad.state = FieldRead<ListedState>::read(
            status.value() == QLatin1String("ACTIVE") || status.value() == QLatin1String("DELAYED") ? ListedState::Active
            : status.value() == QLatin1String("PAUSED")                                          ? ListedState::Paused
                                                                                                 : ListedState::Ended);
    else
        ad.state = status.state() == FieldState::Absent ? FieldRead<ListedState>::absent()
                                                        : FieldRead<ListedState>::otherType();
    // The price comes in cents, as a number or as its digits.
    ad.priceCents = OutsideField::whole(advert, QStringLiteral("price"));
    static const QStringList kTypes{QStringLiteral("EXT"), QStringLiteral("VB"), QStringLiteral("ZV"),
                                    QStringLiteral("TA"), QStringLiteral("BA")};
    const FieldRead<QString> priceType = OutsideField::text(advert, QStringLiteral("priceType"));
    ad.priceType = priceType.ok() ? FieldRead<qint64>::read(qMax(0, kTypes.indexOf(priceType.value())))
        : priceType.state() == FieldState::Absent ? FieldRead<qint64>::absent()
                                                  : FieldRead<qint64>::otherType();
    const FieldRead<QJsonArray> actions = OutsideField::array(advert, QStringLiteral("availableActions"));
    for (const QJsonValue &action : actions.ok() ? actions.value() : QJsonArray()) {
        const FieldRead<QString> word = OutsideField::text(action);
        ad.canExtend = ad.canExtend || (word.ok() && word.value() == QLatin1String("EXTEND"));
    }
    const FieldRead<qint64> expires = OutsideField::whole(advert, QStringLiteral("expiresOn"));
    ad.end = expires.ok() ? FieldRead<QString>::read(stampFromMs(expires.value()))
        : expires.state() == FieldState::Absent ? FieldRead<QString>::absent()
                                                : FieldRead<QString>::otherType();
    ad.viewCount = OutsideField::whole(advert, QStringLiteral("viewCount"));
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
            const QJsonObject advert = objectOf(entry);
            const std::optional<MarktDeAd> read = readMarktDeAd(advert);
            ++processed;
            // Without its number an advert is neither read in nor matched (the guard counted it).
            if (!read)
                continue;
            const MarktDeAd &ad = *read;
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
                                    ad.priceCents)
                    != Held::None)
                    continue;
                // An advert whose state was not read has no folder to be read into; the next round tries again.
                if (!ad.state.ok()) {
                    qInfo().noquote() << "Advert" << ad.id << "is not read in: its state could not be read";
                    continue;
                }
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
    const QString title = newAdValue(ad.title, text(copy, "title"));
    // Only what the listing gave with its type is taken; every other field stays as it is.
    const bool stateDiffers = ad.state.ok() && text(copy, "marktdestate") != ListedStates::text(ad.state.value());
    const bool viewsDiffer = ad.viewCount.ok() && storedViews != ad.viewCount.value();
    const bool endDiffers = ad.end.ok() && text(copy, "marktdeenddate") != ad.end.value();
    if (!ad.canExtend && !stateDiffers && !viewsDiffer && !endDiffers && text(copy, "marktde_active").toInt() == 1)
        return true;
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(title), total, processed);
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
    QMap<QString, QVariant> changes{{QStringLiteral("marktde_active"), 1}};
    if (ad.state.ok())
        changes.insert(QStringLiteral("marktdestate"), ListedStates::text(ad.state.value()));
    if (ad.end.ok())
        changes.insert(QStringLiteral("marktdeenddate"), ad.end.value());
    if (ad.viewCount.ok())
        changes.insert(QStringLiteral("marktdeviewcount"), ad.viewCount.value());
    if (!written(db, writeColumns(db, QStringLiteral("items"), changes, QStringLiteral("id"), copyId))) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE items SET marktdestate")),
                       0, 0);
        return false;
    }
    QMap<QString, QVariant> terms;
    // Every cent of it: six digits would turn 12345.67 into 12345.7.
    if (ad.priceCents.ok())
        terms.insert(QStringLiteral("price"), QString::number(ad.priceCents.value() / 100.0, 'g', 15));
    if (ad.priceType.ok())
        terms.insert(QStringLiteral("pricetype"), ad.priceType.value());
    if (!terms.isEmpty())
        written(db, writeColumns(db, QStringLiteral("conversationsx"), terms, QStringLiteral("adid"), ad.id));
    if (ad.viewCount.ok() && storedViews < ad.viewCount.value()) {
        const QString info = CounterText::newVisitors(ad.viewCount.value() - storedViews, QStringLiteral("MarktDe"));
        const int newsId = addNews(db, QStringLiteral("visitors"), title, info, copyId.toString(), false);
        NewsItem item;
        item.id = newsId;
        item.indate = currentTime();
        item.itemid = copyId.toString();
        item.title = title;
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
    for (const QJsonObject &attribute : AnswerFields::objects(detail, {QStringLiteral("attributes")}))
        attributes << AnswerFields::shownText(attribute, {QStringLiteral("id")}) + QLatin1Char('=')
                + AnswerFields::shownText(attribute, {QStringLiteral("paramValue")});
    QString description = AnswerFields::shownText(detail, {QStringLiteral("body")});
    description.replace(QLatin1String("<br />"), QLatin1String("\n"));
    description.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    description.replace(QLatin1String("<br>"), QLatin1String("\n"));
    const QJsonObject category = objectOf(detail.value(QStringLiteral("category")));
    QString categoryId = QStringLiteral("");
    (void)OutsideField::id(category, QStringLiteral("categoryId")).assignTo(categoryId);
    const FieldRead<qint64> activated = OutsideField::whole(detail, QStringLiteral("activatedOn"));
    const QString advertType = AnswerFields::shownText(detail, {QStringLiteral("advertType")});
    QStringList pictures;
    QStringList thumbnails;
    readPictures(detail, pictures, thumbnails);
    QString thumbnail;
    for (const QString &thumb : qAsConst(thumbnails)) {
        if (thumbnail.isEmpty())
            thumbnail = thumb;
    }
    const QJsonObject contact = objectOf(advert.value(QStringLiteral("contact-name")));
    const QJsonObject phone = objectOf(advert.value(QStringLiteral("phone")));
    const ListedState state = ad.state.value();
    const QString title = newAdValue(ad.title, QStringLiteral(""));

    QMap<QString, QVariant> row{{"marktde_active", 1},
                                {"ebay_active", 0},
                                {"account_marktde", accountId.toLongLong()},
                                {"marktdeid", ad.id},
                                {"title", title},
                                {"marktdecatattr", attributes.join(QLatin1Char('|'))},
                                {"desc", Statics::FixHtml(description)},
                                {"marktdecatid", categoryId},
                                {"marktdecattext",
                                 Statics::FixHtml(AnswerFields::shownText(category, {QStringLiteral("name")}))},
                                {"marktdestarttime", activated.ok() ? stampFromMs(activated.value()) : QStringLiteral("")},
                                {"marktdeenddate", newAdValue(ad.end, QStringLiteral(""))},
                                {"marktdestate", ListedStates::text(state)},
                                {"marktdeviewcount", newAdValue(ad.viewCount, qint64(0))},
                                {"myname", Statics::FixHtml(AnswerFields::shownText(contact, {QStringLiteral("value")}))},
                                {"myphone", AnswerFields::shownText(phone, {QStringLiteral("value")})},
                                {"price", newAdValue(ad.priceCents, qint64(0)) / 100.0},
                                {"pricetype", newAdValue(ad.priceType, qint64(0))},
                                {"adtype", advertType.isEmpty() || advertType == QLatin1String("P")
                                               || advertType == QLatin1String("GW") ? 0 : 1},
                                {"company", advertType == QLatin1String("GW") ? 1 : 0},
                                {"postalcode", AnswerFields::shownText(detail, {QStringLiteral("zipcode")})},
                                {"street", AnswerFields::shownText(detail, {QStringLiteral("street")})},
                                {"folder", ListedStates::folder(state)},
                                {"seourl", AnswerFields::shownText(detail, {QStringLiteral("statelessUrl")})}};
    if (!storeNewAd(db, row, {accountId, ad.id, title, pictures, thumbnail, QString(), thumbnails}, total, processed))
        return false;
    QThread::msleep(50);
    return true;
}
