#pragma once

#include "shopimport/shopjson.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <vector>

class AdItem;
class FolderNode;
class QNetworkAccessManager;

// The client of a Magento 2 shop's REST interface, made for one task from the shop's
// address and an integration access token. Every request is a GET with the token as
// bearer token, waits in a local event loop of the calling thread and ends after its
// time-out like a network error. Failures leave their reason in lastError.
class Magento
{
    Q_DECLARE_TR_FUNCTIONS(Magento)

public:
    static constexpr int kDefaultTimeoutSeconds = 60;

    Magento(const QString &url, const QString &token, int timeoutSeconds = kDefaultTimeoutSeconds);
    ~Magento();
    Magento(const Magento &) = delete;
    Magento &operator=(const Magento &) = delete;

    // One GET of the path below the shop address; the body, or empty text with lastError set.
    QString createRequest(const QString &path);
    // The object of a reply; an array comes back under the key "data".
    QJsonObject GetJsonObjectFromString(const QString &text);

    // The login test: reads the store configurations and keeps the media base address.
    bool doAuth();
    // The category tree as a flat list, every parent before its children; the caller owns the nodes.
    bool GetCategories(QList<FolderNode *> *list);
    void GetCategoriesChilds(const QJsonObject &category, QList<FolderNode *> *list);
    // One product of a page: its record, and which of its fields could not be read (the record
    // holds nothing for those).
    struct Product
    {
        std::unique_ptr<AdItem> item;
        ShopJson::UnreadFields unread;
    };
    // One page of the products changed since the date. `more` tells whether more products wait,
    // `count` runs on over the pages; a product without a readable id is counted in `withoutId`
    // and not delivered.
    bool GetArticles(std::vector<Product> *list, bool &more, int page, int &total, int &count,
                     const QString &changedSince, const QString &fixText, int *withoutId = nullptr);
    // Stock, gallery pictures and further attributes of one product, by its SKU; a stock that
    // can't be read leaves the record's quantity and is noted in `unread`.
    bool GetArticleDetails(AdItem *item, ShopJson::UnreadFields *unread = nullptr);
    // The stock of one product; true when the shop names its stock state.
    bool GetStock(const QString &sku, int &quantity);

    // A SKU as one path segment, every character but the unreserved ones percent-encoded.
    static QString encodedSku(const QString &sku);
    // The price text a shop price is rounded from: with 19 % tax unless the rules say NOVAT[].
    static QString priceText(double value, bool withVat);

    QString lastError;
    QMap<QString, QString> attributeLabels; // attribute code -> its definition as the shop sent it
    QString baseMediaUrl;
    QString baseUrl;
    QString token;

private:
    // The request and the common failure rules: a failed request, an empty body, unreadable JSON.
    bool fetch(const QString &path, QJsonObject &object);
    QString pictureUrl(const QString &file) const;
    // The attribute's label from its definition, ": " and the value (an option's label for its value).
    QString attributeText(const QString &code, QString value);
    void readAttribute(Product &product, const QJsonObject &attribute, bool withVat);

    QNetworkAccessManager *manager;
    int m_timeoutMs;
};
