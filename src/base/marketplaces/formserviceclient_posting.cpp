// Creating and editing adverts on the MarktDe and kalaydo service, and the price rules.
#include "marketplaces/formserviceclient.h"

#include "common/outsidefield.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/listingprep.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace {
const int kPictureSlots = 12;
const int kSubjectLimit = 255;

QString priceTypeCode(int priceType)
{
    switch (priceType) {
    case 1:
        return QStringLiteral("VB");
    case 2:
        return QStringLiteral("ZV");
    case 3:
        return QStringLiteral("TA");
    case 4:
        return QStringLiteral("BA");
    case 5:
        return QStringLiteral("STD");
    default:
        return QStringLiteral("EXT");
    }
}

// The description as the service takes it: plain text, the footer once. Unread when the
// shortcuts could not be read.
DbRead<QString> advertBody(const FormServiceClient::Row &row, Dbfunc *db)
{
    QString body = row.value(QStringLiteral("desc")).toString();
    const bool html = (body.contains(QLatin1String("</")) && body.contains(QLatin1Char('>')))
        || body.contains(QLatin1String("<br>"));
    if (html)
        body = ListingPrep::plainFromHtml(body);
    QString error;
    if (!Statics::ReplaceShortCuts(row, body, db, &error))
        return DbRead<QString>::failed(error);
    const QString footer = row.value(QStringLiteral("footer")).toString();
    if (!footer.isEmpty() && !body.contains(footer))
        body += QStringLiteral("\r\n\r\n") + footer;
    // Placeholders inside the footer count as well.
    if (!Statics::ReplaceShortCuts(row, body, db, &error))
        return DbRead<QString>::failed(error);
    return DbRead<QString>::read(body);
}

QString trimmedOr(const FormServiceClient::Row &row, const QString &key, const QString &fallbackKey)
{
    const QString value = row.value(key).toString().trimmed();
    return value.isEmpty() ? row.value(fallbackKey).toString().trimmed() : value;
}
} // namespace

bool FormServiceClient::isPriceOK(const QString &categoryId)
{
    static const QSet<QString> priced{
        QStringLiteral("1801000000"), QStringLiteral("1802000000"), QStringLiteral("1803000000"),
        QStringLiteral("1804000000"), QStringLiteral("1805000000"), QStringLiteral("1806000000"),
        QStringLiteral("1807000000"), QStringLiteral("1808000000"), QStringLiteral("1809000000"),
        QStringLiteral("1810000000"), QStringLiteral("1811000000"), QStringLiteral("1812000000"),
        QStringLiteral("1813000000"), QStringLiteral("1814000000"), QStringLiteral("1816000000"),
        QStringLiteral("1817000000"), QStringLiteral("1819000000"), QStringLiteral("1820000000"),
        QStringLiteral("1821000000"), QStringLiteral("1822000000"), QStringLiteral("1823000000"),
        QStringLiteral("1829000000"), QStringLiteral("1301010000"), QStringLiteral("1301020000"),
        QStringLiteral("1301030000"), QStringLiteral("1301040000"), QStringLiteral("1302000000"),
        QStringLiteral("1304000000"), QStringLiteral("1303010000"), QStringLiteral("1303020000"),
        QStringLiteral("1303030000"), QStringLiteral("1303040000"), QStringLiteral("1303050000"),
        QStringLiteral("1303060000"), QStringLiteral("1303080000"), QStringLiteral("1303090000"),
        QStringLiteral("1303110000"), QStringLiteral("1303120000"), QStringLiteral("1303130000"),
        QStringLiteral("1303140000"), QStringLiteral("1303150000"), QStringLiteral("1303160000"),
        QStringLiteral("1303170000"), QStringLiteral("1303180000"), QStringLiteral("1303190000")};
    return priced.contains(categoryId);
}

bool FormServiceClient::isStundenSatzOK(const QString &categoryId)
{
    static const QSet<QString> hourly{
        QStringLiteral("1713010000"), QStringLiteral("1713020000"), QStringLiteral("1713030000"),
        QStringLiteral("1713040000"), QStringLiteral("1713050000"), QStringLiteral("1713060000"),
        QStringLiteral("1713070000"), QStringLiteral("1713080000"), QStringLiteral("1713090000"),
        QStringLiteral("1713100000"), QStringLiteral("1713110000"), QStringLiteral("1713120000")};
    return hourly.contains(categoryId);
}

bool FormServiceClient::takesPrice(const Row &row, bool kalaydo)
{
    const QString prefix = kalaydo ? QStringLiteral("kalaydo") : QStringLiteral("marktde");
    const QString attributeText = row.value(prefix + QStringLiteral("catattr")).toString();
    // Flats and houses carry their rent or price as attributes, not as a price.
    return isPriceOK(row.value(prefix + QStringLiteral("catid")).toString())
        && (kalaydo
            || (!attributeText.contains(QLatin1String("numberOfrooms"))
                && !attributeText.contains(QLatin1String("attr_floor"))));
}

SentAd FormServiceClient::sentAd(const Row &row, const QString &subject, bool kalaydo)
{
    SentAd sent;
    sent.title = subject.left(kSubjectLimit);
    // An amount goes where the category takes a price, the price type has one and it is not 0.
    const QString code = priceTypeCode(row.value(QStringLiteral("pricetype")).toInt());
    const QString price = row.value(QStringLiteral("price")).toString();
    if (takesPrice(row, kalaydo)
        && (code == QLatin1String("EXT") || code == QLatin1String("VB") || code == QLatin1String("STD"))
        && price != QLatin1String("0"))
        sent.priceCents = qint64(std::llround(row.value(QStringLiteral("price")).toDouble() * 100.0));
    return sent;
}

DbRead<FormServiceClient::Fields> FormServiceClient::advertFields(const Row &row, const QString &advertId)
{
    const QString prefix = isKalaydo() ? QStringLiteral("kalaydo") : QStringLiteral("marktde");
    const QString categoryId = row.value(prefix + QStringLiteral("catid")).toString();
    const QString attributeText = row.value(prefix + QStringLiteral("catattr")).toString();

    Fields fields;
    if (!advertId.isEmpty())
        fields << qMakePair(QStringLiteral("advertId"), advertId);
    QString subject = row.value(QStringLiteral("title")).toString();
    QString unread;
    if (!Statics::ReplaceShortCuts(row, subject, database, &unread))
        return DbRead<Fields>::failed(unread);
    const SentAd sent = sentAd(row, subject, isKalaydo());
    fields << qMakePair(QStringLiteral("subject"), sent.title);

    Fields attributes;
    QStringList health;
    for (const QString &piece : attributeText.split(QLatin1Char('|'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        // MarktDe takes the health flags as one list of the numbers set to 1.
        if (!isKalaydo() && parts.at(0).contains(QLatin1String("attr_health_"))) {
            if (parts.at(1) == QLatin1String("1"))
                health << parts.at(0).section(QLatin1Char('_'), -1);
            continue;
        }
        attributes << qMakePair(parts.at(0), parts.at(1));
    }
    if (!health.isEmpty())
        attributes << qMakePair(QStringLiteral("attr_health"), health.join(QLatin1Char(',')));
    if (isKalaydo())
        fields << attributes;

    const DbRead<QString> body = advertBody(row, database);
    if (!body.ok())
        return body.failedAs<Fields>();
    fields << qMakePair(QStringLiteral("body"), body.value());

    const int adType = row.value(QStringLiteral("adtype")).toInt();
    const bool commercial = isKalaydo() ? row.value(QStringLiteral("iscompany")).toInt() == 1
                                        : showsCommercial(row.value(QStringLiteral("token")).toString());
    const QString advertType = adType == 1 ? QStringLiteral("G")
        : adType == 0 && commercial        ? QStringLiteral("GW")
                                           : QStringLiteral("P");
    fields << qMakePair(QStringLiteral("advertType"), advertType);
    fields << qMakePair(QStringLiteral("categoryId"), categoryId);

    if (takesPrice(row, isKalaydo())) {
        if (sent.priceCents)
            fields << qMakePair(QStringLiteral("price"), row.value(QStringLiteral("price")).toString());
        fields << qMakePair(QStringLiteral("priceType"), priceTypeCode(row.value(QStringLiteral("pricetype")).toInt()));
    }

    QString zipcode = row.value(QStringLiteral("postalcode")).toString();
    if (zipcode.trimmed().isEmpty())
        zipcode = row.value(QStringLiteral("accountpostalcode")).toString();
    const int bracket = zipcode.indexOf(QLatin1Char('['));
    if (bracket >= 0) {
        const int close = zipcode.indexOf(QLatin1Char(']'), bracket);
        fields << qMakePair(QStringLiteral("locationId"),
                            close < 0 ? QString() : zipcode.mid(bracket + 1, close - bracket - 1));
        zipcode = zipcode.left(bracket).trimmed();
    }
    fields << qMakePair(QStringLiteral("zipcode"), zipcode);
    fields << qMakePair(QStringLiteral("street"), trimmedOr(row, QStringLiteral("street"), QStringLiteral("accountstreet")));
    fields << qMakePair(QStringLiteral("phone"), trimmedOr(row, QStringLiteral("myphone"), QStringLiteral("accountmyphone")));
    if (!isKalaydo())
        fields << attributes;
    fields << qMakePair(QStringLiteral("email"), userEmail);
    fields << qMakePair(QStringLiteral("activation"), QStringLiteral("prebooked"));
    fields << qMakePair(QStringLiteral("omitActivationCheck"), QStringLiteral("false"));
    return DbRead<Fields>::read(fields);
}

bool FormServiceClient::uploadAdvertPictures(const Row &row, QStringList &imageIds)
{
    // Without a database there is no picture folder to look in.
    if (!database)
        return true;
    for (int slot = 1; slot <= kPictureSlots; ++slot) {
        const QString name = slot == 1 ? QStringLiteral("image") : QStringLiteral("image") + QString::number(slot);
        QString path = row.value(name).toString();
        Statics::FixImagePath(path, database, false, false);
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        const QString imageId = CreateTemporaryAdvertImage(path);
        if (!imageId.isEmpty()) {
            imageIds << imageId;
            continue;
        }
        // MarktDe stops at an upload that says why it failed; kalaydo goes on.
        if (!isKalaydo() && !lastError.isEmpty()) {
            lastError = tr("Bilder konnten nicht hochgeladen werden: %1").arg(lastError);
            return false;
        }
    }
    return true;
}

bool FormServiceClient::AddOrUpdateItem(const Row &row)
{
    lastError.clear();
    if (!ready())
        return false;
    const QString existingId =
        row.value(isKalaydo() ? QStringLiteral("kalaydoid") : QStringLiteral("marktdeid")).toString();
    const QString method = existingId.isEmpty() ? QStringLiteral("createAdvert") : QStringLiteral("editAdvert");
    if (!existingId.isEmpty())
        postedAdvertId = existingId;

    const DbRead<Fields> fields = advertFields(row, existingId);
    if (!fields.ok()) {
        lastError = Statics::ShortCutsUnreadText(fields.error());
        return false;
    }
    // A new advert goes out once: had the service taken it, a second request would be a second advert.
    const BlockingHttp::Result reply = formCall(method, fields.value(),
                                                existingId.isEmpty() ? SendOnce::Sending::Once
                                                                     : SendOnce::Sending::Repeatable);
    // A refusal names its reason in the answer, whatever the status it came with.
    const QJsonDocument document = QJsonDocument::fromJson(answerText(reply).toUtf8());
    if (!reply.ok() && !(reply.status > 0 && document.isObject() && hasFault(document.object()))) {
        lastError = reply.errorText;
        return false;
    }
    if (!document.isObject()) {
        lastError = tr("Anzeige konnte nicht gesendet werden, Antwort ungültig");
        return false;
    }
    const QJsonObject answer = document.object();
    if (hasFault(answer)) {
        // A refused edit is a failure too, also when the advert itself is still there.
        qWarning() << method << "refused:" << faultText(answer);
        lastError = tr("Fehler");
        if (OutsideField::at(answer, {QStringLiteral("fault"), QStringLiteral("errors")}).ok()) {
            lastError.clear();
            for (const QJsonObject &error :
                 AnswerFields::objects(answer, {QStringLiteral("fault"), QStringLiteral("errors")}))
                lastError += AnswerFields::shownText(error, {QStringLiteral("userMessage")});
            if (answer.contains(QLatin1String("systemMessage")))
                lastError += QLatin1Char('.') + AnswerFields::shownText(answer, {QStringLiteral("systemMessage")});
        }
        return false;
    }
    const FieldRead<QJsonValue> number =
        OutsideField::at(answer, {QStringLiteral("result"), QStringLiteral("advertId")});
    const FieldRead<QString> advertId = OutsideField::id(number);
    if (advertId.ok()) {
        postedAdvertId = advertId.value();
    } else if (existingId.isEmpty() && OutsideField::text(number).state() == FieldState::OtherType) {
        // The advert was taken, but its number cannot be read: the posting stands as one whose
        // answer was lost, held until the listing names the advert, never sent a second time.
        lastError = tr("Keine Anzeigennummer gefunden");
        RequestWatch::tellProbes(QUrl(serviceUrl + method, QUrl::TolerantMode), false, RequestWatch::probesOpen(), true);
        return false;
    } else if (existingId.isEmpty()) {
        lastError = tr("Keine Anzeigennummer gefunden");
        return false;
    } else {
        postedAdvertId = existingId;
    }

    // From here on a new advert exists: postedAdvertId stays set on failure.
    QStringList imageIds;
    if (!uploadAdvertPictures(row, imageIds))
        return false;
    if (!imageIds.isEmpty() && !SetAdvertImages(postedAdvertId, imageIds)) {
        if (isKalaydo())
            qInfo() << imageIds.join(QStringLiteral(" / ")) << "haben einen Fehler verursacht";
        lastError = tr("Bilder konnten nicht hochgeladen werden: %1").arg(lastError);
        return false;
    }
    if (!existingId.isEmpty()) {
        postedAdvertId = existingId;
        return true;
    }
    // The activation puts the new advert online: it goes out once as well.
    if (ActivateAd(postedAdvertId, SendOnce::Sending::Once))
        return true;
    if (isKalaydo())
        qWarning() << "kalaydo activation failed:" << lastError;
    return false;
}
