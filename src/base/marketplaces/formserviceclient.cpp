#include "marketplaces/formserviceclient.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "marketplaces/multipartparts.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>

#include <limits>

namespace {
const char kServicePath[] = "/webservice/rest/v3/json/";
const char kBoundary[] = "Boundary+4DA39D755048D91B";
const int kFormTimeoutMs = 30000;
// The service's own form calls end after 30 seconds; a picture may take longer.
const int kUploadTimeoutMs = 60000;
// A fetched time stamp is carried forward this long before the service is asked again.
const qint64 kStampReuseMs = 5 * 60 * 1000;

struct CachedStamp
{
    qint64 seconds = 0;
    QElapsedTimer age;
};

QString normalisedEmail(const QString &user)
{
    QString email = user.toLower();
    email.remove(QLatin1Char('\r'));
    email.remove(QLatin1Char('\n'));
    return email.trimmed();
}
} // namespace

FormServiceClient::FormServiceClient(Service service, const QString &user, const QString &encipheredPassword,
                                     Dbfunc *db, const QString &hostBase, const QString &secretKey)
    : SimpleApiClient(user, encipheredPassword, db)
    , userEmail(normalisedEmail(user))
    , serviceUrl(hostBase + QLatin1String(kServicePath))
    , m_service(service)
    , m_secretKey(secretKey)
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    m_secret = settings.value(secretKey).toString().trimmed();
    // Without a secret no request can pass; the time service need not be asked.
    timeStamp = QString::number(m_secret.isEmpty() ? 0 : GetUnixTimeStampFromUtc());
    authHash = HashString(m_secret + timeStamp);
    SecretValues::addSecret(m_secret);
    SecretValues::addSecret(authHash);
}

QString FormServiceClient::serviceName() const
{
    return isKalaydo() ? QStringLiteral("kalaydo") : QStringLiteral("MarktDe");
}

bool FormServiceClient::ready()
{
    if (!m_secret.isEmpty())
        return true;
    lastError = tr("Für %1 ist kein Zugangsschlüssel eingerichtet (Einstellung „%2“).").arg(serviceName(), m_secretKey);
    return false;
}

QString FormServiceClient::timeServiceUrl()
{
    return BlockingHttp::baseUrl("timeserviceurl", QStringLiteral("https://www.adverdo.de"));
}

int FormServiceClient::GetUnixTimeStampFromUtc()
{
    static QMutex mutex;
    static QHash<QString, CachedStamp> cache;
    const QString url = timeServiceUrl() + QStringLiteral("/adverdo_v2/v2_gettime.php");
    {
        QMutexLocker lock(&mutex);
        const auto cached = cache.constFind(url);
        if (cached != cache.constEnd() && cached->age.elapsed() < kStampReuseMs)
            return int(cached->seconds + cached->age.elapsed() / 1000);
    }
    const FieldRead<qint64> stamp = OutsideField::wholeText(Statics::HttpGet(url, nullptr, 30, false));
    if (!stamp.ok() || stamp.value() <= 0 || stamp.value() > std::numeric_limits<int>::max())
        return 0;
    const int seconds = int(stamp.value());
    QMutexLocker lock(&mutex);
    CachedStamp &entry = cache[url];
    entry.seconds = seconds;
    entry.age.start();
    return seconds;
}

QString FormServiceClient::HashString(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QNetworkRequest FormServiceClient::createRequest(const QUrl &url) const
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("User-Agent", "Adverdo");
    request.setRawHeader("Accept-Language", "de-de");
    request.setRawHeader("Accept", "*/*");
    return request;
}

FormServiceClient::Fields FormServiceClient::authFields() const
{
    return {{QStringLiteral("authId"), clientName},
            {QStringLiteral("authToken"), authHash},
            {QStringLiteral("authTimestamp"), timeStamp},
            {QStringLiteral("authUserEmail"), userEmail},
            {QStringLiteral("authUserPassword"), password}};
}

BlockingHttp::Result FormServiceClient::formCall(const QString &method, const Fields &fields,
                                                SendOnce::Sending sending)
{
    // Every value is encoded once and whole, so "+", "%" and "&" arrive as typed.
    const QByteArray body = BlockingHttp::formBody(authFields() + fields);
    QNetworkRequest request = createRequest(QUrl(serviceUrl + method, QUrl::TolerantMode));
    if (sending == SendOnce::Sending::Once)
        SendOnce::mark(request);
    return BlockingHttp::send(*manager, request, &body, kFormTimeoutMs);
}

QString FormServiceClient::rawCall(const QString &method, const Fields &fields, bool *repaired)
{
    if (repaired)
        *repaired = false;
    lastError.clear();
    if (!ready())
        return QString();
    const BlockingHttp::Result reply = formCall(method, fields);
    lastError = reply.errorText;
    return reply.ok() ? answerText(reply, repaired) : QString();
}

bool FormServiceClient::pictureUpload(const QString &method, const QString &filePath, const QByteArray &contentType,
                                      const Fields &extraFields, QJsonObject &result)
{
    auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->setBoundary(QByteArray(kBoundary));
    multiPart->append(MultipartParts::file(QStringLiteral("attachment"), filePath, contentType, multiPart));
    // Multipart parts are not form-decoded by the service: values go as they are.
    for (const auto &field : authFields() + extraFields)
        multiPart->append(MultipartParts::text(field.first, field.second));

    QNetworkRequest request = createRequest(QUrl(serviceUrl + method, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArray("multipart/form-data; boundary=") + QByteArray(kBoundary));
    QNetworkReply *reply = manager->post(request, multiPart);
    multiPart->setParent(reply);
    QJsonObject answer;
    if (!readAnswer(BlockingHttp::await(reply, kUploadTimeoutMs), answer))
        return false;
    const FieldRead<QJsonObject> read = OutsideField::object(answer, QStringLiteral("result"));
    result = read.ok() ? read.value() : QJsonObject();
    return true;
}

bool FormServiceClient::readAnswer(const BlockingHttp::Result &reply, QJsonObject &answer)
{
    if (!reply.ok()) {
        lastError = reply.errorText;
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answerText(reply).toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        lastError = tr("Parserfehler");
        return false;
    }
    if (!document.isObject())
        return false;
    answer = document.object();
    if (hasFault(answer)) {
        lastError = faultText(answer);
        return false;
    }
    return true;
}

QString FormServiceClient::answerText(const BlockingHttp::Result &result, bool *repaired)
{
    return lenientUtf8(result.body, repaired);
}

bool FormServiceClient::hasFault(const QJsonObject &answer)
{
    return OutsideField::at(answer, {QStringLiteral("fault")}).state() != FieldState::Absent;
}

QString FormServiceClient::faultText(const QJsonObject &answer)
{
    QString text;
    (void)OutsideField::text(OutsideField::at(answer, {QStringLiteral("fault"), QStringLiteral("systemMessage")}))
        .assignTo(text);
    return text;
}

bool FormServiceClient::showsCommercial(const QString &validationAnswer)
{
    return validationAnswer.contains(QLatin1String("isCommercial\": true"));
}
