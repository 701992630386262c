#include "marketplaces/locationlookup.h"

#include "common/jsonparse.h"
#include "common/mynetworkaccessmanager.h"
#include "common/outsidefield.h"
#include "common/replybody.h"
#include "common/replytimeout.h"
#include "common/statics.h"
#include "marketplaces/answerfields.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_shpock.h"
#include "marketplaces/blockinghttp.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
constexpr int kDebounceMs = 400;
constexpr int kRelayTimeoutMs = 6000;
constexpr int kServiceTimeoutMs = 30000;
constexpr int kMaxShownName = 100;

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

LocationLookup::LocationLookup(Dbfunc *db, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_manager(new MyNetworkAccessManager(this))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(kDebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &LocationLookup::send);
}

LocationLookup::~LocationLookup()
{
    cancel();
}

QString LocationLookup::willhabenServiceBase()
{
    return BlockingHttp::baseUrl("zipserviceurl", QStringLiteral("https://www.adverdo.de"));
}

DbRead<QList<LocationLookup::Place>> LocationLookup::cachedPlaces(const QString &postalCode)
{
    const DbRead<DbRows> rows =
        m_db->select(QStringLiteral("SELECT zipname,zipid FROM ziplist WHERE zipcode=?"), {postalCode});
    if (!rows.ok()) {
        qWarning() << "The stored places of a postal code could not be read:" << rows.error();
        return rows.failedAs<QList<Place>>();
    }
    QList<Place> places;
    for (const DbRow &row : rows.value())
        places.append({row.value(QStringLiteral("zipname")).toString(), row.value(QStringLiteral("zipid")).toString()});
    return DbRead<QList<Place>>::read(places);
}

void LocationLookup::lookUpRelay(const QString &postalCode, bool immediate)
{
    schedule(Relay, Api_Ebay_Kleinanzeigen::relayBaseUrl() + QStringLiteral("/ebay_zip.php?zipCode=") + encoded(postalCode),
             QByteArray(), postalCode.trimmed(), immediate);
}

void LocationLookup::lookUpWillhaben(const QString &countryCode, const QString &postalCode, bool immediate)
{
    schedule(Willhaben,
             willhabenServiceBase() + QStringLiteral("/adverdo_v2/v2_getwillhaben_zip.php?country=") + encoded(countryCode)
                 + QStringLiteral("&zip=") + encoded(postalCode),
             QByteArray(), postalCode, immediate);
}

void LocationLookup::searchShpock(const QString &search, bool immediate)
{
    schedule(Shpock, Api_Shpock::graphQlUrl(), Api_Shpock::locationSearchBody(search), QString(), immediate);
}

void LocationLookup::schedule(Source source, const QString &url, const QByteArray &postBody,
                              const QString &postalCode, bool immediate)
{
    cancel();
    m_source = source;
    m_url = url;
    m_postBody = postBody;
    m_postalCode = postalCode;
    if (immediate)
        send();
    else
        m_debounce.start();
}

void LocationLookup::cancel()
{
    m_debounce.stop();
    ++m_generation;
    if (m_running) {
        QNetworkReply *reply = m_running;
        m_running = nullptr;
        reply->abort();
    }
}

bool LocationLookup::isBusy() const
{
    return m_debounce.isActive() || m_running;
}

void LocationLookup::send()
{
    QNetworkRequest request{QUrl(m_url)};
    request.setRawHeader("Accept-Encoding", "gzip, deflate");
    QNetworkReply *reply;
    if (m_postBody.isEmpty()) {
        reply = m_manager->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("User-Agent", QCoreApplication::instance()->property("browseragent").toString().toUtf8());
        reply = m_manager->post(request, m_postBody);
    }
    ReplyTimeout::set(reply, m_source == Relay ? kRelayTimeoutMs : kServiceTimeoutMs);
    m_running = reply;
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] { handleReply(reply, generation); });
}

void LocationLookup::handleReply(QNetworkReply *reply, quint64 generation)
{
    reply->deleteLater();
    if (generation != m_generation)
        return; // a newer request replaced this one
    m_running = nullptr;
    QByteArray body;
    if (reply->error() == QNetworkReply::NoError)
        body = ReplyBody::read(reply).bytes;

    QList<Place> places;
    switch (m_source) {
    case Willhaben:
        places = parseWillhabenAnswer(lenientUtf8(body));
        break;
    case Shpock: {
        QString error;
        places = shpockPlaces(Api_Shpock::parseLocationSearch(body, error));
        break;
    }
    case Relay: {
        bool parsed = false;
        QString error;
        const QList<RelayPlace> found = parseRelayAnswer(body, parsed, error);
        if (!parsed) {
            qDebug() << "Fail on on__postalcode_textChanged with json error" << error;
            break;
        }
        for (const RelayPlace &place : found)
            places.append({place.name, place.id});
        storeInCache(found, m_postalCode);
        break;
    }
    }
    emit placesFound(m_source, places);
}

void LocationLookup::storeInCache(const QList<RelayPlace> &places, const QString &postalCode)
{
    for (const RelayPlace &place : places) {
        // The places found are shown all the same; those not stored are asked for again next time.
        if (!m_db->executeSQL(QStringLiteral("INSERT INTO ziplist (zipname,zipid,zipcode,ziplat,ziplng) VALUES (?,?,?,?,?)"),
                              {place.name, place.id.toLongLong(), postalCode, place.lat, place.lng})) {
            qWarning() << "The places of a postal code could not be stored:" << m_db->lastError;
            return;
        }
    }
}

QList<LocationLookup::Place> LocationLookup::parseWillhabenAnswer(const QString &answer)
{
    QList<Place> places;
    const QStringList parts = answer.split(QStringLiteral("||"), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QStringList pieces = part.split(QLatin1Char('='));
        if (pieces.size() == 2)
            places.append({pieces.at(1), pieces.at(0)});
    }
    return places;
}

QList<LocationLookup::RelayPlace> LocationLookup::parseRelayAnswer(const QByteArray &answer, bool &parsed,
                                                                   QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson("{ \"data\":" + answer + "}", &parseError);
    parsed = parseError.error == QJsonParseError::NoError && document.isObject();
    error = parseError.errorString();
    QList<RelayPlace> places;
    if (!parsed)
        return places;
    for (const QJsonObject &place : AnswerFields::objects(document.object(), {QStringLiteral("data")})) {
        // A place without its number or its position is none to choose.
        const FieldRead<qint64> id = OutsideField::whole(place, QStringLiteral("id"));
        const FieldRead<double> lat = OutsideField::decimal(place, QStringLiteral("lat"));
        const FieldRead<double> lng = OutsideField::decimal(place, QStringLiteral("lng"));
        if (!id.ok() || !lat.ok() || !lng.ok())
            continue;
        places.append({AnswerFields::shownText(place, {QStringLiteral("name")}), QString::number(id.value()),
                       QString::number(lat.value(), 'g', 6), QString::number(lng.value(), 'g', 6)});
    }
    return places;
}

QList<LocationLookup::Place> LocationLookup::shpockPlaces(const QStringList &hits)
{
    QList<Place> places;
    for (const QString &hit : hits) {
        QString name = hit.section(QLatin1Char('|'), 1, 1);
        if (name.size() > kMaxShownName)
            name = name.left(kMaxShownName) + QStringLiteral("...");
        places.append({name, hit});
    }
    return places;
}
