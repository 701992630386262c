// Quoka: posting an ad and uploading its pictures.
#include "marketplaces/api_quoka.h"

#include "common/outsidefield.h"
#include "common/requestwatch.h"
#include "common/sendonce.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/listingprep.h"
#include "marketplaces/uploadpicture.h"
#include "storage/dbfunc.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QUuid>

#include <cmath>

namespace {
const int kPictureColumns = 20;
const int kHeadlineLimit = 100;
const int kMaxUploadWidth = 1500;
const int kReaderQuality = 97;
const int kUploadTimeoutSeconds = 60;
const int kLookupTimeoutSeconds = 30;

QMap<QString, QString> lookupHeaders(const QString &userAgent)
{
    return {{QStringLiteral("User-Agent"), userAgent},
            {QStringLiteral("Accept"), QStringLiteral("*/*")},
            {QStringLiteral("Accept-Language"), QStringLiteral("de-de")}};
}

QJsonObject serviceResult(const QString &answer)
{
    const FieldRead<QJsonObject> result =
        OutsideField::object(QJsonDocument::fromJson(answer.toUtf8()).object(), QStringLiteral("ServiceResult"));
    return result.ok() ? result.value() : QJsonObject();
}

bool resultStateIsOk(const QJsonObject &result)
{
    const FieldRead<QString> state =
        OutsideField::text(OutsideField::at(result, {QStringLiteral("ServiceInfo"), QStringLiteral("ResultState")}));
    return state.ok() && state.value() == QLatin1String("OK");
}

// The first text under a key "message" anywhere in the answer.
QString messageIn(const QJsonValue &value)
{
    const FieldRead<QJsonObject> object = OutsideField::object(value);
    if (object.ok()) {
        const QJsonValue message = object.value().value(QStringLiteral("message"));
        if (message.isString())
            return AnswerFields::shownText(object.value(), {QStringLiteral("message")});
        for (const QJsonValue &member : object.value()) {
            const QString found = messageIn(member);
            if (!found.isEmpty())
                return found;
        }
    }
    const FieldRead<QJsonArray> list = OutsideField::array(value);
    for (const QJsonValue &element : list.ok() ? list.value() : QJsonArray()) {
        const QString found = messageIn(element);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString structData(const QString &shipping)
{
    const QString value = shipping == QLatin1String("pickship") ? QStringLiteral("Abholung & Versand")
        : shipping == QLatin1String("ship")                      ? QStringLiteral("Versand")
                                                                 : QStringLiteral("Abholung");
    return QStringLiteral("[{\"value\" : \"") + value + QStringLiteral("\", \"type\":158}]");
}
} // namespace

QString Api_Quoka::normalisedPhone(QString phone)
{
    phone.remove(QLatin1Char('-'));
    phone.remove(QLatin1Char('/'));
    phone.replace(QLatin1String("+49"), QLatin1String("0"));
    phone.replace(QLatin1String("(0)"), QLatin1String("0"));
    phone.remove(QLatin1Char('('));
    phone.remove(QLatin1Char(')'));
    phone.replace(QLatin1String("0 0"), QLatin1String("0"));
    return phone;
}

DbRead<QString> Api_Quoka::postingText(const Row &row) const
{
    QString text = row.value(QStringLiteral("desc")).toString();
    if (text.contains(QLatin1String("</")) && text.contains(QLatin1Char('>')))
        text = ListingPrep::plainFromHtml(text);
    const QString footer = row.value(QStringLiteral("footer")).toString();
    if (!footer.isEmpty() && !text.contains(footer))
        text += QStringLiteral("\r\n\r\n") + footer;
    text.replace(QChar(0x25CF), QLatin1Char('-'));
    text.replace(QChar(0x25BA), QLatin1Char('-'));
    if (row.value(QStringLiteral("iscompany")).toInt() == 1)
        text += QStringLiteral("\r\n\r\n") + row.value(QStringLiteral("impress")).toString();
    QString error;
    if (!Statics::ReplaceShortCuts(row, text, database, &error))
        return DbRead<QString>::failed(error);
    return DbRead<QString>::read(text);
}

SentAd Api_Quoka::sentAd(const Row &row)
{
    SentAd sent;
    sent.title = row.value(QStringLiteral("title")).toString().left(kHeadlineLimit);
    // A free ad goes out at 0 (but in the category that gives away alone); every other one at its
    // price, in whole euros.
    const bool free = row.value(QStringLiteral("quokacatid")).toString() != QLatin1String("03_0200")
        && row.value(QStringLiteral("pricetype")).toInt() == 2;
    sent.priceCents = free ? 0 : qint64(std::llround(row.value(QStringLiteral("price")).toDouble() * 100.0));
    sent.wholeEuros = !free;
    return sent;
}

bool Api_Quoka::AddOrUpdateItem(const Row &row)
{
    // A stale reason must not stand for this posting's failure.
    lastError.clear();
    const bool commercial = row.value(QStringLiteral("iscompany")).toInt() == 1;
    if (commercial && row.value(QStringLiteral("impress")).toString().isEmpty()) {
        lastError = tr("Du hast kein Impressum beim Konto hinterlegt");
        return false;
    }
    if (!hasSetting(apiUserId(), QStringLiteral("quoka/apiUserId")))
        return false;
    const QString existing = row.value(QStringLiteral("quokaid")).toString();
    const QString categoryKey = row.value(QStringLiteral("quokacatid")).toString();
    const QString lookupQuery = QStringLiteral("application=quoka&userid=") + QString::fromUtf8(QUrl::toPercentEncoding(apiUserId()));

    QString adNumber = existing;
    const QString adPassword = row.value(QStringLiteral("quokaidmod")).toString().section(QLatin1Char('-'), 0, 0);
    if (existing.isEmpty()) {
        const QJsonObject result = serviceResult(Statics::HttpGetJson(
            baseUrl() + QStringLiteral("/GetAdNumber?") + lookupQuery + QStringLiteral("&output=json"), QString(),
            lookupHeaders(userAgent), kLookupTimeoutSeconds, nullptr));
        if (!resultStateIsOk(result)) {
            lastError = tr("Die Rückgabe war fehlerhaft");
            return false;
        }
        const FieldRead<qint64> number =
            OutsideField::whole(OutsideField::at(result, {QStringLiteral("AdInfoSet"), QStringLiteral("adnumber")}));
        if (!number.ok() || number.value() <= 0) {
            lastError = tr("Es konnte keine Anzeigennummer bezogen werden");
            return false;
        }
        adNumber = QString::number(number.value());
    }

    // The place id belongs to the category; the look-up lists the parent's children.
    const QString parentKey =
        categoryKey.contains(QLatin1Char('_')) ? categoryKey.section(QLatin1Char('_'), 0, -2) : categoryKey;
    const QJsonObject categories = serviceResult(Statics::HttpGetJson(
        baseUrl() + QStringLiteral("/GetCategory?privcomm=all&") + lookupQuery + QStringLiteral("&catid=")
            + QString::fromUtf8(QUrl::toPercentEncoding(parentKey)) + QStringLiteral("&listmode=insert&output=json"),
        QString(), lookupHeaders(userAgent), kLookupTimeoutSeconds, nullptr));
    if (!resultStateIsOk(categories)) {
        qWarning() << "Quoka category" << parentKey << "not found";
        lastError = tr("Kategorie konnte nicht ausgewählt werden");
        return false;
    }
    if (!OutsideField::array(categories, QStringLiteral("Categories")).ok()) {
        lastError = tr("Das Kategorienelement ist nicht vorhanden");
        return false;
    }
    // The category's place; one that cannot be read is left out, and Quoka chooses.
    QString placeId;
    for (const QJsonObject &category : AnswerFields::objects(categories, {QStringLiteral("Categories")})) {
        if (AnswerFields::shownText(category, {QStringLiteral("catpathno")}) == categoryKey) {
            const FieldRead<qint64> place = OutsideField::whole(category, QStringLiteral("adplaceid"));
            if (place.ok())
                placeId = QString::number(place.value());
            break;
        }
    }

    QStringList mediaIds;
    for (int column = 1; column <= kPictureColumns; ++column) {
        const QString name = column == 1 ? QStringLiteral("image") : QStringLiteral("image") + QString::number(column);
        QString path = row.value(name).toString();
        if (path.trimmed().isEmpty() || !database)
            continue;
        // Only the file name counts: the picture lies in the ad picture folder.
        Statics::FixImagePath(path, database, false, false);
        if (path.isEmpty())
            continue;
        QString mediaId;
        if (!SendImage(path, mediaId)) {
            if (lastError.isEmpty())
                lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(QFileInfo(path).fileName());
            return false;
        }
        mediaIds << mediaId;
    }

    QString postalCode = row.value(QStringLiteral("postalcode")).toString();
    if (postalCode.isEmpty())
        postalCode = row.value(QStringLiteral("accountpostalcode")).toString();
    if (postalCode.contains(QLatin1Char('[')))
        postalCode = postalCode.section(QLatin1Char('['), 0, 0).trimmed();
    QString phone = row.value(QStringLiteral("myphone")).toString().trimmed();
    if (phone.isEmpty())
        phone = row.value(QStringLiteral("accountmyphone")).toString().trimmed();
    phone = normalisedPhone(phone);

    const int priceType = row.value(QStringLiteral("pricetype")).toInt();
    const SentAd sent = sentAd(row);
    QString quokaPriceType = QStringLiteral("fp");
    // Whole euros: a price with cents goes out rounded.
    QString quokaPrice = QString::number(qRound64(*sent.priceCents / 100.0));
    if (categoryKey != QLatin1String("03_0200") && priceType == 1)
        quokaPriceType = QStringLiteral("vhb");
    else if (categoryKey != QLatin1String("03_0200") && priceType == 2)
        quokaPriceType = QStringLiteral("free");

    const DbRead<QString> text = postingText(row);
    if (!text.ok()) {
        lastError = Statics::ShortCutsUnreadText(text.error());
        return false;
    }
    const QList<QuokaZipCodeInfo> zones = getZipZones(postalCode);
    if (zones.isEmpty())
        return false;

    Query fields{{QStringLiteral("deviceid"), cusno}, {QStringLiteral("adnumber"), adNumber}};
    if (!existing.isEmpty())
        fields << qMakePair(QStringLiteral("adpassword"), adPassword);
    if (!placeId.isEmpty())
        fields << qMakePair(QStringLiteral("placeid"), placeId);
    fields << Query{{QStringLiteral("pic"), mediaIds.join(QLatin1Char(';'))},
                    {QStringLiteral("application"), QStringLiteral("quoka")},
                    {QStringLiteral("userid"), apiUserId()},
                    {QStringLiteral("sessionid"), QUuid::createUuid().toString().toUpper().remove(QLatin1Char('{')).remove(QLatin1Char('}'))
                                                      + QLatin1Char('_') + cusno},
                    {QStringLiteral("customertype"), commercial ? QStringLiteral("comm") : QStringLiteral("priv")},
                    {QStringLiteral("adtype"), row.value(QStringLiteral("adtype")).toInt() != 0 ? QStringLiteral("wanted")
                                                                                                 : QStringLiteral("offer")},
                    {QStringLiteral("phone"), phone},
                    {QStringLiteral("phone1"), phone},
                    {QStringLiteral("mail"), userName},
                    {QStringLiteral("headline"), sent.title},
                    {QStringLiteral("text"), text.value()},
                    {QStringLiteral("pricetype"), quokaPriceType},
                    {QStringLiteral("price"), quokaPrice},
                    {QStringLiteral("zipcode"), postalCode},
                    {QStringLiteral("newsletter"), QStringLiteral("0")},
                    {QStringLiteral("output"), QStringLiteral("json")},
                    {QStringLiteral("structdata"), structData(row.value(QStringLiteral("shippingprovided")).toString())},
                    {QStringLiteral("cityid"), zones.first().city_id},
                    {QStringLiteral("zipcodeid"), zones.first().zip_code_id},
                    {QStringLiteral("suburbid"), zones.first().suburb_id}};

    const QString operation = existing.isEmpty() ? QStringLiteral("InsertAd") : QStringLiteral("UpdateAd");
    QNetworkRequest request = appRequest(operation, {});
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A new ad goes out once: had Quoka taken it, a second request would be a second ad.
    if (existing.isEmpty())
        SendOnce::mark(request);
    // Every value encoded once and whole: "+", "&" and "%" arrive as written.
    const QByteArray body = encodedQuery(fields);
    const BlockingHttp::Result reply = BlockingHttp::send(*manager, request, &body, 30000);
    // A refusal names its reason in the answer, whatever the status it came with.
    QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const bool refusalWithReason =
        !reply.ok() && reply.status > 0 && document.object().contains(QLatin1String("ServiceResult"));
    const QString unread = existing.isEmpty() ? tr("Die Antwort von Quoka auf das Inserieren ist unlesbar")
                                              : tr("Die Antwort von Quoka auf die Änderung ist unlesbar");
    if (!refusalWithReason
        && !readJson(reply, reply.errorText.isEmpty() ? unread : unread + QStringLiteral(": ") + reply.errorText, document))
        return false;
    const FieldRead<QJsonObject> resultRead = OutsideField::object(document.object(), QStringLiteral("ServiceResult"));
    const QJsonObject result = resultRead.ok() ? resultRead.value() : QJsonObject();
    if (!document.isObject() || !document.object().contains(QLatin1String("ServiceResult"))) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden");
        return false;
    }
    if (!resultStateIsOk(result)) {
        const FieldRead<QJsonObject> info = OutsideField::object(result, QStringLiteral("ServiceInfo"));
        lastError = refusalText(info.ok() ? info.value() : QJsonObject());
        return false;
    }
    if (!reply.ok()) {
        lastError = reply.errorText;
        return false;
    }
    const FieldRead<QJsonValue> number =
        OutsideField::at(result, {QStringLiteral("AdResultSet"), QStringLiteral("Ad"), QStringLiteral("adnumber")});
    const FieldRead<QJsonValue> password =
        OutsideField::at(result, {QStringLiteral("AdResultSet"), QStringLiteral("Ad"), QStringLiteral("password")});
    postedAdNumber.clear();
    postedAdPassword.clear();
    (void)OutsideField::id(number).assignTo(postedAdNumber);
    (void)OutsideField::id(password).assignTo(postedAdPassword);
    // Without number and password a new ad could never be changed or ended from here.
    if (existing.isEmpty() && (postedAdNumber.isEmpty() || postedAdPassword.isEmpty())) {
        lastError = tr("Quoka hat keine Anzeigennummer und kein Anzeigenpasswort zurückgegeben");
        // Stated but not readable: Quoka took the ad, so it stands as one whose answer was lost.
        if (OutsideField::text(number).state() == FieldState::OtherType
            || OutsideField::text(password).state() == FieldState::OtherType)
            RequestWatch::tellProbes(request.url(), false, RequestWatch::probesOpen(), true);
        return false;
    }
    qInfo() << "Success" << postedAdNumber;
    return true;
}

qint64 Api_Quoka::widenedBytes(const QSize &size)
{
    const qint64 width = size.width();
    const qint64 height = size.height();
    if (width <= height)
        return 4 * 2 * width * height;
    if (3 * height < width)
        return 4 * width * (width / 2);
    return 0;
}

QImage Api_Quoka::widenedPicture(const QImage &picture, bool &widened)
{
    const int width = picture.width();
    const int height = picture.height();
    QImage canvas;
    QPoint at;
    if (width <= height) {
        canvas = QImage(2 * width, height, QImage::Format_ARGB32);
        at = QPoint(width - width / 2, 0);
    } else if (3 * height < width) {
        canvas = QImage(width, width / 2, QImage::Format_ARGB32);
        at = QPoint(0, (width / 2) / 2 - height / 2);
    } else {
        widened = false;
        return picture;
    }
    widened = true;
    canvas.fill(Qt::white);
    QPainter(&canvas).drawImage(at, picture);
    return canvas;
}

bool Api_Quoka::SendImage(QString &path, QString &mediaId)
{
    lastError.clear();
    // The smaller copy and the widened one are made beside the whole picture.
    const UploadPicture::Upright upright = UploadPicture::upright(path, true, kReaderQuality, [](const QSize &size) {
        return 4 * qint64(kMaxUploadWidth) * kMaxUploadWidth + widenedBytes(size);
    });
    const QImage &picture = upright.picture();
    if (!upright.ok() || !database) {
        lastError = tr("Das Bild %1 konnte nicht vorbereitet werden").arg(QFileInfo(path).fileName());
        return false;
    }
    path = UploadPicture::temporaryTarget(database);
    UploadPicture::limited(picture, kMaxUploadWidth).save(path, "JPG");
    // The margins are laid around the full-size picture.
    bool widened = false;
    const QImage wide = widenedPicture(picture, widened);
    if (widened) {
        path += QStringLiteral("_quoka_.jpg");
        wide.save(path);
    }

    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    const QString document = QStringLiteral("<QwsMediaUpload>\n\t<QwsMediaList>\n\t\t<QwsMediaItem name=\"")
        + QFileInfo(path).fileName() + QStringLiteral("\" checksum=\"")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
        + QStringLiteral("\"><![CDATA[") + QString::fromLatin1(bytes.toBase64())
        + QStringLiteral("]]></QwsMediaItem></QwsMediaList></QwsMediaUpload>");
    const QString answer = Statics::HttpGetJson(
        baseUrl() + QStringLiteral("/UploadMedia?showhash=true&output=json"),
        QStringLiteral("qwsxmlrequest=") + QString::fromLatin1(QUrl::toPercentEncoding(document)),
        {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")},
         {QStringLiteral("User-Agent"), QStringLiteral("Quoka Kleinanzeigen/7.5.0")}},
        kUploadTimeoutSeconds, nullptr);
    if (answer.isEmpty()) {
        lastError = tr("Das Bild %1 konnte nicht hochgeladen werden").arg(path);
        return false;
    }
    const QJsonDocument parsed = QJsonDocument::fromJson(answer.toUtf8());
    if (!parsed.isObject()) {
        lastError = tr("Die Antwort beim Bildupload zu Quoka scheint fehlerhaft zu sein");
        return false;
    }
    const QList<QJsonObject> media = AnswerFields::objects(
        parsed.object(),
        {QStringLiteral("ServiceResult"), QStringLiteral("QwsMediaUploadResultSet"), QStringLiteral("QwsMedia")});
    if (!media.isEmpty()) {
        path = AnswerFields::shownText(media.first(), {QStringLiteral("md5")});
        // A picture without the number it is named by is none of the ad.
        const FieldRead<QString> id = OutsideField::id(media.first(), QStringLiteral("sid"));
        if (id.ok()) {
            mediaId = id.value();
            return true;
        }
    }
    lastError = messageIn(parsed.object());
    if (lastError.isEmpty())
        qInfo() << "Unbekannter Fehler beim Bildupload" << QFileInfo(path).fileName();
    return false;
}
