// The shop bridge: the bridge script on the user's shop, or a connector of the
// relay service for the shop systems the tag in the shop address names, and the
// bridge's category import.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSet>
#include <QUrlQuery>

namespace {

// In the order they are looked for in the shop address: the category list and the article
// pages each have their own order and time-outs.
const Shopware::BridgeConnector kCategoryConnectors[] = {
    {"[GAMBIO]", "/api_gambio.php", 180},    {"[SHOPWARE6]", "/api_shopware_6.php", 180},
    {"[EUROSTOCKS]", "/api_eurostocks.php", 180}, {"[PRESTASHOP]", "/api_prestashop.php", 30},
    {"[SHOPIFY]", "/api_shopify.php", 30},   {"[TRICOMA]", "/api_tricoma.php", 30},
};
const Shopware::BridgeConnector kArticleConnectors[] = {
    {"[GAMBIO]", "/api_gambio.php", 110},    {"[EUROSTOCKS]", "/api_eurostocks.php", 110},
    {"[SHOPWARE6]", "/api_shopware_6.php", 110}, {"[PRESTASHOP]", "/api_prestashop.php", 30},
    {"[SHOPIFY]", "/api_shopify.php", 30},   {"[TRICOMA]", "/api_tricoma.php", 30},
};

constexpr int kCategoryScriptTimeoutSeconds = 90;
constexpr int kArticleScriptTimeoutSeconds = 180;

bool isArticles(const QString &modul)
{
    return modul == QLatin1String("articles");
}

} // namespace

const Shopware::BridgeConnector *Shopware::bridgeConnector(const QString &shopUrl, const QString &modul)
{
    const QString tagged = shopUrl.toUpper();
    for (const BridgeConnector &connector : isArticles(modul) ? kArticleConnectors : kCategoryConnectors) {
        if (tagged.contains(QLatin1String(connector.tag)))
            return &connector;
    }
    return nullptr;
}

QString Shopware::bridgeRequest(const QString &modul, const QString &page, const QString &cursor)
{
    SentRequest sent = sendBridgeRequest(modul, page, cursor);
    return shopAnswer(sent);
}

Shopware::SentRequest Shopware::sendBridgeRequest(const QString &modul, const QString &page, const QString &cursor)
{
    if (const BridgeConnector *connector = bridgeConnector(shopUrl, modul)) {
        const bool shopify = QLatin1String(connector->tag) == QLatin1String("[SHOPIFY]");
        QList<QPair<QString, QString>> form{{QStringLiteral("modul"), modul}};
        if (!page.isEmpty())
            form << qMakePair(QStringLiteral("page"), shopify ? cursor : page);
        form << qMakePair(QStringLiteral("username"), apiUser) << qMakePair(QStringLiteral("password"), apiSecret)
             << qMakePair(QStringLiteral("url"), shopUrl.left(shopUrl.indexOf(QLatin1Char('['))));
        if (shopify && fixText.contains(QLatin1String("COLLECTIONID[")))
            form << qMakePair(QStringLiteral("collection_id"),
                              Statics::getstr(fixText, QStringLiteral("COLLECTIONID["), QStringLiteral("]")));
        return sendShopRequest(QCoreApplication::instance()->property("avapiurl").toString() + QLatin1String(connector->path),
                               QString::fromLatin1(BlockingHttp::formBody(form)),
                               {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}},
                               connector->timeoutSeconds);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("modul"), modul);
    if (!page.isEmpty())
        query.addQueryItem(QStringLiteral("page"), QString::fromLatin1(QUrl::toPercentEncoding(page)));
    // The bridge script gets the password only in the authorisation header.
    const QByteArray credentials = (apiUser + QLatin1Char(':') + apiSecret).toLocal8Bit().toBase64();
    return sendShopRequest(shopUrl + QStringLiteral("/adverdo_api.php?") + query.query(QUrl::FullyEncoded), QString(),
                           {{QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(credentials)}},
                           isArticles(modul) ? kArticleScriptTimeoutSeconds : kCategoryScriptTimeoutSeconds);
}

bool Shopware::GetCategoriesFromIndividual(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::bridge());
    if (!openInterfaceFolders(db, folders))
        return false;
    const QString reply = bridgeRequest(QStringLiteral("categories"));
    QString parseError;
    const FieldRead<QJsonArray> list = OutsideField::array(parseJson(reply, parseError));
    if (!list.ok()) {
        // Nothing is removed on an answer that is no list: the folders stay as they were.
        lastError = unusableReply(reply);
        qWarning().noquote() << "Bridge categories unusable:" << parseError;
        return false;
    }
    QString reset;
    if (!readRunOption(db, QStringLiteral("catreset"), reset))
        return false;
    const bool started = db.beginWork();
    if (reset == QLatin1String("1"))
        folders.removeCategories();
    QSet<QString> seen{folders.rootExternalId()};
    // A category without a readable id may be any folder: none is taken for vanished then.
    bool allIds = true;
    for (const QJsonValue &element : list.value()) {
        const FieldRead<QString> id = ShopJson::id(ShopJson::member(element, QStringLiteral("id")));
        if (!id.ok()) {
            allIds = false;
            continue;
        }
        // A category "0" would stand for the interface itself.
        if (id.value() == QLatin1String("0"))
            continue;
        seen.insert(folders.externalId(id.value()));
        // One whose parent or name can't be read keeps its folder as it is; without a parent (or
        // with an empty one) it hangs at the top.
        FieldRead<QString> parent = ShopJson::optionalText(ShopJson::member(element, QStringLiteral("parent")));
        if (parent.ok() && parent.value().trimmed().isEmpty())
            parent = FieldRead<QString>::read(QStringLiteral("0"));
        else if (parent.ok())
            parent = FieldRead<QString>::read(parent.value().trimmed());
        const FieldRead<QString> name = OutsideField::text(ShopJson::member(element, QStringLiteral("name")));
        if (!parent.ok() || !name.ok()) {
            qWarning().noquote() << "Bridge category" << id.value() << "not read whole, its folder stays";
            continue;
        }
        folders.store(id.value(), parent.value(), Statics::FixHtml(name.value()));
    }
    if (allIds)
        folders.removeVanished(seen);
    else
        qWarning().noquote() << "Bridge categories without a readable id: no folder is taken for vanished";
    return commitFolders(db, folders, started);
}
