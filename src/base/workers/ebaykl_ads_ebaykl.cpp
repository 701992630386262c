// The eBay Kleinanzeigen step of a refresh round: every active account's own ads are
// read page by page; unknown ads are imported with their pictures, known copies are
// reconciled, and ads the marketplace no longer lists are marked deleted, but only
// after a complete listing.
#include "workers/ebaykl_ads.h"
#include "marketplaces/answerfields.h"
#include "workers/ebaykl_ads_text.h"

#include "common/listingpage.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace AdsText;

namespace {
const QString kPlatform = QStringLiteral("eBay Kleinanzeigen");

// Whether a picture column other than the one at `index` names the file of that picture.
bool namedInAnotherColumn(const QStringList &files, const QString &file, int index)
{
    for (int other = 0; other < files.size(); ++other) {
        if (other != index && !files.at(other).isEmpty() && pictureBase(files.at(other)) == pictureBase(file))
            return true;
    }
    return false;
}

// The member `member` → "value", as most members of the marketplace's ad document carry it.
FieldRead<QString> valueOf(const QJsonObject &object, const char *member)
{
    return OutsideField::text(OutsideField::at(object, {QLatin1String(member), QStringLiteral("value")}));
}

// The objects of the array at `path`: unread where the path holds no array; an element that is
// no object holds nothing.
FieldRead<QList<QJsonObject>> objectsAt(const QJsonObject &object, std::initializer_list<QString> path)
{
    const FieldRead<QJsonArray> list = OutsideField::array(OutsideField::at(object, path));
    if (!list.ok())
        return list.state() == FieldState::Absent ? FieldRead<QList<QJsonObject>>::absent()
                                                  : FieldRead<QList<QJsonObject>>::otherType();
    QList<QJsonObject> objects;
    for (const QJsonValue &value : list.value()) {
        const FieldRead<QJsonObject> element = OutsideField::object(value);
        objects << (element.ok() ? element.value() : QJsonObject());
    }
    return FieldRead<QList<QJsonObject>>::read(objects);
}

template <typename T, typename U>
FieldRead<T> unreadLike(const FieldRead<U> &read)
{
    return read.state() == FieldState::Absent ? FieldRead<T>::absent() : FieldRead<T>::otherType();
}

// A stored price in cents.
qint64 cents(double price)
{
    return truncatedOr(std::round(price * 100.0), 0);
}

QString accountLabel(const EbayKl_Ads::Row &account)
{
    return accountName(account) + QStringLiteral(" - eBay Kl.");
}
} // namespace

std::optional<EbayKl_Ads::EbayAd> EbayKl_Ads::readEbayAd(const QJsonObject &object)
{
    const FieldRead<QString> id = OutsideField::id(object, QStringLiteral("id"));
    if (!id.ok())
        return std::nullopt;
    EbayAd ad;
    ad.id = id.value();
    const FieldRead<QString> title = valueOf(object, "title");
    ad.title = title.ok() ? FieldRead<QString>::read(Statics::FixHtml2(title.value())) : title;

    // Booked features: none where the ad names none.
    const FieldRead<QList<QJsonObject>> features =
        objectsAt(object, {QStringLiteral("features-active"), QStringLiteral("feature-active")});
    if (features.ok() || features.state() == FieldState::Absent) {
        QStringList names;
        for (const QJsonObject &feature : features.ok() ? features.value() : QList<QJsonObject>())
            names << AnswerFields::shownText(feature, {QStringLiteral("name")});
        ad.features = FieldRead<QStringList>::read(names);
    } else {
        ad.features = FieldRead<QStringList>::otherType();
    }

    const FieldRead<QString> status = valueOf(object, "ad-status");
    if (status.ok()) {
        const QString word = status.value();
        if (word == QLatin1String("ACTIVE") || word == QLatin1String("DELAYED") || word == QLatin1String("PENDING")) {
            ad.state = FieldRead<ListedState>::read(ListedState::Active);
        } else if (word == QLatin1String("PAUSED")) {
            ad.state = FieldRead<ListedState>::read(ListedState::Paused);
        } else {
            ad.state = FieldRead<ListedState>::read(ListedState::Ended);
            if (word != QLatin1String("DELETED"))
                qInfo().noquote() << "Unbekannter Anzeigenstatus:" << word;
        }
    } else {
        ad.state = unreadLike<ListedState>(status);
    }

    ad.priceCents = OutsideField::cents(OutsideField::at(object, {QStringLiteral("price"), QStringLiteral("amount"),
                                                                 QStringLiteral("value")}));
    const FieldRead<QString> priceType = OutsideField::text(
        OutsideField::at(object, {QStringLiteral("price"), QStringLiteral("price-type"), QStringLiteral("value")}));
    if (priceType.ok())
        ad.priceType = FieldRead<int>::read(priceType.value() == QLatin1String("PLEASE_CONTACT") ? 1
                                            : priceType.value() == QLatin1String("FREE")         ? 2
                                                                                                 : 0);
    else
        ad.priceType = unreadLike<int>(priceType);

    for (const QJsonObject &entry :
         AnswerFields::objects(object, {QStringLiteral("attributes"), QStringLiteral("attribute")})) {
        QStringList values;
        for (const QJsonObject &value : AnswerFields::objects(entry, {QStringLiteral("value")}))
            values << AnswerFields::shownText(value, {QStringLiteral("value")});
        ad.attributes << AnswerFields::shownText(entry, {QStringLiteral("name")}) + QLatin1Char('=')
                + values.join(QStringLiteral("§§"));
    }

    for (const QJsonObject &link : AnswerFields::objects(object, {QStringLiteral("link")})) {
        if (AnswerFields::shownText(link, {QStringLiteral("rel")}) == QLatin1String("self-public-website"))
            ad.link = AnswerFields::shownText(link, {QStringLiteral("href")});
    }

    const FieldRead<QList<QJsonObject>> pictures =
        objectsAt(object, {QStringLiteral("pictures"), QStringLiteral("picture")});
    if (pictures.ok()) {
        QStringList urls;
        for (const QJsonObject &picture : pictures.value()) {
            QStringList large;
            QString teaser;
            for (const QJsonObject &link : AnswerFields::objects(picture, {QStringLiteral("link")})) {
                const QString rel = AnswerFields::shownText(link, {QStringLiteral("rel")});
                const QString href = AnswerFields::shownText(link, {QStringLiteral("href")});
                if (rel == QLatin1String("teaser") && teaser.isEmpty())
                    teaser = href;
                if (rel == QLatin1String("XXL"))
                    large << href;
            }
            if (ad.thumbnail.isEmpty())
                ad.thumbnail = teaser;
            for (const QString &href : qAsConst(large)) {
                urls << href;
                ad.thumbnails << teaser;
            }
        }
        ad.pictures = FieldRead<QStringList>::read(urls);
    } else {
        ad.pictures = unreadLike<QStringList>(pictures);
    }

    const FieldRead<QString> started = valueOf(object, "start-date-time");
    const QString start = started.ok() ? Dbfunc::fixDateTime(started.value()) : QString();
    const QString end = started.ok() ? Dbfunc::calcEbayEndTime(started.value()) : QString();
    ad.start = !start.isEmpty() ? FieldRead<QString>::read(start) : unreadLike<QString>(started);
    ad.end = !end.isEmpty() ? FieldRead<QString>::read(end) : unreadLike<QString>(started);

    QString description = AnswerFields::shownText(object, {QStringLiteral("description"), QStringLiteral("value")});
    description.replace(QLatin1String("<br />"), QLatin1String("\n"));
    description.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    description.replace(QLatin1String("<br>"), QLatin1String("\n"));
    ad.description = Statics::FixHtml(description);

    ad.categoryId = OutsideField::id(OutsideField::at(object, {QStringLiteral("category"), QStringLiteral("id")}));
    ad.categoryName = OutsideField::text(
        OutsideField::at(object, {QStringLiteral("category"), QStringLiteral("localized-name"), QStringLiteral("value")}));
    ad.contactName =
        Statics::FixHtml(AnswerFields::shownText(object, {QStringLiteral("contact-name"), QStringLiteral("value")}));
    ad.phone = AnswerFields::shownText(object, {QStringLiteral("phone"), QStringLiteral("value")});
    const FieldRead<QString> adType = valueOf(object, "ad-type");
    ad.adType = !adType.ok() || adType.value().isEmpty() || adType.value() == QLatin1String("OFFERED") ? 0 : 1;
    const FieldRead<QString> posterType = valueOf(object, "poster-type");
    ad.company = !posterType.ok() || posterType.value().isEmpty() || posterType.value() == QLatin1String("PRIVATE") ? 0 : 1;

    const FieldRead<QString> zip =
        OutsideField::text(OutsideField::at(object, {QStringLiteral("ad-address"), QStringLiteral("zip-code"),
                                                     QStringLiteral("value")}));
    (void)OutsideField::text(OutsideField::at(object, {QStringLiteral("ad-address"), QStringLiteral("street"),
                                                       QStringLiteral("value")}))
        .assignTo(ad.street);
    if (zip.ok()) {
        ad.postalCode = zip.value();
        const QList<QJsonObject> locations =
            AnswerFields::objects(object, {QStringLiteral("locations"), QStringLiteral("location")});
        if (!locations.isEmpty()) {
            QString locationId;
            (void)OutsideField::id(locations.first(), QStringLiteral("id")).assignTo(locationId);
            if (!locationId.isEmpty())
                ad.postalCode += QLatin1Char('[') + locationId + QLatin1Char(']');
        }
    }
    return ad;
}

void EbayKl_Ads::RefreshAds(Dbfunc *_db)
{
    const RefusedEntry refused(*this, _db, kPlatform);
    m_ebayRefreshed = false;
    const std::optional<DbRows> accountsRead = refreshAccounts(
        _db, kPlatform, QStringLiteral("SELECT * FROM accounts WHERE platform like 'eBay Kleinanzeigen' AND active=1"), {});
    if (!accountsRead || accountsRead->isEmpty())
        return;
    const DbRows &accounts = *accountsRead;
    m_stepCut.clear();
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        m_ebayRefreshed = true;
        const DbRow &account = accounts.at(position);
        emit getStatus(refreshingText(account), accounts.size(), position);
        const QString token = text(account, "token");
        if (!token.contains(QLatin1String("accountType"))) {
            qInfo() << "Ignore ads because no token exists";
            tellUnread(_db, accountLabel(account), ui("Das Konto ist nicht angemeldet; bitte das Konto neu anmelden"));
            continue;
        }
        Api_Ebay_Kleinanzeigen client(text(account, "username"), text(account, "password"),
                                      Statics::GetTokenFromString(token), _db);
        const DbRead<DbRows> knownRead =
            _db->select(QStringLiteral("SELECT itemid FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2 OR folder=-8) "
                                       "AND account=?"),
                        {account.value(QStringLiteral("id"))});
        // Without the local ads the listing cannot be matched: the account waits for the next round.
        if (!knownRead.ok()) {
            tellUnread(_db, accountLabel(account), Dbfunc::failureCause(knownRead.error()));
            continue;
        }
        QStringList known;
        for (const DbRow &row : knownRead.value())
            known << text(row, "itemid");
        if (readEbayPages(_db, client, account, known) == Read::Stop)
            return;
    }
    endStep(m_ebayRefreshed);
    exportJson(_db);
    written(_db, _db->executeSQL(QStringLiteral("UPDATE conversationsx SET adstatus='DELETED' WHERE platform LIKE 'ebay "
                                                "kleinanzeigen' AND (adstatus='ACTIVE' OR adstatus='PAUSED') AND adid NOT "
                                                "IN (SELECT itemid FROM items WHERE (folder=-9 OR folder=-7))")));
}

EbayKl_Ads::Read EbayKl_Ads::readEbayPages(Dbfunc *db, Api_Ebay_Kleinanzeigen &client, const Row &account,
                                           QStringList &known)
{
    const QString accountId = text(account, "id");
    const QString label = accountLabel(account);
    int total = 0;
    int processed = 0;
    PageGuard guard("eBay Kleinanzeigen");
    const auto cutShort = [&]() {
        tellCutShort(db, label, guard.cutShortText());
        return Read::CutShort;
    };
    // A page that could not be read (or whose ads could not be matched) cuts the listing.
    auto failed = [&](const QString &cause) {
        qWarning().noquote() << "Read ads from" << accountId << "aborted, error";
        guard.stopFailed(cause);
        return cutShort();
    };

    for (int page = 0;; ++page) {
        if (ThreadHelper::isAppDown())
            return Read::Stop;
        const ListingRead listing = client.GetMyAds(page);
        if (!listing.ok()) {
            if (listing.body().contains("Unknown user"))
                emit SendAccountStatus(accountId.toInt(), 0, label + QStringLiteral(" ") + ui("(Zugang ungültig)"));
            qInfo().noquote() << "Reading GetMyAds failed:" << listing.cause();
            return failed(listing.cause());
        }
        const ListingPage &answer = listing.page();
        const bool nextPage = answer.body().contains("ads.json?page=" + QByteArray::number(page + 1));
        const qint64 stated = answer.statedTotal();
        if (total == 0 && stated > 0)
            total = int(qMin<qint64>(stated, PageGuard::kMaxItems));
        const QJsonArray &entries = answer.entries();
        if (!guard.admit(answer))
            return cutShort();
        QList<EbayAd> read;
        QStringList ids;
        int unnamed = 0;
        for (const QJsonValue &entry : entries) {
            const FieldRead<QJsonObject> object = OutsideField::object(entry);
            const std::optional<EbayAd> ad = readEbayAd(object.ok() ? object.value() : QJsonObject());
            // Without its number an ad is neither read in nor matched, and the listing cannot tell
            // which ads are gone.
            if (!ad) {
                ++unnamed;
                continue;
            }
            read << *ad;
            ids << ad->id;
        }
        guard.unnamed(unnamed);
        // Only ads listed already, each time with another field: the walk would never end.
        if (!ids.isEmpty() && !guard.bringsNew(ids))
            return cutShort();
        for (const EbayAd &ad : qAsConst(read)) {
            if (ThreadHelper::isAppDown())
                return Read::Stop;
            ++processed;
            const DbRead<DbRows> copiesRead = db->select(QStringLiteral("SELECT * FROM items WHERE itemid=? AND account=?"),
                                                         {ad.id, accountId.toLongLong()});
            // Without its local copies the listing is not complete.
            if (!copiesRead.ok())
                return failed(Dbfunc::failureCause(copiesRead.error()));
            const DbRows &copies = copiesRead.value();
            known.removeAll(ad.id);
            // The conversations follow the ad's state, where it was read.
            const DbRead<DbRows> conversations = ad.state.ok()
                ? db->select(QStringLiteral("SELECT id, adstatus FROM conversationsx WHERE adid=?"), {ad.id})
                : DbRead<DbRows>::read(DbRows());
            // Their state follows at the next refresh.
            if (!conversations.ok())
                qWarning() << "The conversations of ad" << ad.id << "keep their state for now:" << conversations.error();
            for (const DbRow &conversation : conversations.ok() ? conversations.value() : DbRows()) {
                const QString state = ListedStates::text(ad.state.value());
                if (text(conversation, "adstatus") != state)
                    written(db, db->executeSQL(QStringLiteral("UPDATE conversationsx SET adstatus=? WHERE id=?"),
                                               {state, conversation.value(QStringLiteral("id"))}));
            }
            if (copies.isEmpty()) {
                const Held held = linkHeldPosting(db, ListedPosting::Marketplace::EbayKleinanzeigen,
                                                  accountId.toLongLong(), ad.id, ad.title, ad.priceCents);
                if (held != Held::None)
                    continue;
                // An ad whose state was not read has no folder to be read into; the next round tries again.
                if (!ad.state.ok()) {
                    qInfo().noquote() << "Ad" << ad.id << "is not read in: its state could not be read";
                    continue;
                }
                if (!importEbayAd(db, accountId, ad, total, processed))
                    return Read::Stop;
                continue;
            }
            for (const DbRow &copy : copies) {
                if (!reconcileEbayAd(db, copy, ad, total, processed))
                    return Read::Stop;
            }
        }
        if (!nextPage) {
            // The last page: the listing ends here, unless it came empty while the total states more.
            if (guard.more(entries.size(), processed < stated))
                guard.reachedEnd();
            break;
        }
        if (!guard.count(entries.size()))
            return cutShort();
    }

    // Only a complete listing tells which ads are gone.
    if (!guard.complete())
        return cutShort();
    if (!markGone(db, QStringLiteral("UPDATE items SET state='DELETED', enddate=? WHERE state NOT LIKE 'ACTIVE_%' AND "
                                     "itemid IN (%1)"),
                  {stampNow()}, known)
        && !ThreadHelper::isAppDown())
        written(db, false);
    return Read::Done;
}

bool EbayKl_Ads::importEbayAd(Dbfunc *db, const QString &accountId, const EbayAd &ad, int total, int processed)
{
    const ListedState state = ad.state.value();
    const QString title = newAdValue(ad.title, QStringLiteral(""));
    // Without a start read the ad runs from now for 60 days.
    const QString start = newAdValue(ad.start, stampNow());
    const QString end =
        newAdValue(ad.end, EbayKl_Ads::currentTime().addDays(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    const QStringList pictures = newAdValue(ad.pictures, QStringList());
    QMap<QString, QVariant> row{{"ebay_active", 1},
                                {"account", accountId.toLongLong()},
                                {"itemid", filled(ad.id)},
                                {"title", title},
                                {"attribute", ad.attributes.join(QLatin1Char('|'))},
                                {"desc", filled(ad.description)},
                                {"categoryid", newAdValue(ad.categoryId, QStringLiteral(""))},
                                {"category", Statics::FixHtml(newAdValue(ad.categoryName, QStringLiteral("")))},
                                {"starttime", start},
                                {"enddate", end},
                                {"state", ListedStates::text(state)},
                                {"features", newAdValue(ad.features, QStringList()).join(QLatin1Char(','))},
                                {"myname", filled(ad.contactName)},
                                {"myphone", filled(ad.phone)},
                                {"price", newAdValue(ad.priceCents, qint64(0)) / 100.0},
                                {"pricetype", newAdValue(ad.priceType, 0)},
                                {"adtype", ad.adType},
                                {"company", ad.company},
                                {"postalcode", filled(ad.postalCode)},
                                {"street", filled(ad.street)},
                                {"folder", ListedStates::folder(state)},
                                {"seourl", filled(ad.link)}};
    return storeNewAd(db, row, {accountId, ad.id, title, pictures, ad.thumbnail, kPlatform, ad.thumbnails}, total,
                      processed);
}

bool EbayKl_Ads::reconcileEbayAd(Dbfunc *db, const Row &copy, const EbayAd &ad, int total, int processed)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    const bool queued = text(copy, "folder").toInt() == -2;
    // Only what the listing gave with its type is taken; every other field stays as it is.
    if (ad.features.ok()) {
        const QString features = ad.features.value().join(QLatin1Char(','));
        if (text(copy, "features") != features)
            written(db, db->executeSQL(QStringLiteral("UPDATE items SET features=? WHERE id=?"), {features, copyId}));
    }

    QMap<QString, QVariant> changes;
    QStringList labels;
    if (ad.priceCents.ok() && cents(copy.value(QStringLiteral("price")).toDouble()) != ad.priceCents.value())
        changes.insert(QStringLiteral("price"), ad.priceCents.value() / 100.0);
    if (ad.priceType.ok() && text(copy, "pricetype") != QString::number(ad.priceType.value()))
        changes.insert(QStringLiteral("pricetype"), ad.priceType.value());
    const QString title = text(copy, "title");
    if (ad.title.ok() && title != ad.title.value() && title.size() <= 70 && !title.contains(QLatin1Char('$')))
        changes.insert(QStringLiteral("title"), filled(ad.title.value()));
    if (ad.categoryName.ok() && text(copy, "category") != ad.categoryName.value())
        changes.insert(QStringLiteral("category"), filled(ad.categoryName.value()));
    if (ad.categoryId.ok() && text(copy, "categoryid") != ad.categoryId.value())
        changes.insert(QStringLiteral("categoryid"), filled(ad.categoryId.value()));
    // The ad as the entries name it: the copy's title where the listing's was not read.
    const QString shown = ad.title.ok() ? ad.title.value() : title;

    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(ad.id);
    QStringList files;
    for (int counter = 1; counter <= kMaxPictures; ++counter)
        files << copy.value(pictureColumn(counter)).toString();
    const QStringList before = files;
    // Pictures only where the listing's list of them was read: one not read fetches and drops nothing.
    const QStringList urls = ad.pictures.ok() ? ad.pictures.value() : QStringList();
    int counter = 1;
    for (const auto &picture : usablePictures(urls)) {
        const QString current = files.at(counter - 1);
        if (!current.isEmpty() && QFile::exists(folder + current)) {
            ++counter;
            continue;
        }
        const QString file = stem + QString::number(picture.first) + QStringLiteral("_.jpg");
        // A picture refused takes no column, so the ones after it moved up: one already named in
        // another column is there.
        if (namedInAnotherColumn(files, file, counter - 1))
            continue;
        const PictureStore::Stored stored = storePicture(picture.second, folder, file);
        if (stored.refused) {
            // A column still naming it (it failed before) gives it up; the ones after it move up.
            if (!current.isEmpty() && pictureBase(current) == pictureBase(file)) {
                files.removeAt(counter - 1);
                files << QString();
            }
            continue;
        }
        if (stored.ok())
            files[counter - 1] = stored.file;
        ++counter;
    }
    for (int index = 0; index < files.size(); ++index) {
        if (files.at(index) != before.at(index))
            changes.insert(pictureColumn(index + 1), filled(files.at(index)));
    }

    const DbRead<DbRows> imagesRead = db->select(QStringLiteral("SELECT * FROM items_images WHERE itemid = ?"), {copyId});
    // Unread, every picture would be recorded a second time.
    if (!imagesRead.ok()) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(Dbfunc::failureCause(imagesRead.error())), 0, 0);
        return false;
    }
    const DbRows &images = imagesRead.value();
    QSet<QString> recorded;
    for (const DbRow &image : images)
        recorded.insert(text(image, "imageurl"));
    // The picture rows, the changes and their entry are one unit: what stands is told, nothing else.
    const bool started = db->beginWork();
    bool ok = true;
    for (const QString &url : urls) {
        if (!recorded.contains(url))
            ok = ok
                && db->insertSqlClean({{"itemid", copyId.toLongLong()}, {"imagehash", Statics::HashString(url)},
                                       {"imageurl", filled(url)}, {"platform", kPlatform}},
                                      QStringLiteral("items_images"))
                    > 0;
    }
    for (const DbRow &image : ad.pictures.ok() ? images : DbRows()) {
        if (!urls.contains(text(image, "imageurl")))
            ok = ok
                && db->executeSQL(QStringLiteral("DELETE FROM items_images WHERE id = ?"),
                                  {image.value(QStringLiteral("id"))});
    }

    int newsId = 0;
    if (ok && !changes.isEmpty() && !queued) {
        // Only while the copy is where it was read: one sent to the outbox meanwhile keeps the
        // seller's changes.
        int updated = 0;
        ok = writeColumns(db, QStringLiteral("items"), changes, QStringLiteral("id"), copyId.toLongLong(),
                          QStringLiteral("folder=?"), {copy.value(QStringLiteral("folder"))}, &updated);
        if (updated == 0)
            changes.clear();
        if (changes.contains(QStringLiteral("title")))
            labels << ui("Titel");
        if (changes.contains(QStringLiteral("price")))
            labels << ui("Preis");
        if (changes.contains(QStringLiteral("pricetype")))
            labels << ui("Preistyp");
        if (changes.contains(QStringLiteral("categoryid")))
            labels << ui("Kategorie");
        if (ok && !labels.isEmpty()) {
            newsId = addNews(db, QStringLiteral("refreshad"), shown,
                             ui("Änderungen von eBay Kl. übernommen") + QStringLiteral(" (")
                                 + labels.join(QStringLiteral(", ")) + QStringLiteral(")"),
                             copyId.toString(), false);
            ok = newsId > 0;
        }
    }
    if (written(db, db->endWork(started, ok)))
        sendNews(db, newsId);

    // The state and the run as far as they were read; the copy is on the marketplace, as listed.
    const bool stateDiffers = ad.state.ok() && text(copy, "state") != ListedStates::text(ad.state.value());
    const bool startDiffers = ad.start.ok() && text(copy, "starttime") != ad.start.value();
    if (!stateDiffers && !startDiffers && text(copy, "ebay_active").toInt() == 1)
        return true;
    QMap<QString, QVariant> run;
    if (ad.state.ok())
        run.insert(QStringLiteral("state"), ListedStates::text(ad.state.value()));
    if (queued && !stateDiffers)
        return true;
    if (!queued) {
        run.insert(QStringLiteral("ebay_active"), 1);
        if (ad.start.ok())
            run.insert(QStringLiteral("starttime"), ad.start.value());
        if (ad.end.ok())
            run.insert(QStringLiteral("enddate"), ad.end.value());
    }
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(shown), total, processed);
    ok = writeColumns(db, QStringLiteral("items"), run, QStringLiteral("id"), copyId);
    if (!written(db, ok)) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE items SET state")), 0, 0);
        return false;
    }
    return true;
}

void EbayKl_Ads::exportJson(Dbfunc *db)
{
    const OptionRead option = db->getOption(QStringLiteral("getmejson"));
    if (!option.ok()) {
        qWarning() << "No JSON export now, getmejson could not be read:" << option.error();
        return;
    }
    const QString target = option.valueOr(QString(""));
    if (target.isEmpty())
        return;
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT id FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2)"));
    // A part of the ads is no export.
    if (!rows.ok()) {
        addNews(db, QStringLiteral("xfail"), ui("JSON Export"),
                ui("Die Anzeigen konnten nicht gelesen werden (%1)").arg(Dbfunc::failureCause(rows.error())),
                QStringLiteral("0"));
        return;
    }
    QList<int> ids;
    for (const DbRow &row : rows.value())
        ids << row.value(QStringLiteral("id")).toInt();
    QString result;
    const bool ok = Statics::exportData(db, 1, target, ids, result, false);
    addNews(db, ok ? QStringLiteral("info") : QStringLiteral("xfail"), ui("JSON Export"), result, QStringLiteral("0"));
}
