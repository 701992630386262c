// The eBay Trading API client: request frame, sign-in and token, the user's site,
// and the sold list. The listing reader is in api_ebay_reader.cpp.
#include "ebay/api_ebay.h"

#include "common/jsonparse.h"
#include "common/listingpage.h"
#include "common/mynetworkaccessmanager.h"
#include "common/outsidefield.h"
#include "common/pageguard.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "workers/threadhelper.h"
#include "marketplaces/blockinghttp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSettings>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <limits>

namespace {

Api_Ebay::TimeoutFunction &timeoutFunction()
{
    static Api_Ebay::TimeoutFunction function;
    return function;
}

} // namespace

Api_Ebay::Api_Ebay(const QString &token, bool ownManager, QObject *parent)
    : QObject(parent)
    , manager(ownManager ? new MyNetworkAccessManager : nullptr)
    , authToken(token)
{
    SecretValues::addSecret(authToken);
}

Api_Ebay::~Api_Ebay()
{
    delete manager;
}

QString Api_Ebay::apiUrl()
{
    return BlockingHttp::baseUrl("ebayapiurl", QStringLiteral("https://api.ebay.com"));
}

QString Api_Ebay::signInUrl()
{
    return BlockingHttp::baseUrl("ebaysigninurl", QStringLiteral("https://signin.ebay.de"));
}

Api_Ebay::Registration Api_Ebay::registration()
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    Registration values;
    values.devId = settings.value(QStringLiteral("ebay/devId")).toString().trimmed();
    values.appId = settings.value(QStringLiteral("ebay/appId")).toString().trimmed();
    values.certId = settings.value(QStringLiteral("ebay/certId")).toString().trimmed();
    values.ruName = settings.value(QStringLiteral("ebay/ruName")).toString().trimmed();
    for (const QString &key : {values.devId, values.appId, values.certId})
        SecretValues::addSecret(key);
    return values;
}

void Api_Ebay::setTimeoutFunction(TimeoutFunction timeout)
{
    timeoutFunction() = std::move(timeout);
}

bool Api_Ebay::registrationMissing()
{
    const Registration values = registration();
    if (!values.devId.isEmpty() && !values.appId.isEmpty() && !values.certId.isEmpty())
        return false;
    lastError = tr("Für die eBay Schnittstelle sind die Zugangsdaten des Programms nicht eingerichtet "
                   "(Einstellungen \"ebay/devId\", \"ebay/appId\", \"ebay/certId\").");
    return true;
}

QNetworkRequest Api_Ebay::createRequest(const QUrl &url, const QString &callName, const QString &compatibilityLevel,
                                        QString siteId)
{
    lastError = QStringLiteral("");
    const Registration values = registration();
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    request.setRawHeader("User-Agent", "Adverdo");
    request.setRawHeader("Accept-Language", "de-de");
    request.setRawHeader("Accept", "*/*");
    request.setRawHeader("X-EBAY-API-COMPATIBILITY-LEVEL", compatibilityLevel.toUtf8());
    request.setRawHeader("X-EBAY-API-CALL-NAME", callName.toUtf8());
    request.setRawHeader("X-EBAY-API-DEV-NAME", values.devId.toUtf8());
    request.setRawHeader("X-EBAY-API-APP-NAME", values.appId.toUtf8());
    request.setRawHeader("X-EBAY-API-CERT-NAME", values.certId.toUtf8());
    request.setRawHeader("X-EBAY-API-SITEID", siteId.toUtf8());
    return request;
}

QString Api_Ebay::call(MyNetworkAccessManager *network, const QString &callName, const QString &level,
                       const QString &siteId, const std::function<void(QXmlStreamWriter &)> &elements,
                       const QString &userName)
{
    const QNetworkRequest request =
        createRequest(QUrl(apiUrl() + QStringLiteral("/ws/api.dll")), callName, level, siteId);
    if (registrationMissing())
        return QString();
    if (!network) {
        lastError = QStringLiteral("no network manager");
        return QString();
    }
    QByteArray body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument();
    xml.writeStartElement(callName + QStringLiteral("Request"));
    xml.writeDefaultNamespace(QStringLiteral("urn:ebay:apis:eBLBaseComponents"));
    xml.writeStartElement(QStringLiteral("RequesterCredentials"));
    if (callName == QLatin1String("FetchToken"))
        xml.writeTextElement(QStringLiteral("Username"), userName);
    else
        xml.writeTextElement(QStringLiteral("eBayAuthToken"), authToken);
    xml.writeEndElement();
    elements(xml);
    xml.writeEndElement();
    xml.writeEndDocument();

    const int timeout = timeoutFunction() ? timeoutFunction()(kReplyTimeoutMs) : kReplyTimeoutMs;
    const BlockingHttp::Result result = BlockingHttp::send(*network, request, &body, timeout);
    if (!result.ok()) {
        lastError = result.errorText;
        return QString();
    }
    return lenientUtf8(result.body);
}

QString Api_Ebay::longMessage(const QString &reply)
{
    return Statics::getstr(reply, QStringLiteral("<LongMessage>"), QStringLiteral("</LongMessage>"));
}

QString Api_Ebay::getUidForSession()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString Api_Ebay::getAuthUrl(const QString &sessionId)
{
    lastError = QStringLiteral("");
    const QString ruName = registration().ruName;
    if (ruName.isEmpty()) {
        lastError = tr("Für die eBay Anmeldung ist der Name der Rückleitung nicht eingerichtet "
                       "(Einstellung \"ebay/ruName\").");
        return QString();
    }
    return signInUrl() + QStringLiteral("/ws/eBayISAPI.dll?SignIn&runame=") + ruName + QStringLiteral("&sid=")
        + sessionId;
}

EbayTokenItem Api_Ebay::fetchToken(const QString &secretId, QString userName)
{
    EbayTokenItem item;
    const QString reply = call(
        manager, QStringLiteral("FetchToken"), QStringLiteral("967"), QStringLiteral("77"),
        [&secretId](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
            xml.writeTextElement(QStringLiteral("WarningLevel"), QStringLiteral("High"));
            xml.writeTextElement(QStringLiteral("SecretID"), secretId);
        },
        userName);
    QString ack = QStringLiteral("Failure");
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("Ack"))
            ack = xml.readElementText();
        else if (name == QLatin1String("eBayAuthToken"))
            item.token = xml.readElementText();
        else if (name == QLatin1String("LongMessage"))
            lastError = xml.readElementText();
        else if (name == QLatin1String("HardExpirationTime"))
            item.expiry = Statics::FixDateTimeOrDefault(xml.readElementText(),
                                                        QDateTime::currentDateTime().addDays(365));
    }
    if (xml.hasError() && !reply.isEmpty())
        qWarning() << "eBay FetchToken reply:" << xml.errorString();
    if (ack != QLatin1String("Success")) {
        item.failed = true;
        item.errorText = lastError;
        item.token.clear();
    }
    SecretValues::addSecret(item.token);
    return item;
}

QString Api_Ebay::siteIdOf(const QString &siteName)
{
    static const QMap<QString, QString> sites{{QStringLiteral("US"), QStringLiteral("0")},
                                              {QStringLiteral("Switzerland"), QStringLiteral("193")},
                                              {QStringLiteral("UK"), QStringLiteral("3")},
                                              {QStringLiteral("Spain"), QStringLiteral("186")},
                                              {QStringLiteral("Austria"), QStringLiteral("16")}};
    return sites.value(siteName, QStringLiteral("77"));
}

QString Api_Ebay::getUsersSiteId()
{
    const QString reply =
        call(manager, QStringLiteral("GetUser"), QStringLiteral("967"), QStringLiteral("77"), [](QXmlStreamWriter &xml) {
            xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
            xml.writeTextElement(QStringLiteral("WarningLevel"), QStringLiteral("High"));
        });
    QString site;
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Site"))
            site = xml.readElementText();
        else if (xml.name() == QLatin1String("LongMessage"))
            lastError = xml.readElementText();
    }
    if (xml.hasError() && !reply.isEmpty())
        qWarning() << "eBay GetUser reply:" << xml.errorString();
    return siteIdOf(site);
}

QStringList Api_Ebay::getSoldList(int days)
{
    QStringList sold;
    int page = 1;
    int pages = 1;
    PageGuard guard("eBay (verkaufte Artikel)");
    // A page that could not be read: on the first page the call's own failure, later a cut of
    // the list after the pages read.
    const auto failedPage = [&](const QString &reason) {
        if (page > 1) {
            guard.stopFailedNext(reason);
            lastError = guard.cutShortText();
        } else {
            lastError = reason;
        }
        return sold;
    };
    while (true) {
        // Pages of a single sold item each would ask as often as the bound has items.
        if (!guard.withinPages(PageGuard::kMaxItems / kSoldPerPage)) {
            lastError = guard.cutShortText();
            return sold;
        }
        const QString reply = call(
            manager, QStringLiteral("GetMyeBaySelling"), QStringLiteral("1119"), QStringLiteral("77"),
            [days, page](QXmlStreamWriter &xml) {
                xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("de_DE"));
                xml.writeTextElement(QStringLiteral("DetailLevel"), QStringLiteral("ReturnAll"));
                xml.writeStartElement(QStringLiteral("SoldList"));
                xml.writeTextElement(QStringLiteral("Include"), QStringLiteral("true"));
                xml.writeTextElement(QStringLiteral("IncludeNotes"), QStringLiteral("false"));
                xml.writeTextElement(QStringLiteral("DurationInDays"), QString::number(days));
                xml.writeStartElement(QStringLiteral("Pagination"));
                xml.writeTextElement(QStringLiteral("EntriesPerPage"), QString::number(kSoldPerPage));
                xml.writeTextElement(QStringLiteral("PageNumber"), QString::number(page));
                xml.writeEndElement();
                xml.writeEndElement();
                for (const char *list : {"ActiveList", "UnsoldList", "ScheduledList", "DeletedFromSoldList", "BidList"}) {
                    xml.writeStartElement(QLatin1String(list));
                    xml.writeTextElement(QStringLiteral("Include"), QStringLiteral("false"));
                    xml.writeEndElement();
                }
                xml.writeTextElement(QStringLiteral("HideVariations"), QStringLiteral("1"));
                const QString transaction = QStringLiteral("SoldList.OrderTransactionArray.OrderTransaction.Transaction.");
                const QString prefix = transaction + QStringLiteral("Item.");
                // The transaction's id tells a further sale of a listing from a page sent again.
                for (const QString &selector :
                     {QStringLiteral("SoldList.PaginationResult.TotalNumberOfEntries"),
                      QStringLiteral("SoldList.PaginationResult.TotalNumberOfPages"), prefix + QStringLiteral("ItemID"),
                      prefix + QStringLiteral("SellingStatus.QuantitySold"), prefix + QStringLiteral("Quantity"),
                      transaction + QStringLiteral("TransactionID")})
                    xml.writeTextElement(QStringLiteral("OutputSelector"), selector);
            });
        if (reply.contains(QLatin1String("<Ack>Failure</Ack>")))
            lastError = longMessage(reply);
        if (!lastError.isEmpty())
            return failedPage(lastError);
        // A page without any acknowledgement is no answer of the API: stop rather than
        // report an incomplete list as complete.
        if (!reply.contains(QLatin1String("<Ack>")))
            return failedPage(tr("Die Antwort von eBay konnte nicht gelesen werden."));

        if (!guard.admit(reply)) {
            lastError = guard.cutShortText();
            return sold;
        }
        QString itemId;
        FieldRead<qint64> quantity = FieldRead<qint64>::absent();
        FieldRead<qint64> quantitySold = FieldRead<qint64>::absent();
        int items = 0;
        // Each sale on the page: its listing, and the transaction's id where the answer has one.
        QStringList sales;
        QString saleItem;
        QString transactionId;
        bool inTransaction = false;
        QXmlStreamReader xml(reply);
        while (!xml.atEnd() && !xml.hasError()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                const auto name = xml.name();
                if (name == QLatin1String("Item")) {
                    itemId.clear();
                    quantity = FieldRead<qint64>::absent();
                    quantitySold = FieldRead<qint64>::absent();
                } else if (name == QLatin1String("Transaction")) {
                    inTransaction = true;
                    saleItem.clear();
                    transactionId.clear();
                } else if (name == QLatin1String("TransactionID")) {
                    transactionId = xml.readElementText();
                } else if (name == QLatin1String("TotalNumberOfPages")) {
                    // A page count that is none says nothing of where the list ends.
                    const QString stated = xml.readElementText();
                    qint64 count = 0;
                    if (!statedCount(stated, count))
                        return failedPage(tr("Die Antwort von eBay nennt keine lesbare Seitenzahl (%1).").arg(stated.left(40)));
                    // The walk has its own bound on the pages it asks for.
                    pages = int(qMin<qint64>(count, std::numeric_limits<int>::max()));
                } else if (name == QLatin1String("ItemID")) {
                    itemId = xml.readElementText();
                } else if (name == QLatin1String("Quantity")) {
                    quantity = OutsideField::wholeText(xml.readElementText());
                } else if (name == QLatin1String("QuantitySold")) {
                    quantitySold = OutsideField::wholeText(xml.readElementText());
                }
            } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Item")) {
                ++items;
                if (inTransaction)
                    saleItem = itemId;
                else
                    sales << itemId;
                // Only a listing whose quantities say so is sold out: one that can't be read is not.
                if (!quantity.ok() || !quantitySold.ok())
                    qWarning().noquote() << "eBay sold listing" << itemId << "without readable quantities, left as it is";
                else if (quantity.value() - quantitySold.value() < 1 && !itemId.isEmpty())
                    sold << itemId;
                if (ThreadHelper::isAppDown())
                    return sold;
            } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("Transaction")) {
                inTransaction = false;
                sales << saleItem + QLatin1Char('/') + transactionId;
            }
        }
        if (xml.hasError())
            // An unreadable page leaves the list incomplete: the caller must not take it as whole.
            return failedPage(xml.errorString());
        emit getStatus(tr("Lese verkaufte eBay Artikel %1/%2").arg(page).arg(pages), pages, page);
        if (page >= pages)
            return sold;
        // A page without items while the count promises more leaves the list incomplete, and so
        // does one that brings no sale not read already: a list sent again would never end.
        if (!guard.more(items, true) || !guard.bringsNew(sales)) {
            lastError = guard.cutShortText();
            return sold;
        }
        ++page;
    }
}
