#include "marketplaces/api_shpock.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "common/pagedumps.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kTitleLength = 45;
constexpr int kDescriptionLength = 1000;
constexpr int kPicturesPrivate = 5;
constexpr int kPicturesPlus = 10;
constexpr int kPictureKeys = 12;

QString section(const QString &name)
{
    return Statics::getstr(QCoreApplication::instance()->property("shpockdata").toString(), QLatin1Char('<') + name + QLatin1Char('>'),
                           QStringLiteral("</") + name + QLatin1Char('>'));
}

// The GraphQL messages of the "errors" array at `path`, each after a blank, trimmed.
QString errorMessages(const QJsonObject &object, std::initializer_list<QString> path)
{
    QString text;
    for (const QJsonObject &error : AnswerFields::objects(object, path))
        text += QLatin1Char(' ') + AnswerFields::shownText(error, {QStringLiteral("message")});
    return text.trimmed();
}

// Whether the answer carries GraphQL errors.
bool hasErrors(const QJsonObject &answer)
{
    return !AnswerFields::objects(answer, {QStringLiteral("errors")}).isEmpty();
}

// A coordinate as a text or a number, as the geocoder gives it.
FieldRead<QString> coordinate(const QJsonObject &place, const QString &key)
{
    const FieldRead<QString> text = OutsideField::text(place, key);
    const FieldRead<double> number = OutsideField::decimal(place, key);
    if (text.ok() || !number.ok())
        return text;
    return FieldRead<QString>::read(QString::number(number.value(), 'g', QLocale::FloatingPointShortest));
}

// The pictures the item holds now, as the plus edit must repeat them. The text
// comes from the marketplace's answer; only a well-formed JSON list goes back.
QString existingImages(const QString &answer)
{
    QString images = Statics::getstr(answer, QStringLiteral("\"existingImages\":["), QStringLiteral("],"));
    images.remove(QLatin1Char('\r'));
    images.remove(QLatin1Char('\n'));
    const QJsonDocument list = QJsonDocument::fromJson('[' + images.toUtf8() + ']');
    if (!list.isArray()) {
        qWarning() << "shpock existing pictures unreadable";
        return QString();
    }
    const QByteArray compact = list.toJson(QJsonDocument::Compact);
    return QString::fromUtf8(compact.mid(1, compact.size() - 2));
}

// A further picture arrived when the answer is a GraphQL object without errors.
bool pictureAccepted(const QString &answer)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    return document.isObject() && !hasErrors(document.object());
}
} // namespace

QByteArray Api_Shpock::locationSearchBody(const QString &search)
{
    return (QStringLiteral("{\"operationName\":\"LocationSearch\",\"variables\":{\"search\":\"")
            + JsonEncodeAString(search)
            + QStringLiteral("\"},\"query\":\"mutation LocationSearch($search: String!) {\\n  locationSearch(search: "
                             "$search) {\\n    displayName\\n    geocodeResult\\n    __typename\\n  }\\n}\\n\"}"))
        .toUtf8();
}

QStringList Api_Shpock::parseLocationSearch(const QByteArray &answer, QString &error)
{
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isObject()) {
        error = tr("Die Postleitzahl bzw. die Adresse konnte nicht aufgelöst werden");
        return {};
    }
    const FieldRead<QJsonArray> hits = OutsideField::array(
        OutsideField::at(document.object(), {QStringLiteral("data"), QStringLiteral("locationSearch")}));
    if (!hits.ok()) {
        error = tr("Keinen Ort zur angegebenen Adresse gefunden");
        return {};
    }
    QStringList entries;
    for (const QJsonObject &hit : AnswerFields::objects(QJsonValue(hits.value()))) {
        const FieldRead<QString> geocodeText = OutsideField::text(hit, QStringLiteral("geocodeResult"));
        if (!geocodeText.ok())
            continue;
        const QJsonDocument geocode = QJsonDocument::fromJson(geocodeText.value().toUtf8());
        const QJsonObject place = geocode.object();
        const FieldRead<QString> lat = coordinate(place, QStringLiteral("lat"));
        const FieldRead<QString> lon = coordinate(place, QStringLiteral("lon"));
        const FieldRead<QString> name = OutsideField::text(place, QStringLiteral("display_name"));
        // A place without its position or its name is none to choose.
        if (!geocode.isObject() || !lat.ok() || !lon.ok() || !name.ok())
            continue;
        entries << lat.value() + QStringLiteral(", ") + lon.value() + QLatin1Char('|') + name.value();
    }
    return entries;
}

QStringList Api_Shpock::GetZipResults(const QString &search)
{
    const QString answer = callApi(graphQlUrl(), QString::fromUtf8(locationSearchBody(search)));
    return parseLocationSearch(answer.toUtf8(), lastError);
}

QString Api_Shpock::GetZipResult(const QString &entry)
{
    // A stored entry is searched by its coordinates, the part before "|".
    const QString answer = callApi(graphQlUrl(), QString::fromUtf8(locationSearchBody(entry.section(QLatin1Char('|'), 0, 0))));
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (!document.isObject()) {
        lastError = tr("Adresse nicht gefunden, bitte Kontoeinstellungen prüfen");
        return QString();
    }
    const FieldRead<QJsonValue> found =
        OutsideField::at(document.object(), {QStringLiteral("data"), QStringLiteral("locationSearch")});
    const QList<QJsonObject> hits = found.ok() ? AnswerFields::objects(found.value()) : QList<QJsonObject>();
    if (!OutsideField::array(found).ok()) {
        lastError = tr("Keinen Ort zur angegebenen Adresse gefunden");
        return QString();
    }
    return hits.isEmpty() ? QString() : AnswerFields::shownText(hits.first(), {QStringLiteral("geocodeResult")});
}

SentAd Api_Shpock::sentAd(const QMap<QString, QVariant> &item)
{
    SentAd sent;
    // The listing's own title where the seller gave one, else the ad's.
    sent.title = item.value(QStringLiteral("ip_title")).toString();
    if (sent.title.isEmpty())
        sent.title = item.value(QStringLiteral("title")).toString();
    sent.title.truncate(kTitleLength);
    bool whole = false;
    const qlonglong price = item.value(QStringLiteral("price")).toString().trimmed().toLongLong(&whole);
    if (whole && qAbs(price) <= 10000000000LL)
        sent.priceCents = price * 100;
    sent.wholeEuros = true;
    return sent;
}

bool Api_Shpock::AddOrUpdateItem(const QMap<QString, QVariant> &item)
{
    if (!loginIfNeeded())
        return false;
    auto value = [&item](const QString &key) { return item.value(key).toString(); };
    const bool edit = !value(QStringLiteral("ip_itemid")).isEmpty();
    const QString listing =
        section(plusAccount ? (edit ? QStringLiteral("EditItem_Plus") : QStringLiteral("ListItem_Plus"))
                            : (edit ? QStringLiteral("EditItemEDIT") : QStringLiteral("ListItemNEW")));
    const QString morePictures = section(QStringLiteral("AddItemImage"));
    if (listing.isEmpty() || morePictures.isEmpty()) {
        lastError = tr("Die Inseratsinformationen konnten nicht geladen werden, versuche es später noch mal");
        return false;
    }
    itemId = value(QStringLiteral("ip_itemid"));

    // The price goes into the query unquoted: only a whole number may.
    const SentAd sent = sentAd(item);
    if (!sent.priceCents) {
        lastError = tr("Der Preis der Anzeige ist keine ganze Zahl");
        return false;
    }
    const qlonglong price = *sent.priceCents / 100;

    QString description = value(QStringLiteral("desc"));
    QString unread;
    bool filled = Statics::ReplaceShortCuts(item, description, database, &unread);
    const QString footer = value(QStringLiteral("footer"));
    if (filled && !footer.isEmpty() && !description.contains(footer))
        description += QStringLiteral("\r\n\r\n") + footer;
    filled = filled && Statics::ReplaceShortCuts(item, description, database, &unread);
    if (!filled) {
        lastError = Statics::ShortCutsUnreadText(unread);
        return false;
    }
    description.truncate(kDescriptionLength);
    const QString title = sent.title;

    QList<QPair<QString, QString>> values{
        {QStringLiteral("$title$"), JsonEncodeAString(title)},
        {QStringLiteral("$price$"), QString::number(price)},
        {QStringLiteral("$desc$"), JsonEncodeAString(description)},
        {QStringLiteral("$category$"), JsonEncodeAString(value(QStringLiteral("ip_catid")))},
        {QStringLiteral("$itemid$"), JsonEncodeAString(itemId)},
        {QStringLiteral("$currency$"), JsonEncodeAString(value(QStringLiteral("accountcurrency")))}};

    if (edit && plusAccount) {
        const QString current = callApi(plusGraphQlUrl(), fillTemplate(section(QStringLiteral("GetItem")),
                                                                       {{QStringLiteral("$itemid$"), JsonEncodeAString(itemId)}}));
        values.append({QStringLiteral("$existingImages$"), existingImages(current)});
    }

    const int limit = item.value(QStringLiteral("iscompany")).toInt() == 1 ? kPicturesPlus : kPicturesPrivate;
    const QString folder = database ? database->getCurrentAdImageDir() : QString();
    QStringList pictures;
    QStringList nulls;
    for (int n = 1; n <= kPictureKeys && pictures.size() < limit; ++n) {
        const QString name = value(n == 1 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n));
        if (name.isEmpty() || !QFile::exists(folder + name))
            continue;
        pictures << name;
        nulls << QStringLiteral("null");
    }
    values.append({QStringLiteral("$files$"), nulls.join(QLatin1Char(','))});
    values.append({QStringLiteral("$photocount$"), QString::number(pictures.size())});

    const QString city = value(QStringLiteral("citylong"));
    if (city.isEmpty()) {
        lastError = tr("Hinterlege Deine Adresse in den Kontoeinstellungen");
        return false;
    }
    const QString location = GetZipResult(city);
    if (location.isEmpty()) {
        lastError = tr("Adresse nicht gefunden, bitte Kontoeinstellungen prüfen");
        return false;
    }
    values.append({QStringLiteral("$location$"), JsonEncodeAString(location)});
    const QString mutation = fillTemplate(listing, values);

    m_networkError.clear();
    // A new listing goes out once: had Shpock taken it, a second request would be a second ad.
    const SendOnce::Sending sending = edit ? SendOnce::Sending::Repeatable : SendOnce::Sending::Once;
    const QString answer = plusAccount ? callApiWithImagesPlus(plusGraphQlUrl(), mutation, pictures, sending)
                           : edit      ? callApi(graphQlUrl(), mutation)
                                       : callApiWithImages(graphQlUrl(), mutation, pictures, sending);
    if (answer.contains(QLatin1String("Unexpected server"))) {
        lastError = tr("Ein uns unbekannter Fehler ist aufgetreten. Bitte den Support kontaktieren");
        qWarning() << "shpock listing failed" << loggableExcerpt(answer);
        return false;
    }
    QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    // A refusal names its reason in the answer, whatever the status it came with.
    const QJsonDocument refusal = QJsonDocument::fromJson(m_refusal);
    if (answer.isEmpty() && hasErrors(refusal.object()))
        document = refusal;
    if (!document.isObject()) {
        if (!answer.isEmpty())
            lastError = answer;
        else if (!m_networkError.isEmpty() && !plusAccount)
            lastError = networkFailure();
        return false;
    }
    const QJsonObject object = document.object();
    if (hasErrors(object)) {
        lastError = errorMessages(object, {QStringLiteral("errors")});
        return false;
    }
    const FieldRead<QJsonObject> listedRead =
        OutsideField::object(OutsideField::at(object, {QStringLiteral("data"), QStringLiteral("listItem")}));
    const QJsonObject listed = listedRead.ok() ? listedRead.value() : QJsonObject();
    if (listed.contains(QLatin1String("success")) && listed.value(QStringLiteral("success")) != QJsonValue(true)) {
        lastError = errorMessages(listed, {QStringLiteral("errors")});
        if (lastError.isEmpty())
            lastError = tr("Unbekannter Fehler! Frag mal den Support :)");
        return false;
    }
    const bool edited =
        OutsideField::at(object, {QStringLiteral("data"), QStringLiteral("editItem"), QStringLiteral("id")}).state()
        != FieldState::Absent;
    if (!listed.contains(QLatin1String("id")) && !edited) {
        lastError = tr("Unbekannter Fehler! Frag mal den Support :)");
        return false;
    }
    if (listed.contains(QLatin1String("id"))) {
        const FieldRead<QString> id = OutsideField::id(listed, QStringLiteral("id"));
        // Taken, but its number cannot be read: the new item stands as one whose answer was
        // lost, held until the listing names it, never sent a second time.
        if (!edit && OutsideField::text(listed, QStringLiteral("id")).state() == FieldState::OtherType) {
            lastError = tr("shpock hat für die neue Anzeige keine Nummer geliefert");
            RequestWatch::tellProbes(QUrl(plusAccount ? plusGraphQlUrl() : graphQlUrl()), false,
                                     RequestWatch::probesOpen(), true);
            return false;
        }
        itemId = id.ok() ? id.value() : QString();
    }
    if (itemId.isEmpty()) {
        // Without an id the ad could never be edited or ended from here.
        lastError = tr("shpock hat für die neue Anzeige keine Nummer geliefert");
        return false;
    }
    lastError.clear();
    if (!listed.contains(QLatin1String("id")) || plusAccount)
        return true;

    QStringList missing;
    for (int i = 1; i < pictures.size(); ++i) {
        const QString body = fillTemplate(morePictures, {{QStringLiteral("$itemid$"), JsonEncodeAString(itemId)},
                                                         {QStringLiteral("$filename$"), JsonEncodeAString(pictures.at(i))}});
        const QString pictureAnswer = callApiMoreImages(graphQlUrl(), body, pictures.at(i));
        if (database)
            PageDumps::writeDump(
                database->getCurrentLogDir() + QStringLiteral("shpock_call_result_image_%1.log").arg(i), pictureAnswer);
        if (!pictureAccepted(pictureAnswer))
            missing << pictures.at(i);
    }
    if (!missing.isEmpty()) {
        qWarning() << "shpock further pictures failed" << missing;
        lastError = tr("Die Anzeige ist online, diese Bilder konnten nicht hochgeladen werden: %1")
                        .arg(missing.join(QStringLiteral(", ")));
    }
    return true;
}
