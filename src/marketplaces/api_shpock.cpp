#include "marketplaces/api_shpock.h"

#include "common/persistentcookiejar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace {
const QByteArray kJson = QByteArrayLiteral("application/json");

QByteArray graphQl(const QString &query, const QJsonObject &variables)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("query"), query}, {QStringLiteral("variables"), variables}})
        .toJson(QJsonDocument::Compact);
}
} // namespace

Api_Shpock::Api_Shpock(const QString &user, const QString &encipheredPassword, int loginMode, Dbfunc *db,
                       QNetworkCookieJar *jar)
    : SimpleApiClient(user, encipheredPassword, db)
    , loginMode(loginMode)
{
    if (jar) {
        manager->setCookieJar(jar); // the manager owns it from here
    } else if (loginMode == 0) {
        manager->setCookieJar(
            new PersistentCookieJar(nullptr, PersistentCookieJar::sessionFileName(QStringLiteral("shpock_"), userName)));
    }
    if (loginMode == 0)
        loggedIn = true;
    else if (!jar)
        passwordLogin();
}

Api_Shpock::~Api_Shpock() = default;

QString Api_Shpock::baseUrl()
{
    return BlockingHttp::baseUrl("shpockapiurl", QStringLiteral("https://www.shpock.com"));
}

bool Api_Shpock::passwordLogin()
{
    lastError.clear();
    const QByteArray body = graphQl(
        QStringLiteral("mutation Login($email: String!, $password: String!) { login(email: $email, password: "
                       "$password) { userId } }"),
        QJsonObject{{QStringLiteral("email"), userName}, {QStringLiteral("password"), password}});
    const BlockingHttp::Result result = post(graphQlUrl(), kJson, body);
    const QJsonObject login =
        QJsonDocument::fromJson(result.body).object().value(QStringLiteral("data")).toObject().value(
            QStringLiteral("login")).toObject();
    loggedIn = !login.value(QStringLiteral("userId")).toVariant().toString().isEmpty();
    if (!loggedIn)
        lastError = tr("Die Anmeldung bei shpock ist fehlgeschlagen");
    return loggedIn;
}

bool Api_Shpock::ValidateAccount(QString &answer, bool &isCommercial, bool fromSetup)
{
    Q_UNUSED(fromSetup)
    isCommercial = loginMode == 1;
    if (loginMode == 1 && !loggedIn)
        passwordLogin();
    answer = loggedIn ? QStringLiteral("OK") : QString();
    return loggedIn;
}

QByteArray Api_Shpock::placeSearchBody(const QString &search)
{
    return graphQl(QStringLiteral("query PlaceSearch($search: String!) { placeSearch(search: $search) { lat lng "
                                  "displayName } }"),
                   QJsonObject{{QStringLiteral("search"), search}});
}

QStringList Api_Shpock::parsePlaceSearch(const QByteArray &answer, QString &error)
{
    error.clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    const QJsonValue places = document.object().value(QStringLiteral("data")).toObject().value(
        QStringLiteral("placeSearch"));
    if (parseError.error != QJsonParseError::NoError || !places.isArray()) {
        error = tr("Die Postleitzahl bzw. die Adresse konnte nicht aufgelöst werden");
        return {};
    }
    QStringList hits;
    for (const QJsonValue &value : places.toArray()) {
        const QJsonObject place = value.toObject();
        const QString name = place.value(QStringLiteral("displayName")).toString();
        if (name.isEmpty())
            continue;
        hits << QString::number(place.value(QStringLiteral("lat")).toDouble(), 'g', 10) + QStringLiteral(", ")
                    + QString::number(place.value(QStringLiteral("lng")).toDouble(), 'g', 10) + QLatin1Char('|')
                    + name;
    }
    if (hits.isEmpty())
        error = tr("Keinen Ort zur angegebenen Adresse gefunden");
    return hits;
}

QStringList Api_Shpock::GetZipResults(const QString &search)
{
    const BlockingHttp::Result result = post(graphQlUrl(), kJson, placeSearchBody(search));
    return parsePlaceSearch(result.body, lastError);
}
