// The eBay Kleinanzeigen step of a refresh round: every active account's own ads are
// read page by page; unknown ads are imported with their pictures, known copies are
// reconciled, and ads the marketplace no longer lists are marked deleted, but only
// after a complete listing.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "common/listingpage.h"
#include "common/numberrange.h"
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

QString valueOf(const QJsonObject &object, const char *member)
{
    const QJsonValue value = object.value(QLatin1String(member)).toObject().value(QStringLiteral("value"));
    return value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString();
}

QJsonArray arrayAt(const QJsonObject &object, const char *outer, const char *inner)
{
    return object.value(QLatin1String(outer)).toObject().value(QLatin1String(inner)).toArray();
}

qint64 cents(double price)
{
    return truncatedOr(std::round(price * 100.0), 0);
}

QString accountLabel(const EbayKl_Ads::Row &account)
{
    return accountName(account) + QStringLiteral(" - eBay Kl.");
}
} // namespace

EbayKl_Ads::EbayAd EbayKl_Ads::readEbayAd(const QJsonObject &object)
{
    EbayAd ad;
    ad.id = object.value(QStringLiteral("id")).toString();
    if (object.value(QStringLiteral("id")).isDouble())
        ad.id = QString::number(truncatedOr(object.value(QStringLiteral("id")).toDouble(), 0));
    ad.title = Statics::FixHtml2(valueOf(object, "title"));

    const QJsonValue features = object.value(QStringLiteral("features-active")).toObject().value(QStringLiteral("feature-active"));
    if (features.isArray()) {
        for (const QJsonValue &feature : features.toArray())
            ad.features << feature.toObject().value(QStringLiteral("name")).toString();
    }

    const bool hasStatus = object.contains(QStringLiteral("ad-status"));
    ad.status = valueOf(object, "ad-status");
    if (ad.status == QLatin1String("ACTIVE") || ad.status == QLatin1String("DELAYED")
        || ad.status == QLatin1String("PENDING")) {
        ad.folder = -9;
        ad.state = QStringLiteral("ACTIVE");
    } else if (ad.status == QLatin1String("PAUSED")) {
        ad.folder = -7;
        ad.state = QStringLiteral("PAUSED");
    } else {
        ad.folder = -8;
        ad.state = QStringLiteral("DELETED");
        if (hasStatus && ad.status != QLatin1String("DELETED"))
            qInfo().noquote() << "Unbekannter Anzeigenstatus:" << ad.status;
    }

    const QJsonObject price = object.value(QStringLiteral("price")).toObject();
    const QJsonValue amount = price.value(QStringLiteral("amount")).toObject().value(QStringLiteral("value"));
    ad.price = amount.isString() ? amount.toString().toDouble() : amount.toDouble();
    const QString priceType = price.value(QStringLiteral("price-type")).toObject().value(QStringLiteral("value")).toString();
    ad.priceType = priceType == QLatin1String("PLEASE_CONTACT") ? QStringLiteral("1")
        : priceType == QLatin1String("FREE")                    ? QStringLiteral("2")
                                                                : QStringLiteral("0");

    for (const QJsonValue &attribute : arrayAt(object, "attributes", "attribute")) {
        const QJsonObject entry = attribute.toObject();
        QStringList values;
        for (const QJsonValue &value : entry.value(QStringLiteral("value")).toArray())
            values << value.toObject().value(QStringLiteral("value")).toString();
        ad.attributes << entry.value(QStringLiteral("name")).toString() + QLatin1Char('=') + values.join(QStringLiteral("§§"));
    }

    for (const QJsonValue &link : object.value(QStringLiteral("link")).toArray()) {
        if (link.toObject().value(QStringLiteral("rel")).toString() == QLatin1String("self-public-website"))
            ad.link = link.toObject().value(QStringLiteral("href")).toString();
    }

    for (const QJsonValue &picture : arrayAt(object, "pictures", "picture")) {
        QStringList large;
        QString teaser;
        for (const QJsonValue &link : picture.toObject().value(QStringLiteral("link")).toArray()) {
            const QString rel = link.toObject().value(QStringLiteral("rel")).toString();
            const QString href = link.toObject().value(QStringLiteral("href")).toString();
            if (rel == QLatin1String("teaser") && teaser.isEmpty())
                teaser = href;
            if (rel == QLatin1String("XXL"))
                large << href;
        }
        if (ad.thumbnail.isEmpty())
            ad.thumbnail = teaser;
        for (const QString &href : qAsConst(large)) {
            ad.pictures << href;
            ad.thumbnails << teaser;
        }
    }

    const QString started = valueOf(object, "start-date-time");
    ad.start = started.isEmpty() ? QString() : Dbfunc::fixDateTime(started);
    ad.end = started.isEmpty() ? QString() : Dbfunc::calcEbayEndTime(started);
    if (ad.start.isEmpty())
        ad.start = stampNow();
    if (ad.end.isEmpty())
        ad.end = EbayKl_Ads::currentTime().addDays(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    QString description = valueOf(object, "description");
    description.replace(QLatin1String("<br />"), QLatin1String("\n"));
    description.replace(QLatin1String("<br/>"), QLatin1String("\n"));
    description.replace(QLatin1String("<br>"), QLatin1String("\n"));
    ad.description = Statics::FixHtml(description);

    const QJsonObject category = object.value(QStringLiteral("category")).toObject();
    const QJsonValue categoryId = category.value(QStringLiteral("id"));
    ad.categoryId = categoryId.isDouble() ? QString::number(truncatedOr(categoryId.toDouble(), 0)) : categoryId.toString();
    ad.categoryName = category.value(QStringLiteral("localized-name")).toObject().value(QStringLiteral("value")).toString();
    ad.contactName = Statics::FixHtml(valueOf(object, "contact-name"));
    const QJsonValue phone = object.value(QStringLiteral("phone")).toObject().value(QStringLiteral("value"));
    ad.hasPhone = !phone.isUndefined() && !phone.isNull();
    ad.phone = phone.toString();
    const QString adType = valueOf(object, "ad-type");
    ad.adType = adType.isEmpty() || adType == QLatin1String("OFFERED") ? 0 : 1;
    const QString posterType = valueOf(object, "poster-type");
    ad.company = posterType.isEmpty() || posterType == QLatin1String("PRIVATE") ? 0 : 1;

    const QJsonObject address = object.value(QStringLiteral("ad-address")).toObject();
    const QJsonValue zip = address.value(QStringLiteral("zip-code")).toObject().value(QStringLiteral("value"));
    const QJsonValue street = address.value(QStringLiteral("street")).toObject().value(QStringLiteral("value"));
    ad.hasStreet = !street.isUndefined() && !street.isNull();
    ad.street = street.toString();
    const QJsonArray locations = arrayAt(object, "locations", "location");
    if (!zip.isUndefined() && !zip.isNull()) {
        ad.postalCode = zip.toString();
        if (!locations.isEmpty()) {
            const QJsonValue location = locations.first().toObject().value(QStringLiteral("id"));
            const QString locationId =
                location.isDouble() ? QString::number(truncatedOr(location.toDouble(), 0)) : location.toString();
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
        for (const QJsonValue &entry : entries) {
            read << readEbayAd(entry.toObject());
            ids << read.last().id;
        }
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
            const DbRead<DbRows> conversations =
                db->select(QStringLiteral("SELECT id, adstatus FROM conversationsx WHERE adid=?"), {ad.id});
            // Their state follows at the next refresh.
            if (!conversations.ok())
                qWarning() << "The conversations of ad" << ad.id << "keep their state for now:" << conversations.error();
            for (const DbRow &conversation : conversations.ok() ? conversations.value() : DbRows()) {
                if (text(conversation, "adstatus") != ad.state)
                    written(db, db->executeSQL(QStringLiteral("UPDATE conversationsx SET adstatus=? WHERE id=?"),
                                               {ad.state, conversation.value(QStringLiteral("id"))}));
            }
            if (copies.isEmpty()) {
                if (linkHeldPosting(db, ListedPosting::Marketplace::EbayKleinanzeigen, accountId.toLongLong(), ad.id,
                                    ad.title, ad.price)
                    != Held::None)
                    continue;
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
    QMap<QString, QVariant> row{{"ebay_active", 1},
                                {"account", accountId.toLongLong()},
                                {"itemid", filled(ad.id)},
                                {"title", filled(ad.title)},
                                {"attribute", ad.attributes.join(QLatin1Char('|'))},
                                {"desc", filled(ad.description)},
                                {"categoryid", filled(ad.categoryId)},
                                {"category", Statics::FixHtml(ad.categoryName)},
                                {"starttime", ad.start},
                                {"enddate", ad.end},
                                {"state", ad.state},
                                {"features", ad.features.join(QLatin1Char(','))},
                                {"myname", filled(ad.contactName)},
                                {"myphone", filled(ad.phone)},
                                {"price", ad.price},
                                {"pricetype", ad.priceType.toInt()},
                                {"adtype", ad.adType},
                                {"company", ad.company},
                                {"postalcode", filled(ad.postalCode)},
                                {"street", filled(ad.street)},
                                {"folder", ad.folder},
                                {"seourl", filled(ad.link)}};
    return storeNewAd(db, row, {accountId, ad.id, ad.title, ad.pictures, ad.thumbnail, kPlatform, ad.thumbnails}, total,
                      processed);
}

bool EbayKl_Ads::reconcileEbayAd(Dbfunc *db, const Row &copy, const EbayAd &ad, int total, int processed)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    const bool queued = text(copy, "folder").toInt() == -2;
    const QString features = ad.features.join(QLatin1Char(','));
    if (text(copy, "features") != features)
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET features=? WHERE id=?"), {features, copyId}));

    QMap<QString, QVariant> changes;
    QStringList labels;
    if (cents(copy.value(QStringLiteral("price")).toDouble()) != cents(ad.price))
        changes.insert(QStringLiteral("price"), ad.price);
    if (text(copy, "pricetype") != ad.priceType)
        changes.insert(QStringLiteral("pricetype"), ad.priceType.toInt());
    const QString title = text(copy, "title");
    if (title != ad.title && title.size() <= 70 && !title.contains(QLatin1Char('$')))
        changes.insert(QStringLiteral("title"), filled(ad.title));
    if (text(copy, "category") != ad.categoryName)
        changes.insert(QStringLiteral("category"), filled(ad.categoryName));
    if (text(copy, "categoryid") != ad.categoryId)
        changes.insert(QStringLiteral("categoryid"), filled(ad.categoryId));

    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(ad.id);
    QStringList files;
    for (int counter = 1; counter <= kMaxPictures; ++counter)
        files << copy.value(pictureColumn(counter)).toString();
    const QStringList before = files;
    int counter = 1;
    for (const auto &picture : usablePictures(ad.pictures)) {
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
    for (const QString &url : ad.pictures) {
        if (!recorded.contains(url))
            ok = ok
                && db->insertSqlClean({{"itemid", copyId.toLongLong()}, {"imagehash", Statics::HashString(url)},
                                       {"imageurl", filled(url)}, {"platform", kPlatform}},
                                      QStringLiteral("items_images"))
                    > 0;
    }
    for (const DbRow &image : images) {
        if (!ad.pictures.contains(text(image, "imageurl")))
            ok = ok
                && db->executeSQL(QStringLiteral("DELETE FROM items_images WHERE id = ?"),
                                  {image.value(QStringLiteral("id"))});
    }

    int newsId = 0;
    if (ok && !changes.isEmpty() && !queued) {
        // Only while the copy is where it was read: one sent to the outbox meanwhile keeps the
        // seller's changes.
        QStringList assignments;
        QVariantList values;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            assignments << QLatin1Char('`') + it.key() + QStringLiteral("`=?");
            values << it.value();
        }
        int updated = 0;
        ok = db->executeSQL(QStringLiteral("UPDATE items SET ") + assignments.join(QLatin1Char(','))
                                + QStringLiteral(" WHERE id=? AND folder=?"),
                            values + QVariantList{copyId.toLongLong(), copy.value(QStringLiteral("folder"))}, &updated);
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
            newsId = addNews(db, QStringLiteral("refreshad"), ad.title,
                             ui("Änderungen von eBay Kl. übernommen") + QStringLiteral(" (")
                                 + labels.join(QStringLiteral(", ")) + QStringLiteral(")"),
                             copyId.toString(), false);
            ok = newsId > 0;
        }
    }
    if (written(db, db->endWork(started, ok)))
        sendNews(db, newsId);

    if (text(copy, "starttime") == ad.start && text(copy, "state") == ad.state && text(copy, "ebay_active").toInt() == 1)
        return true;
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(ad.title), total, processed);
    ok = true;
    if (queued) {
        if (text(copy, "state") != ad.state)
            ok = db->executeSQL(QStringLiteral("UPDATE items SET state=? WHERE id=?"), {ad.state, copyId});
    } else {
        ok = db->executeSQL(QStringLiteral("UPDATE items SET state=?,ebay_active=1, starttime=?, enddate=? WHERE id=?"),
                            {ad.state, ad.start, ad.end, copyId});
    }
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
