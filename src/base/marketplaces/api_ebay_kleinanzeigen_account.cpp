#include "marketplaces/api_ebay_kleinanzeigen.h"

#include "common/jsonparse.h"
#include "common/replybody.h"
#include "common/statics.h"

#include <QDateTime>
#include <QDebug>
#include <QNetworkReply>

bool Api_Ebay_Kleinanzeigen::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    QString path = QStringLiteral("/validate_account.php");
    if (fromSetup)
        path += QLatin1String("?fromSetup=1");
    const QString body = lenientUtf8(relayRequest(path, nullptr, 30000).body);
    answer = body;
    isCommercial = body.contains(QLatin1String("COMMERCIAL"));
    if (body.toLower().contains(QLatin1String("terminated"))) {
        lastError = tr("Die Zugangsdaten können gerade nicht geprüft werden, bitte versuche es später noch einmal.");
        return false;
    }
    if (body.contains(QLatin1String("<message>")))
        lastError = Statics::getstr(body, QStringLiteral("<message>"), QStringLiteral("</message>"));
    return lastError.isEmpty() && body.contains(QLatin1String("accountType"));
}

bool Api_Ebay_Kleinanzeigen::PauseAd(const QString &adId)
{
    return relayAction(QStringLiteral("/ad_pause.php?id=") + adId);
}

bool Api_Ebay_Kleinanzeigen::ResumeAd(const QString &adId)
{
    return relayAction(QStringLiteral("/ad_resume.php?id=") + adId);
}

bool Api_Ebay_Kleinanzeigen::DeleteAd(const QString &adId)
{
    return relayAction(QStringLiteral("/ad_end.php?id=") + adId);
}

bool Api_Ebay_Kleinanzeigen::ExtendAd(const QString &adId, QString &newEnd)
{
    if (!relayAction(QStringLiteral("/ad_extend.php?id=") + adId))
        return false;
    // The relay's answer carries no date; the marketplace extends by 60 days.
    newEnd = QDateTime::currentDateTime().addDays(60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return true;
}

QString Api_Ebay_Kleinanzeigen::GetUserProfile(const QString &userId)
{
    lastError.clear();
    const QUrl url(interfaceBaseUrl() + QLatin1String("/api/users/public/")
                       + QString::fromLatin1(QUrl::toPercentEncoding(userId)) + QLatin1String("/profile"),
                   QUrl::TolerantMode);
    QNetworkRequest request = createRequest(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml"));
    QNetworkReply *reply = sendAndWait(request, nullptr, 30000);

    QString result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        lastStatusCode = status.toInt();
        result = lenientUtf8(ReplyBody::read(reply).bytes);
    } else {
        qInfo() << "statusCode is not valid";
    }
    reply->deleteLater();
    return result;
}

void Api_Ebay_Kleinanzeigen::GetUserInfos(const QString &adId, QString &activeSince, QString &userId,
                                          QString &sellerType, QString &description, QString &rating,
                                          QString &replyBadge)
{
    const QString page = Statics::HttpGet(webBaseUrl() + QLatin1String("/s-anzeige/x/") + adId, nullptr, 30, false);

    activeSince = Statics::getstr(page, QStringLiteral("Aktiv seit"), QStringLiteral("<")).trimmed();

    userId = Statics::getstr(page, QStringLiteral("ShowUserInventoryList"), QStringLiteral("<")).trimmed();
    userId = Statics::getstr(userId, QStringLiteral(">"), QString()).trimmed();

    if (page.contains(QLatin1String("\"Verkaeufer\": \"privat\"")))
        sellerType = tr("Privater Anbieter");
    else if (page.contains(QLatin1String("\"Verkaeufer\": \"gewerblich\"")))
        sellerType = tr("Gewerblicher Anbieter");
    else
        sellerType = tr("Anbietertyp unbekannt");

    description = Statics::getstr(page, QStringLiteral("itemprop=\"description\""), QStringLiteral("</div"));
    description = Statics::getstr(description, QStringLiteral(">"), QString());

    rating = Statics::getstr(Statics::getstr(page, QStringLiteral("data-rating"), QStringLiteral("</li>")),
                             QStringLiteral("<b>"), QStringLiteral("</b>"));
    replyBadge = Statics::getstr(Statics::getstr(page, QStringLiteral("icon-reply-gray"), QStringLiteral("</li>")),
                                 QStringLiteral("<b>"), QStringLiteral("</b>"));
}

void Api_Ebay_Kleinanzeigen::GetUserDetailInfos(const QString &userId, QString &activeSince, QString &adCount,
                                                QString &sellerType, QString &rating, QString &replyBadge,
                                                QString &followers)
{
    const QString page = Statics::HttpGet(webBaseUrl() + QLatin1String("/s-bestandsliste.html?userId=") + userId,
                                          nullptr, 30, false);

    activeSince = Statics::getstr(page, QStringLiteral("icon-calendar-gray"), QStringLiteral("</li")).trimmed();
    activeSince = Statics::getstr(activeSince, QStringLiteral("<b>"), QStringLiteral("</b>"));

    adCount = Statics::getstr(page, QStringLiteral("icon-tag-gray"), QStringLiteral("</li")).trimmed();
    adCount = Statics::getstr(adCount, QStringLiteral("<b>"), QStringLiteral("</b>")).trimmed();

    sellerType = page.contains(QLatin1String("Gewerblicher")) ? tr("Gewerblich") : tr("Privat");

    rating = Statics::getstr(Statics::getstr(page, QStringLiteral("data-rating"), QStringLiteral("</li>")),
                             QStringLiteral("<b>"), QStringLiteral("</b>"));
    followers = Statics::getstr(Statics::getstr(page, QStringLiteral("icon-follower-gray"), QStringLiteral("</li>")),
                                QStringLiteral("data-value=\""), QStringLiteral("\""));
    replyBadge = Statics::getstr(Statics::getstr(page, QStringLiteral("icon-reply-gray"), QStringLiteral("</li>")),
                                 QStringLiteral("<b>"), QStringLiteral("</b>"));
}

QString Api_Ebay_Kleinanzeigen::GetZipCitys(QString postalCode)
{
    return Statics::HttpGet(relayBaseUrl() + QLatin1String("/ebay_zip.php?zipCode=")
                                + QString::fromLatin1(QUrl::toPercentEncoding(postalCode)),
                            nullptr, 6, false);
}
