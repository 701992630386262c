// Account check, own adverts and the status actions of the MarktDe and kalaydo service.
#include "marketplaces/formserviceclient.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "marketplaces/answerfields.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

bool FormServiceClient::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    lastError.clear();
    if (!ready())
        return false;
    const BlockingHttp::Result reply =
        formCall(QStringLiteral("validateLogin"),
                 {{QStringLiteral("email"), userEmail}, {QStringLiteral("password"), password}});
    // A service that did not answer has confirmed nothing; kalaydo says so in its own words.
    if (reply.status == 0) {
        qWarning() << "StatusCode is not Valid for URL" << loggableUrl(serviceUrl + QStringLiteral("validateLogin"));
        lastError = reply.errorText.isEmpty() || isKalaydo()
                        ? tr("Die Zugangsdaten zu %1 konnten nicht geprüft werden").arg(serviceName())
                        : reply.errorText;
        return false;
    }
    lastError = reply.errorText;
    // kalaydo judges no body that came with an error status.
    const QString text = isKalaydo() && !reply.ok() ? QString() : answerText(reply);

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    bool valid = false;
    if (parseError.error != QJsonParseError::NoError) {
        lastError = tr("Die Zugangsdaten zu %1 konnten nicht geprüft werden").arg(serviceName());
    } else if (!document.isObject()) {
        lastError = tr("Die Zugangsdaten zu %1 konnten nicht geprüft werden").arg(serviceName());
    } else {
        const QJsonObject object = document.object();
        const FieldRead<QJsonObject> result = OutsideField::object(object, QStringLiteral("result"));
        valid = result.ok() && result.value().contains(QLatin1String("userId"));
        if (valid)
            answer = text;
        if (hasFault(object))
            lastError = faultText(object);
        // A flag that cannot be read leaves the account as it was told.
        if (isKalaydo() && valid)
            (void)OutsideField::flag(result.value(), QStringLiteral("isCommercial")).assignTo(isCommercial);
    }
    if (!isKalaydo()) {
        isCommercial = showsCommercial(answer);
        if (!valid)
            qWarning() << "Possible problem with marktde, StatusCode" << reply.status << "error:" << lastError;
    }
    return valid;
}

ListingRead FormServiceClient::GetMyAds(int page)
{
    // A fault is a failed page, with or without a text of its own and whatever result it carries.
    static const ListingShape listing{{QStringLiteral("result")}, QStringLiteral("myAdverts"),
                                      {QStringLiteral("totalResultsCount")}, {},
                                      [](const QJsonObject &answer) {
                                          return ListingFailures::member(answer, {QStringLiteral("fault")});
                                      }};
    lastError.clear();
    if (!ready())
        return ListingRead::failed(lastError);
    const int pageSize = isKalaydo() ? 100 : 200;
    const BlockingHttp::Result reply = formCall(QStringLiteral("getMyAdverts"),
                                                {{QStringLiteral("stateFilter"), QStringLiteral("ACTIVE")},
                                                 {QStringLiteral("stateFilter"), QStringLiteral("PAUSED")},
                                                 {QStringLiteral("stateFilter"), QStringLiteral("DELAYED")},
                                                 {QStringLiteral("limit"), QString::number(pageSize)},
                                                 {QStringLiteral("offset"), QString::number((page - 1) * pageSize)}});
    lastError = reply.errorText;
    if (!reply.ok())
        return ListingRead::failed(reply.cause, reply.body);
    return ListingRead::parse(answerText(reply).toUtf8(), listing);
}

QString FormServiceClient::GetMyAdsDetail(const QString &advertId)
{
    return rawCall(QStringLiteral("getAdvert"),
                   {{QStringLiteral("advertId"), advertId},
                    {QStringLiteral("plainText"), QStringLiteral("true")},
                    {QStringLiteral("myAdvert"), QStringLiteral("true")}});
}

bool FormServiceClient::ValidateAdExists(const QString &advertId)
{
    lastError.clear();
    // Without a secret nothing is known: every doubtful answer counts as "exists".
    if (!ready())
        return true;
    const BlockingHttp::Result reply = formCall(QStringLiteral("getAdvert"),
                                                {{QStringLiteral("advertId"), advertId},
                                                 {QStringLiteral("plainText"), QStringLiteral("true")},
                                                 {QStringLiteral("myAdvert"), QStringLiteral("false")}});
    lastError = reply.errorText;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answerText(reply).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = QStringLiteral("ValidateAdExists: ") + tr("Aktion konnte nicht gesetzt werden, Antwort ungültig");
        return true;
    }
    const QJsonObject object = document.object();
    return !document.isObject() || !object.contains(QLatin1String("result"))
        || !object.value(QStringLiteral("result")).isNull();
}

bool FormServiceClient::changeAdvert(const QString &advertId, const QString &action)
{
    lastError.clear();
    if (!ready())
        return false;
    const BlockingHttp::Result reply = formCall(
        QStringLiteral("changeMyAdverts"),
        {{QStringLiteral("advertId"), advertId}, {QStringLiteral("action"), action}});
    lastError = reply.errorText;
    // kalaydo reads an extension's answer even after an error status.
    const bool readBody = reply.ok() || (isKalaydo() && action == QLatin1String("EXTEND"));
    const QJsonDocument document = QJsonDocument::fromJson(readBody ? answerText(reply).toUtf8() : QByteArray());
    const FieldRead<QJsonObject> result = OutsideField::object(document.object(), QStringLiteral("result"));
    if (!document.isObject() || !result.ok() || !result.value().contains(QLatin1String("changeMyAdvertsResults"))) {
        lastError = tr("Aktion konnte nicht gesetzt werden, Antwort ungültig");
        return false;
    }
    QString status;
    QString message;
    const QList<QJsonObject> results = AnswerFields::objects(result.value(), {QStringLiteral("changeMyAdvertsResults")});
    if (!results.isEmpty()) {
        status = AnswerFields::shownText(results.last(), {QStringLiteral("status")});
        message = AnswerFields::shownText(results.last(), {QStringLiteral("message")});
    }
    if (action == QLatin1String("DEACTIVATE")) {
        // An advert that is paused, already ended or unknown counts as ended.
        QStringList gone{QStringLiteral("und pausierte"), QStringLiteral("weil sie schon")};
        if (!isKalaydo())
            gone << QStringLiteral("ist unbekannt");
        for (const QString &text : gone) {
            if (message.contains(text))
                return true;
        }
    }
    if (status == QLatin1String("SUCCESS"))
        return true;
    lastError = message;
    return false;
}

bool FormServiceClient::PauseAd(const QString &advertId)
{
    return changeAdvert(advertId, QStringLiteral("PAUSE"));
}

bool FormServiceClient::ResumeAd(const QString &advertId)
{
    return changeAdvert(advertId, QStringLiteral("REACTIVATE"));
}

bool FormServiceClient::DeleteAd(const QString &advertId)
{
    return changeAdvert(advertId, QStringLiteral("DEACTIVATE"));
}

bool FormServiceClient::ExtendAd(const QString &advertId, QString &newEnd)
{
    if (!changeAdvert(advertId, QStringLiteral("EXTEND")))
        return false;
    newEnd = QDateTime::currentDateTime().addDays(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return true;
}

bool FormServiceClient::ActivateAd(const QString &advertId, SendOnce::Sending sending)
{
    // MarktDe keeps the text of an earlier step; kalaydo starts afresh.
    if (isKalaydo())
        lastError.clear();
    if (!ready())
        return false;
    const BlockingHttp::Result reply =
        formCall(QStringLiteral("activateAdvert"), {{QStringLiteral("advertId"), advertId}}, sending);
    if (!reply.ok()) {
        lastError = reply.errorText;
        return false;
    }
    const QString text = answerText(reply);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        lastError = tr("Anzeige konnte nicht aktiviert werden, Antwort ungültig");
        return false;
    }
    if (document.object().contains(QLatin1String("result")))
        return true;
    if (isKalaydo())
        lastError = text;
    return false;
}
