#pragma once

#include "ebay/api_ebay.h"
#include "standinserver.h"

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QSettings>
#include <QString>
#include <QStringList>

// eBay's Trading API on the stand-in: every call is a POST to "/ws/api.dll", told apart
// by its call-name header. Answers are queued per call name (used once each, in order);
// a call without a queued answer gets the call's standing answer, or a Failure.
class EbayStandIn
{
public:
    explicit EbayStandIn(StandInServer &server)
        : m_server(server)
    {
        QCoreApplication::instance()->setProperty("ebayapiurl", server.url(QString()));
        QCoreApplication::instance()->setProperty("ebaysigninurl", server.url(QString()));
        server.setFallback([this](const RecordedRequest &request) { return answer(request); });
    }
    ~EbayStandIn()
    {
        m_server.setFallback(nullptr);
        QCoreApplication::instance()->setProperty("ebayapiurl", QVariant());
        QCoreApplication::instance()->setProperty("ebaysigninurl", QVariant());
    }

    // The program's registration values, as the settings file holds them.
    static void setRegistration(bool complete = true)
    {
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue(QStringLiteral("ebay/devId"), complete ? QStringLiteral("dev-id") : QString());
        settings.setValue(QStringLiteral("ebay/appId"), complete ? QStringLiteral("app-id") : QString());
        settings.setValue(QStringLiteral("ebay/certId"), complete ? QStringLiteral("cert-id") : QString());
        settings.setValue(QStringLiteral("ebay/ruName"), complete ? QStringLiteral("Adverdo-RuName") : QString());
    }

    void enqueue(const QString &call, const StandInReply &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_queued[call] << reply;
    }
    void standing(const QString &call, const StandInReply &reply)
    {
        QMutexLocker lock(&m_mutex);
        m_standing[call] = reply;
    }
    // Answers computed from the request (a page by its number, say); they replace a standing answer.
    void handler(const QString &call, const StandInServer::Handler &handler)
    {
        QMutexLocker lock(&m_mutex);
        m_standing.remove(call);
        m_handlers[call] = handler;
    }

    // The requests of one call, in order.
    QList<RecordedRequest> calls(const QString &call) const
    {
        QList<RecordedRequest> result;
        for (const RecordedRequest &request : m_server.requestsTo(QStringLiteral("/ws/api.dll"))) {
            if (request.header("X-EBAY-API-CALL-NAME") == call.toUtf8())
                result << request;
        }
        return result;
    }

    static StandInReply xml(const QString &call, const QString &ack, const QString &inner)
    {
        return StandInReply::text(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><%1Response "
                                                 "xmlns=\"urn:ebay:apis:eBLBaseComponents\"><Ack>%2</Ack>%3</%1Response>")
                                      .arg(call, ack, inner)
                                      .toUtf8())
            .withHeader("Content-Type", "text/xml");
    }
    static StandInReply failure(const QString &call, const QString &message)
    {
        return xml(call, QStringLiteral("Failure"),
                   QStringLiteral("<Errors><LongMessage>%1</LongMessage></Errors>").arg(message));
    }

    // A listing of GetSellerList.
    struct Listing
    {
        QString id;
        int quantity = 1;
        int sold = 0;
        QString price = QStringLiteral("10.0");
        QString site = QStringLiteral("Germany");
        QString category = QStringLiteral("100");
        QString duration = QStringLiteral("Days_30");
    };
    static StandInReply sellerPage(const QList<Listing> &listings, int pages = 1)
    {
        QString items;
        for (const Listing &l : listings)
            items += QStringLiteral("<Item><ItemID>%1</ItemID><ListingDetails><StartTime>2026-12-01T10:00:00.000Z"
                                    "</StartTime></ListingDetails><ListingDuration>%2</ListingDuration>"
                                    "<PrimaryCategory><CategoryID>%3</CategoryID></PrimaryCategory>"
                                    "<Quantity>%4</Quantity><SellingStatus><QuantitySold>%5</QuantitySold>"
                                    "</SellingStatus><Site>%6</Site><StartPrice currencyID=\"EUR\">%7</StartPrice>"
                                    "</Item>")
                         .arg(l.id, l.duration, l.category)
                         .arg(l.quantity)
                         .arg(l.sold)
                         .arg(l.site, l.price);
        return xml(QStringLiteral("GetSellerList"), QStringLiteral("Success"),
                   QStringLiteral("<PaginationResult><TotalNumberOfPages>%1</TotalNumberOfPages>"
                                  "</PaginationResult><ItemArray>%2</ItemArray>")
                       .arg(pages)
                       .arg(items));
    }
    // GetItem of a listing: title "Titel <id>", category "Kategorie:Unter", price 12.50.
    static StandInReply itemDetails(const QString &id, const QString &extra = QString())
    {
        return xml(QStringLiteral("GetItem"), QStringLiteral("Success"),
                   QStringLiteral("<Item><Description>Beschreibung &amp;quot;%1&amp;quot;</Description>"
                                  "<PrimaryCategory><CategoryID>100</CategoryID><CategoryName>Kategorie:Unter"
                                  "</CategoryName></PrimaryCategory><SellingStatus><CurrentPrice>12.50</CurrentPrice>"
                                  "</SellingStatus><SKU>SKU-%1</SKU><Title>Titel %1</Title>%2</Item>")
                       .arg(id, extra));
    }
    // GetItem answers by the ItemID of the request.
    void detailsById()
    {
        handler(QStringLiteral("GetItem"), [](const RecordedRequest &request) {
            const QString body = QString::fromUtf8(request.body);
            const int from = body.indexOf(QLatin1String("<ItemID>")) + 8;
            return itemDetails(body.mid(from, body.indexOf(QLatin1String("</ItemID>")) - from));
        });
    }

private:
    StandInReply answer(const RecordedRequest &request)
    {
        if (request.path != QLatin1String("/ws/api.dll"))
            return StandInReply::text("not found", 404);
        const QString call = QString::fromUtf8(request.header("X-EBAY-API-CALL-NAME"));
        StandInServer::Handler handlerOfCall;
        {
            QMutexLocker lock(&m_mutex);
            if (!m_queued.value(call).isEmpty())
                return m_queued[call].takeFirst();
            if (m_standing.contains(call))
                return m_standing.value(call);
            handlerOfCall = m_handlers.value(call);
        }
        if (handlerOfCall)
            return handlerOfCall(request);
        return failure(call, QStringLiteral("Kein Testfall"));
    }

    StandInServer &m_server;
    QMutex m_mutex;
    QMap<QString, QList<StandInReply>> m_queued;
    QMap<QString, StandInReply> m_standing;
    QMap<QString, StandInServer::Handler> m_handlers;
};
