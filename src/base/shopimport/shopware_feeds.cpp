// The XML ad feeds written after every pass: the willhaben feed of each willhaben
// business account and the generic feed of chosen folders, both published with their
// pictures on the feed service.
#include "shopimport/feeddocument.h"
#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "shopimport/shopware.h"

#include "categories/categoryfilecache.h"
#include "categories/categoryrequests.h"
#include "common/loggableurl.h"
#include "common/mynetworkaccessmanager.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"
#include "storage/platformid.h"
#include "storage/writeunits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

constexpr int kCheckTimeoutSeconds = 30;
constexpr int kPictureTimeoutSeconds = 100;
constexpr int kContentTimeoutSeconds = 30;
constexpr int kFeedPictures = 12;

QString feedHost()
{
    return BlockingHttp::baseUrl("feedurl", QStringLiteral("https://www.adverdo.de"));
}

QString value(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

QString nowUtcStamp()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Removes every occurrence of the first attribute found, as many rounds as there are values.
void removeAttribute(QString &text, const QString &start)
{
    for (int round = 0; round < 100 && text.contains(start); ++round) {
        const QString attributeValue = Statics::getstr(text, start, QStringLiteral("\""));
        text.remove(start + attributeValue + QLatin1Char('"'));
    }
}

// The description as both feeds write it; `footer` is appended when the text lacks it. Unread
// when the shortcuts could not be read: the feed would publish their codes.
DbRead<QString> feedDescription(const DbRow &row, const QString &footer, Dbfunc &db)
{
    QString text = value(row, "desc");
    QString error;
    if (!Statics::ReplaceShortCuts(row, text, &db, &error))
        return DbRead<QString>::failed(error);
    if (!footer.isEmpty() && !text.contains(footer))
        text += QStringLiteral("\r\n\r\n") + footer;
    if (!Statics::ReplaceShortCuts(row, text, &db, &error))
        return DbRead<QString>::failed(error);
    text.remove(QStringLiteral("%0d%0a"));
    text.replace(QStringLiteral("Zizadov"), QStringLiteral("EIGENSCHAFTEN"));
    removeAttribute(text, QStringLiteral(" style=\""));
    removeAttribute(text, QStringLiteral(" class=\""));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\r'), QStringLiteral("<br/>"));
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return DbRead<QString>::read(text);
}

QString zipCode(const QString &postalCode)
{
    const int bracket = postalCode.indexOf(QLatin1Char('['));
    return bracket < 0 ? postalCode : postalCode.left(bracket);
}

QString countryName(const QString &country)
{
    static const QMap<int, const char *> kNames{
        {-141, "Österreich"}, {-137, "Deutschland"}, {-139, "Ungarn"},   {-169, "Slowenien"},
        {-127, "Italien"},    {-128, "Kroatien"},    {-136, "Tschechien"}, {-168, "Slowakei"},
        {-166, "Frankreich"}, {-57, "Niederlande"},  {-134, "Spanien"},   {-44, "Polen"},
        {-53, "Türkei"},      {-13, "Schweiz"},      {20784, "Serbien"},  {22100, "Sonstige"}};
    bool number = false;
    const int code = country.trimmed().toInt(&number);
    return QString::fromUtf8(number && kNames.contains(code) ? kNames.value(code) : "Deutschland");
}

// The objects of a list in the category path answer; what is no list, or no object in it, is
// none of them.
QList<QJsonObject> objectsOf(const FieldRead<QJsonArray> &list)
{
    QList<QJsonObject> objects;
    for (const QJsonValue &value : list.ok() ? list.value() : QJsonArray()) {
        const FieldRead<QJsonObject> object = OutsideField::object(value);
        if (object.ok())
            objects << object.value();
    }
    return objects;
}

// A tree id of the answer as text; a null text where it can't be read, which matches nothing.
QString treeIdOf(const QJsonObject &object)
{
    const FieldRead<qint64> id = OutsideField::whole(object, QStringLiteral("treeId"));
    return id.ok() ? QString::number(id.value()) : QString();
}

// The node of the category path answer for the category, its attribute of that name and in it
// the value with that tree id; the value's label, or a null text.
QString labelOf(const QJsonValue &path, const QString &categoryId, const QString &attributeName, const QString &treeId,
                bool needValues)
{
    for (const QJsonObject &node : objectsOf(OutsideField::array(path))) {
        if (treeIdOf(node) != categoryId)
            continue;
        for (const QJsonObject &object : objectsOf(OutsideField::array(node, QStringLiteral("treeAttributes")))) {
            const FieldRead<QString> name = OutsideField::text(object, QStringLiteral("name"));
            if (!name.ok() || name.value() != attributeName
                || (needValues && !object.contains(QLatin1String("possibleValues"))))
                continue;
            for (const QJsonObject &possible : objectsOf(OutsideField::array(object, QStringLiteral("possibleValues")))) {
                const FieldRead<QString> label = OutsideField::text(possible, QStringLiteral("label"));
                if (treeIdOf(possible) == treeId && label.ok())
                    return label.value();
            }
        }
    }
    return QString();
}

QString attributeKey(const QString &name)
{
    QString key = name.toUpper();
    key.replace(QStringLiteral("Ä"), QStringLiteral("AE"));
    key.replace(QStringLiteral("Ö"), QStringLiteral("OE"));
    key.replace(QStringLiteral("Ü"), QStringLiteral("UE"));
    key.replace(QStringLiteral("ß"), QStringLiteral("SS"));
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9 -]"));
    key.remove(other);
    return key;
}

struct AttributeLine
{
    QString tag;
    QString text;
};

// The CONDITION texts and ATTRIBUTES lines of one willhaben ad.
void willhabenAttributes(const QString &attributes, const QString &categoryId, const QJsonValue &path,
                         QStringList &conditions, QList<AttributeLine> &lines)
{
    // A chosen value is an entry of its own: "37=1" is not chosen by "2537=1".
    const QStringList entries = attributes.split(QLatin1Char('|'));
    // An attribute or a value whose code or id can't be read is left out.
    for (const QJsonObject &node : objectsOf(OutsideField::array(path))) {
        for (const QJsonObject &object : objectsOf(OutsideField::array(node, QStringLiteral("treeAttributes")))) {
            const FieldRead<QString> code = OutsideField::text(object, QStringLiteral("code"));
            if (!code.ok() || code.value().isEmpty())
                continue;
            QStringList chosen;
            for (const QJsonObject &possible : objectsOf(OutsideField::array(object, QStringLiteral("possibleValues")))) {
                const QString id = treeIdOf(possible);
                const FieldRead<QString> valueCode = OutsideField::text(possible, QStringLiteral("code"));
                if (!id.isNull() && valueCode.ok() && entries.contains(id + QStringLiteral("=1")))
                    chosen << valueCode.value();
            }
            if (!chosen.isEmpty())
                lines << AttributeLine{code.value(), chosen.join(QStringLiteral(", "))};
        }
    }
    for (const QString &entry : entries) {
        const QStringList pieces = entry.split(QLatin1Char('='));
        if (pieces.size() < 2)
            continue;
        const QString &name = pieces.at(0);
        const QString &chosen = pieces.at(1);
        if (entry.contains(QLatin1String("Zustand"))) {
            const QString label = labelOf(path, categoryId, QStringLiteral("Zustand"), chosen, false);
            conditions << (label.isNull() ? chosen : label);
            continue;
        }
        if (entry.contains(QLatin1String("2536=1")) || entry.contains(QLatin1String("2537=1")))
            continue;
        const QString key = attributeKey(name);
        if (key.isEmpty() || key.at(0).isDigit())
            continue;
        const QString label = labelOf(path, categoryId, name, chosen, true);
        lines << AttributeLine{key, label.isNull() ? chosen : label};
    }
}

// The category text of a category id in the willhaben category file, searched as text.
QString categoryText(const QString &file, const QString &categoryId)
{
    const QString part = Statics::getstr(file, QStringLiteral("\"id\": \"") + categoryId + QLatin1Char('"'),
                                         QStringLiteral("\"categ"));
    return Statics::getstr(part, QStringLiteral("value\": \""), QStringLiteral("\""));
}

} // namespace

QString Shopware::feedPictureUrl(const QString &feedKey, const QString &fileName)
{
    return feedHost() + QStringLiteral("/kovanta/images/") + feedKey + QLatin1Char('_') + fileName;
}

bool Shopware::feed_picture_upload(const QString &feedKey, const QString &fileName, Dbfunc &db)
{
    // The name comes from the ad's row: it names a file of the picture folder and nothing else.
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName == QLatin1String("..") || fileName == QLatin1String("."))
        return false;
    QFile file(db.getCurrentAdImageDir() + fileName);
    if (!file.exists())
        return false;
    // A service that answered neither a check nor the upload after it is not asked again in this feed.
    if (feedServiceDown)
        return false;
    if (!network)
        network = new MyNetworkAccessManager(this);
    const QString remote = feedKey + QLatin1Char('_') + fileName;
    const QString check = feedHost() + QStringLiteral("/kovanta/check.php?filename=")
        + QString::fromLatin1(QUrl::toPercentEncoding(remote));
    const BlockingHttp::Result checked = BlockingHttp::send(*network, QNetworkRequest(QUrl(check)), nullptr,
                                                            replyTimeout(kCheckTimeoutSeconds) * 1000);
    // Only an answer of the service proves that it has the picture; a failed check does not.
    if (checked.ok() && !checked.body.isEmpty() && checked.body != "FALSE")
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray body = BlockingHttp::formBody(
        {{QStringLiteral("image"), QString::fromLatin1(file.readAll().toBase64())}, {QStringLiteral("filename"), remote}});
    file.close();
    QNetworkRequest request(QUrl(feedHost() + QStringLiteral("/kovanta/check.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const BlockingHttp::Result uploaded =
        BlockingHttp::send(*network, request, &body, replyTimeout(kPictureTimeoutSeconds) * 1000);
    if (uploaded.ok() && uploaded.body == "done")
        return true;
    if (checked.status == 0 && uploaded.status == 0) {
        feedServiceDown = true;
        qWarning() << "Feed service does not answer: the feed's further pictures are left out";
    }
    qWarning().noquote() << "Bild" << fileName << "konnten nicht hochgeladen werden, Antwort:"
                         << lenientUtf8(uploaded.body.left(200)) << uploaded.errorText;
    return false;
}

bool Shopware::feed_content_upload(const QString &feedKey, const QString &content)
{
    if (!network)
        network = new MyNetworkAccessManager(this);
    const QByteArray body = BlockingHttp::formBody(
        {{QStringLiteral("content"), QString::fromLatin1(content.toUtf8().toBase64())},
         {QStringLiteral("targetContentFile"), feedKey}});
    QNetworkRequest request(QUrl(feedHost() + QStringLiteral("/kovanta/check.php")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const BlockingHttp::Result result =
        BlockingHttp::send(*network, request, &body, replyTimeout(kContentTimeoutSeconds) * 1000);
    if (!result.ok())
        qWarning().noquote() << "Feed upload failed:" << result.errorText;
    return result.ok();
}

QStringList Shopware::feedPictures(const QString &feedKey, const DbRow &ad, Dbfunc &db)
{
    QStringList urls;
    for (int k = 1; k <= kFeedPictures; ++k) {
        const QString file = ad.value(k == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(k)).toString();
        if (!file.isEmpty() && feed_picture_upload(feedKey, file, db))
            urls << feedPictureUrl(feedKey, file);
    }
    return urls;
}

void Shopware::publishFeed(Dbfunc &db, FeedDocument &document, const QString &feedKey, const QString &title,
                           const QList<QPair<int, QString>> &stamps)
{
    // The stamps of ads that had none, in short units.
    WriteUnits units(db);
    for (const auto &stamp : stamps) {
        if (!units.execute(QStringLiteral("UPDATE items SET external_change=? WHERE id=?"), {stamp.second, stamp.first}))
            break;
    }
    // Published with stamps the database does not hold, the next feed would show those ads as
    // changed again: it waits for the next pass instead.
    if (!units.finish()) {
        if (units.stopped())
            return;
        qWarning().noquote() << "Feed" << title << "not published: its stamps were not stored:" << db.lastError;
        sendErrorAsEmit(tr("Der Feed %1 wurde nicht veröffentlicht, die Zeitstempel seiner Anzeigen konnten nicht "
                           "gespeichert werden (%2)")
                            .arg(title, Dbfunc::failureCause(db.lastError)),
                        &db);
        return;
    }
    if (!feed_content_upload(feedKey, document.finish())) {
        qWarning().noquote() << "Feed" << title << "not published";
        return;
    }
    const int id = db.insertSqlClean({{QStringLiteral("price"), 0},
                                      {QStringLiteral("pricetype"), 0},
                                      {QStringLiteral("indate"),
                                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                      {QStringLiteral("textinfo"),
                                       tr("Ein neuer Datenfeed wurde erstellt und steht online zum Abruf bereit")},
                                      {QStringLiteral("title"), title},
                                      {QStringLiteral("platform"), QStringLiteral("")},
                                      {QStringLiteral("infotype"), QStringLiteral("info")},
                                      {QStringLiteral("itemid"), QStringLiteral("0")}},
                                     QStringLiteral("itemshistory"));
    if (id <= 0)
        return;
    // Unread, the entry shows when the activity list is next read.
    const DbRead<QList<NewsItem>> entries = db.selectNews(QStringLiteral("id=") + QString::number(id));
    if (entries.ok() && !entries->isEmpty())
        emit sendaddNewsItem(entries->first());
}

void Shopware::willhaben_feed(Dbfunc &db)
{
    // A feed is the whole list of an account's ads: one made of a read that did not run would
    // take the missing ads off the marketplace. It waits for the next pass instead.
    const auto unread = [](const QString &what, const QString &error) {
        qWarning().noquote() << "No willhaben feed this pass:" << what << "could not be read:" << error;
    };
    const DbRead<DbRows> accountsRead =
        db.select(QStringLiteral("SELECT id, extradata, footer, myname, username, myphone, street, postalcode, country "
                                 "FROM accounts WHERE platform LIKE ? AND active=1 AND extradata IS NOT NULL AND "
                                 "extradata <> ''"),
                  {Dbfunc::likeLiteral(PlatformId::willhaben())});
    if (!accountsRead.ok())
        return unread(QStringLiteral("the accounts"), accountsRead.error());
    const DbRows &accounts = *accountsRead;
    qInfo() << accounts.size() << "accounts found";
    if (accounts.isEmpty())
        return;
    // Only a pass with business accounts needs the category file (and fetches it when it is old).
    CategoryFileCache cache(db.getCurrentDataDir(), QCoreApplication::instance()->property("avapiurl").toString());
    const QString categoryFile = cache.read(QStringLiteral("willhaben.json"), QStringLiteral("Loading willhaben categories"));
    for (const DbRow &account : accounts) {
        emit getStatus(tr("Erzeuge willhaben Feed"), 100, 1);
        const DbRead<DbRows> adsRead = db.select(
            QStringLiteral("SELECT i.*, ip.ip_catid, ip.ip_catattr FROM accounts a, items i, ip_items_platforms ip "
                           "WHERE a.id=? AND ip.ip_parentid=i.id AND a.id=ip.ip_account AND ip.ip_active=1 AND "
                           "(i.externalid='' OR (i.externalid<>'' AND i.quantity>0)) AND i.folder <> -8 "
                           "ORDER BY i.folder DESC, i.id"),
            {account.value(QStringLiteral("id"))});
        if (!adsRead.ok()) {
            unread(QStringLiteral("the ads of an account"), adsRead.error());
            continue;
        }
        const DbRows &ads = *adsRead;
        qInfo() << ads.size() << "articles found";
        if (ads.isEmpty())
            continue;
        const QString key = Statics::HashString(value(account, "extradata"));
        feedServiceDown = false;
        FeedDocument document;
        if (!document.open(db.getCurrentDataDir() + key + QStringLiteral(".xml"), QStringLiteral("SHOP"))) {
            qWarning() << "Can't write the willhaben feed file";
            continue;
        }
        QSet<QString> seen;
        QMap<QString, QJsonValue> paths;
        QList<QPair<int, QString>> stamps;
        bool complete = true;
        for (int i = 0; i < ads.size() && complete; ++i) {
            emit getStatus(tr("Erzeuge willhaben Feed (%1/%2)").arg(i).arg(ads.size()), ads.size(), i);
            const DbRow &ad = ads.at(i);
            const QString externalId = value(ad, "externalid");
            if (!externalId.isEmpty() && seen.contains(externalId)) {
                qInfo().noquote() << "ignore" << externalId << ", exists";
                continue;
            }
            QString categoryId = value(ad, "ip_catid");
            QString attributes = value(ad, "ip_catattr");
            QString category = categoryText(categoryFile, categoryId);
            DbRows mapped;
            const auto mappedBy = [&db, &mapped, &complete, &unread](const QString &where, const QVariant &key) {
                DbRead<DbRows> read = db.select(QStringLiteral("SELECT cat_willhaben, cat_text_willhaben, attr_willhaben "
                                                               "FROM folders WHERE ")
                                                    + where + QStringLiteral("=? AND cat_willhaben IS NOT NULL AND "
                                                                             "cat_willhaben<>''"),
                                                {key});
                if (!read.ok()) {
                    unread(QStringLiteral("a category of a folder"), read.error());
                    complete = false;
                    return;
                }
                mapped = read.take();
            };
            const DbRead<DbRows> links =
                db.select(QStringLiteral("SELECT folder_id FROM itemstofolders WHERE item_id = ?"), {externalId});
            if (!links.ok()) {
                unread(QStringLiteral("the folders of an ad"), links.error());
                complete = false;
                break;
            }
            for (const DbRow &link : *links) {
                mappedBy(QStringLiteral("externalid"), link.value(QStringLiteral("folder_id")));
                if (!complete || !mapped.isEmpty())
                    break;
            }
            if (complete && mapped.isEmpty())
                mappedBy(QStringLiteral("id"), ad.value(QStringLiteral("folder")));
            if (!complete)
                break;
            if (!mapped.isEmpty()) {
                categoryId = value(mapped.first(), "cat_willhaben");
                category = value(mapped.first(), "cat_text_willhaben");
                attributes = value(mapped.first(), "attr_willhaben");
            } else if (categoryId.isEmpty()) {
                qInfo() << "cat not found :(";
                continue;
            }
            if (!externalId.isEmpty())
                seen.insert(externalId);

            // Each category's path is asked for once per account, whatever it answers.
            if (!paths.contains(categoryId)) {
                const QJsonDocument answer =
                    QJsonDocument::fromJson(CategoryRequests::willhabenCategoryPath(categoryId).toUtf8());
                paths.insert(categoryId, answer.isArray() ? QJsonValue(answer.array()) : QJsonValue());
            }
            const QJsonValue path = paths.value(categoryId);

            QString stamp = value(ad, "external_change");
            if (stamp.isEmpty()) {
                stamp = nowUtcStamp();
                stamps << qMakePair(ad.value(QStringLiteral("id")).toInt(), stamp);
            }
            const DbRead<QString> description = feedDescription(ad, value(account, "footer"), db);
            if (!description.ok()) {
                unread(QStringLiteral("the text shortcuts"), description.error());
                complete = false;
                break;
            }
            const QString sku = value(ad, "sku");
            document.start(1, QStringLiteral("ITEM"));
            document.element(2, QStringLiteral("ID"), sku.isEmpty() ? value(ad, "id") : sku, false);
            document.element(2, QStringLiteral("TITLE"), value(ad, "title"), true);
            document.element(2, QStringLiteral("CATEGORYTEXT1"), category, true);
            document.element(2, QStringLiteral("DESCRIPTION"), description.value(), true);
            document.element(2, QStringLiteral("PRICE"), value(ad, "price"), true);
            document.element(2, QStringLiteral("SHOPLINK"), value(ad, "shopurl"), true);
            document.element(2, QStringLiteral("SHOPLINKCAPTION"), QStringLiteral("Hier geht es zur Anzeige im Shop"), true);
            document.element(2, QStringLiteral("REFERENCE"), sku, true);
            document.pictures(2, feedPictures(key, ad, db));
            const QString lower = attributes.toLower();
            QStringList delivery;
            if (lower.contains(QLatin1String("2536=1")))
                delivery << QStringLiteral("Selbstabholung");
            if (lower.contains(QLatin1String("2537=1")))
                delivery << QStringLiteral("Versand");
            document.element(2, QStringLiteral("DELIVERY"), delivery.join(QStringLiteral(", ")), false);
            QStringList conditions;
            QList<AttributeLine> lines;
            willhabenAttributes(attributes, categoryId, path, conditions, lines);
            for (const QString &condition : qAsConst(conditions))
                document.element(2, QStringLiteral("CONDITION"), condition, false);
            document.start(2, QStringLiteral("ATTRIBUTES"), "\r\n");
            for (const AttributeLine &line : qAsConst(lines)) {
                // A name that cannot be a tag would break the document.
                const QString tag = FeedDocument::tagName(line.tag);
                if (!tag.isEmpty())
                    document.element(3, tag, line.text, true, "\r\n");
            }
            document.end(2);
            document.element(2, QStringLiteral("CONTACTNAME"), value(account, "myname"), true);
            document.element(2, QStringLiteral("CONTACTEMAIL"), value(account, "username"), true);
            document.element(2, QStringLiteral("CONTACTPHONE1"), value(account, "myphone"), true);
            document.element(2, QStringLiteral("CONTACTSTREET"), value(account, "street"), true);
            document.element(2, QStringLiteral("CONTACTZIP"), zipCode(value(account, "postalcode")), true);
            document.element(2, QStringLiteral("CONTACTCOUNTRY"), countryName(value(account, "country")), true);
            document.start(2, QStringLiteral("ADMIN"));
            document.element(3, QStringLiteral("PUBLISHALSOONMARKETPLACE"), QStringLiteral("YES"), false);
            document.element(3, QStringLiteral("CHANGETIMESTAMPDATE"), stamp, true);
            document.element(3, QStringLiteral("CHANGETIMESTAMPPICTURES"), stamp, true);
            document.end(2);
            if (value(ad, "notes").isEmpty())
                document.emptyElement(2, QStringLiteral("XYZFELD"));
            else
                document.element(2, QStringLiteral("XYZFELD"), value(ad, "notes"), true);
            document.end(1);
        }
        if (!complete)
            continue;
        emit getStatus(tr("Lade willhaben hoch"), 100, 1);
        publishFeed(db, document, key, QStringLiteral("Datenfeed willhaben"), stamps);
        emit getStatus(tr("Erledigt"), 100, 100);
    }
}

void Shopware::global_feed(Dbfunc &db)
{
    const OptionRead appUid = db.getOption(QStringLiteral("appuid"));
    // Without the folders chosen no feed is published: the default would publish "Aktiv".
    const OptionRead folders = db.getOption(QStringLiteral("createfeed_folder"));
    if (!appUid.ok() || !folders.ok()) {
        qWarning().noquote() << "No feed this pass: its options could not be read:"
                             << (appUid.ok() ? folders.error() : appUid.error());
        return;
    }
    const QString code = appUid.valueOr(QString());
    // Without the installation's code every installation would publish under one name.
    if (code.isEmpty()) {
        qWarning() << "No installation code: the feed is not published";
        return;
    }
    const QStringList pieces = folders.valueOr(QStringLiteral("-9")).split(QLatin1Char(','));
    for (const QString &piece : pieces) {
        bool number = false;
        const int folder = piece.trimmed().toInt(&number);
        if (!number) {
            qWarning().noquote() << "Feed folder is no number:" << piece.left(40);
            continue;
        }
        global_feed_create(QString::number(folder),
                           pieces.size() > 1 ? code + QLatin1Char('_') + QString::number(folder) : code, db);
    }
}

void Shopware::global_feed_create(const QString &folder, const QString &feedName, Dbfunc &db)
{
    const DbRead<DbRows> adsRead = db.select(QStringLiteral("SELECT * FROM items WHERE folder = ? ORDER BY id"), {folder.toInt()});
    if (!adsRead.ok()) {
        // Made of nothing, the feed would take every ad off: it waits for the next pass.
        qWarning().noquote() << "No feed of folder" << folder << "this pass: its ads could not be read:" << adsRead.error();
        return;
    }
    const DbRows &ads = *adsRead;
    if (ads.isEmpty())
        return;
    const QString key = Statics::HashString(feedName);
    feedServiceDown = false;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]"));
    QString fileName = feedName;
    fileName.replace(unsafe, QStringLiteral("_"));
    FeedDocument document;
    if (!document.open(db.getCurrentDataDir() + fileName + QStringLiteral(".xml"), QStringLiteral("FEED"))) {
        qWarning() << "Can't write the feed file";
        return;
    }
    QSet<QString> seen;
    QList<QPair<int, QString>> stamps;
    for (int i = 0; i < ads.size(); ++i) {
        emit getStatus(tr("Erzeuge XML Feed (%1/%2)").arg(i).arg(ads.size()), ads.size(), i);
        const DbRow &ad = ads.at(i);
        const QString externalId = value(ad, "externalid");
        if (!externalId.isEmpty()) {
            if (seen.contains(externalId))
                continue;
            seen.insert(externalId);
        }
        const DbRead<QString> description = feedDescription(ad, QString(), db);
        if (!description.ok()) {
            qWarning().noquote() << "No feed of folder" << folder
                                 << "this pass: the text shortcuts could not be read:" << description.error();
            return;
        }
        const QString sku = value(ad, "sku");
        document.start(1, QStringLiteral("ITEM"));
        document.element(2, QStringLiteral("ID"), sku.isEmpty() ? value(ad, "id") : sku, true);
        document.element(2, QStringLiteral("TITLE"), value(ad, "title"), true);
        document.element(2, QStringLiteral("CATEGORY"), value(ad, "category"), true);
        document.element(2, QStringLiteral("CATEGORYID"), value(ad, "categoryid"), true);
        document.element(2, QStringLiteral("DESCRIPTION"), description.value(), true);
        document.element(2, QStringLiteral("PRICE"), value(ad, "price"), true);
        document.element(2, QStringLiteral("PRICETYPE"), value(ad, "pricetype"), true);
        document.element(2, QStringLiteral("REFERENCE"), sku, true);
        for (int n = 1; n <= 5; ++n)
            document.element(2, QStringLiteral("FREE0%1").arg(n), ad.value(QStringLiteral("free_0%1").arg(n)).toString(), true);
        document.pictures(2, feedPictures(key, ad, db));
        document.element(2, QStringLiteral("CONTACTNAME"), value(ad, "myname"), true);
        document.element(2, QStringLiteral("CONTACTPHONE1"), value(ad, "myphone"), true);
        document.element(2, QStringLiteral("CONTACTSTREET"), value(ad, "street"), true);
        document.element(2, QStringLiteral("CONTACTZIP"), zipCode(value(ad, "postalcode")), true);
        document.end(1);
        if (value(ad, "external_change").isEmpty())
            stamps << qMakePair(ad.value(QStringLiteral("id")).toInt(), nowUtcStamp());
    }
    publishFeed(db, document, key, QStringLiteral("Datenfeed"), stamps);
    emit getStatus(tr("Fertig"), 0, 0);
}
