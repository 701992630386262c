// Afterbuy: calls of its XML interface and the import of its shop catalogs.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopware.h"

#include "common/outsidefield.h"
#include "marketplaces/blockinghttp.h"

#include <QDebug>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

constexpr int kAfterbuyTimeoutSeconds = 30;

// One catalog while its elements are read; catalogs may hold catalogs.
struct Catalog
{
    QString id;
    QString name;
    QString parent;
};

} // namespace

QString Shopware::afterbuyCall(const QString &callName, int detailLevel,
                               const std::function<void(QXmlStreamWriter &)> &request)
{
    // Written, not pasted: a "<" or "]]>" in a password stays part of it.
    QString body;
    QXmlStreamWriter xml(&body);
    xml.writeStartDocument(QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("Request"));
    xml.writeStartElement(QStringLiteral("AfterbuyGlobal"));
    xml.writeTextElement(QStringLiteral("PartnerID"), partnerId.trimmed());
    xml.writeTextElement(QStringLiteral("PartnerPassword"), apiVersion.trimmed());
    xml.writeTextElement(QStringLiteral("UserID"), apiUser.trimmed());
    xml.writeTextElement(QStringLiteral("UserPassword"), apiSecret);
    xml.writeTextElement(QStringLiteral("CallName"), callName);
    xml.writeTextElement(QStringLiteral("DetailLevel"), QString::number(detailLevel));
    xml.writeTextElement(QStringLiteral("ErrorLanguage"), QStringLiteral("DE"));
    xml.writeEndElement();
    if (request)
        request(xml);
    xml.writeEndElement();
    xml.writeEndDocument();
    body.replace(QLatin1String("<?xml version=\"1.0\"?>"), QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    return shopRequest(BlockingHttp::baseUrl("afterbuyurl", QStringLiteral("https://api.afterbuy.de"))
                           + QStringLiteral("/afterbuy/ABInterface.aspx"),
                       body,
                       {{QStringLiteral("Content-Type"), QStringLiteral("application/xml")},
                        {QStringLiteral("User-Agent"), QStringLiteral("Adverdo V2")}},
                       kAfterbuyTimeoutSeconds);
}

bool Shopware::GetCategoriesFromAfterbuy(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::afterbuy());
    if (!openInterfaceFolders(db, folders))
        return false;
    const QString reply = afterbuyCall(QStringLiteral("GetShopCatalogs"), 0, [](QXmlStreamWriter &xml) {
        xml.writeTextElement(QStringLiteral("MaxCatalogs"), QStringLiteral("200"));
    });
    if (!reply.contains(QLatin1String("<CallStatus>Success</CallStatus>"))) {
        lastError = getXmlErrors(reply);
        return false;
    }
    const bool started = db.beginWork();
    // Articles whose catalog has no folder go here.
    folders.store(QStringLiteral("xxx"), QStringLiteral("0"), tr("@Ohne Kategorie"));
    QXmlStreamReader reader(reply);
    QList<Catalog> open;
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringRef element = reader.name();
            if (element == QLatin1String("Catalog")) {
                open.append(Catalog());
            } else if (!open.isEmpty()
                       && (element == QLatin1String("CatalogID") || element == QLatin1String("Name")
                           || element == QLatin1String("ParentID"))) {
                const QString key = element.toString();
                const QString text = reader.readElementText(QXmlStreamReader::SkipChildElements);
                Catalog &catalog = open.last();
                (key == QLatin1String("CatalogID") ? catalog.id : key == QLatin1String("Name") ? catalog.name
                                                                                               : catalog.parent) = text;
            }
        } else if (token == QXmlStreamReader::EndElement && reader.name() == QLatin1String("Catalog")
                   && !open.isEmpty()) {
            const Catalog catalog = open.takeLast();
            // A catalog without an id would stand for the interface itself.
            if (catalog.id.trimmed().isEmpty() || catalog.id.trimmed() == QLatin1String("0"))
                continue;
            // One whose parent is no number keeps its folder as it is; without a parent it is at the top.
            const FieldRead<qint64> parent = OutsideField::wholeText(catalog.parent);
            if (parent.state() == FieldState::OtherType) {
                qWarning().noquote() << "Afterbuy catalog" << catalog.id << "with a parent that can't be read, its folder stays";
                continue;
            }
            folders.store(catalog.id, QString::number(parent.ok() ? parent.value() : 0), catalog.name);
        }
    }
    // An answer that broke off keeps the catalogs read up to the break.
    return commitFolders(db, folders, started);
}
