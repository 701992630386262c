#include "shopimport/magento.h"

#include "adlist/foldernode.h"
#include "common/jsonparse.h"
#include "common/listingpage.h"
#include "common/mynetworkaccessmanager.h"
#include "common/numberrange.h"
#include "common/replybody.h"
#include "common/replyfailure.h"
#include "common/replytimeout.h"
#include "common/statics.h"
#include "shopimport/shopjson.h"
#include "storage/aditem.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <limits>

namespace {

// A value as the attribute texts take it: a text as it stands, a number in general notation.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 6);
    return QString();
}

// A stock quantity: a whole number, anything else 0.
int wholeNumber(const QJsonValue &value)
{
    int number = 0;
    return wholeNumberOf(value.toDouble(), number) ? number : 0;
}

} // namespace

Magento::Magento(const QString &url, const QString &token, int timeoutSeconds)
    : baseUrl(url)
    , token(token)
    , manager(new MyNetworkAccessManager)
    , m_timeoutMs(timeoutSeconds * 1000)
{
    if (!baseUrl.isEmpty() && baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
}

Magento::~Magento()
{
    delete manager;
}

QString Magento::encodedSku(const QString &sku)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(sku));
}

QString Magento::priceText(double value, bool withVat)
{
    return QString::number(withVat ? value * 1.19 : value, 'g', 6);
}

QString Magento::createRequest(const QString &path)
{
    QNetworkRequest request(QUrl(baseUrl + path, QUrl::TolerantMode));
    request.setRawHeader("Authorization", "Bearer " + token.toLocal8Bit());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Adverdo"));
    request.setRawHeader("Accept", "application/json");
    QNetworkReply *reply = manager->get(request);
    ReplyFailure::watch(reply);
    // A shop that never answers fails like a network error.
    ReplyTimeout::set(reply, m_timeoutMs);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const ReplyBody::Body body = ReplyBody::read(reply);
    if (!body.ok() || reply->error() != QNetworkReply::NoError) {
        lastError = body.ok() ? ReplyFailure::text(reply, body.bytes) : body.error;
        reply->deleteLater();
        return QString();
    }
    reply->deleteLater();
    return lenientUtf8(body.bytes);
}

QJsonObject Magento::GetJsonObjectFromString(const QString &text)
{
    lastError.clear();
    return Statics::GetJsonObjectFromString(text, lastError);
}

bool Magento::fetch(const QString &path, QJsonObject &object)
{
    const QString body = createRequest(path);
    if (!lastError.isEmpty() || body.isEmpty())
        return false;
    object = GetJsonObjectFromString(body);
    return lastError.isEmpty();
}

bool Magento::doAuth()
{
    lastError.clear();
    QJsonObject answer;
    if (!fetch(QStringLiteral("/rest/V1/store/storeConfigs"), answer))
        return false;
    if (!answer.contains(QStringLiteral("data"))) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
        return false;
    }
    const QJsonObject first = answer.value(QStringLiteral("data")).toArray().first().toObject();
    if (!first.contains(QStringLiteral("base_media_url"))) {
        lastError = tr("Der Standardbildpfad konnte nicht ermittelt werden");
        return false;
    }
    baseMediaUrl = first.value(QStringLiteral("base_media_url")).toString();
    return true;
}

bool Magento::GetCategories(QList<FolderNode *> *list)
{
    lastError.clear();
    QJsonObject top;
    if (!fetch(QStringLiteral("/rest/V1/categories"), top))
        return false;
    list->append(new FolderNode(top.value(QStringLiteral("id")).toInt(), top.value(QStringLiteral("parent_id")).toInt(),
                                top.value(QStringLiteral("name")).toString(), QString(), QString(), QString(),
                                QString(), QString(), QString(), QString(), QString(), nullptr));
    GetCategoriesChilds(top, list);
    return true;
}

void Magento::GetCategoriesChilds(const QJsonObject &category, QList<FolderNode *> *list)
{
    const int parent = category.value(QStringLiteral("id")).toInt();
    for (const QJsonValue &value : category.value(QStringLiteral("children_data")).toArray()) {
        const QJsonObject child = value.toObject();
        const int id = child.value(QStringLiteral("id")).toInt();
        const QJsonValue name = child.value(QStringLiteral("name"));
        list->append(new FolderNode(id, parent, name.isNull() ? QString::number(id) : name.toString(), QString(),
                                    QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                                    nullptr));
        GetCategoriesChilds(child, list);
    }
}

QString Magento::pictureUrl(const QString &file) const
{
    return !file.isEmpty() && !file.startsWith(QLatin1Char('/'))
        ? baseMediaUrl + QStringLiteral("/catalog/product/") + file
        : baseMediaUrl + QStringLiteral("/catalog/product") + file;
}

QString Magento::attributeText(const QString &code, QString value)
{
    QString label;
    const QString definition = attributeLabels.value(code);
    if (!definition.isEmpty()) {
        QString error;
        const QJsonObject object = Statics::GetJsonObjectFromString(definition, error);
        label = valueText(object.value(QStringLiteral("default_frontend_label")));
        for (const QJsonValue &option : object.value(QStringLiteral("options")).toArray()) {
            if (valueText(option.toObject().value(QStringLiteral("value"))) == value) {
                value = valueText(option.toObject().value(QStringLiteral("label")));
                break;
            }
        }
    }
    return label + QStringLiteral(": ") + value;
}

void Magento::readAttribute(AdItem &item, const QJsonObject &attribute, bool withVat)
{
    const QString code = attribute.value(QStringLiteral("attribute_code")).toString();
    const QJsonValue value = attribute.value(QStringLiteral("value"));
    if (code == QLatin1String("image")) {
        item.images << pictureUrl(value.toString());
    } else if (code == QLatin1String("description")) {
        item.desc = value.toString();
    } else if (code == QLatin1String("short_description")) {
        item.shortdesc = value.toString();
    } else if (code == QLatin1String("url_key")) {
        item.urlkey = value.toString();
    } else if (code == QLatin1String("special_price") && value.isDouble() && value.toDouble() > 0) {
        item.price = Statics::FixPrice(priceText(value.toDouble(), withVat), true, false).toInt();
    } else if (code == QLatin1String("category_ids")) {
        if (value.isArray()) {
            for (const QJsonValue &id : value.toArray())
                item.catids << ShopJson::idText(id).toInt();
        } else {
            item.catids << ShopJson::idText(value).toInt();
        }
    } else {
        if (!attributeLabels.contains(code)) {
            // Asked once per client; a definition that cannot be read does not fail the page.
            const QString error = lastError;
            attributeLabels.insert(code, createRequest(QStringLiteral("/rest/V1/products/attributes/")
                                                       + QString::fromLatin1(QUrl::toPercentEncoding(code))));
            lastError = error;
        }
        item.specifics.insert(code, attributeText(code, valueText(value)));
    }
}

bool Magento::GetArticles(QList<AdItem *> *list, bool &more, int page, int &total, int &count,
                          const QString &changedSince, const QString &fixText)
{
    more = false;
    lastError.clear();
    const auto encoded = [](const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QString path = QStringLiteral("/rest/V1/products?searchCriteria[pageSize]=50&searchCriteria[currentPage]=")
        + QString::number(page)
        + QStringLiteral("&searchCriteria[filter_groups][0][filters][0][field]=updated_at"
                         "&searchCriteria[filter_groups][0][filters][0][value]=")
        + encoded(changedSince) + QStringLiteral("&searchCriteria[filter_groups][0][filters][0][condition_type]=gteq");
    if (fixText.contains(QLatin1String("SKUBEGIN[")))
        path += QStringLiteral("&searchCriteria[filter_groups][1][filters][0][field]=sku"
                               "&searchCriteria[filter_groups][1][filters][0][value]=")
            + encoded(Statics::getstr(fixText, QStringLiteral("SKUBEGIN["), QStringLiteral("]")))
            + QStringLiteral("%25&searchCriteria[filter_groups][1][filters][0][condition_type]=like");
    QJsonObject answer;
    if (!fetch(path, answer))
        return false;
    // An answer without the products is no page of them, however it ends.
    static const ListingShape listing{{}, QStringLiteral("items"), {QStringLiteral("total_count")}, {}};
    const ListingRead read = ListingRead::parse(answer, listing);
    if (!read.ok()) {
        lastError = read.cause();
        return false;
    }
    const bool withVat = !fixText.contains(QLatin1String("NOVAT[]"));
    for (const QJsonValue &value : read.page().entries()) {
        const QJsonObject product = value.toObject();
        ++count;
        auto *item = new AdItem;
        item->quantity = product.value(QStringLiteral("status")).toDouble() == 1 ? 1 : 0;
        item->id = QString::number(truncatedOr(product.value(QStringLiteral("id")).toDouble(), 0));
        item->sku = product.value(QStringLiteral("sku")).toString();
        item->title = product.value(QStringLiteral("name")).toString();
        item->price = Statics::FixPrice(priceText(product.value(QStringLiteral("price")).toDouble(), withVat), true,
                                        false)
                          .toInt();
        for (const QJsonValue &attribute : product.value(QStringLiteral("custom_attributes")).toArray())
            readAttribute(*item, attribute.toObject(), withVat);
        list->append(item);
    }
    const qint64 stated = read.page().statedTotal();
    if (stated >= 0) {
        total = int(qMin<qint64>(stated, std::numeric_limits<int>::max()));
        more = count < stated;
    }
    return true;
}

bool Magento::GetArticleDetails(AdItem *item)
{
    lastError.clear();
    QJsonObject answer;
    if (!fetch(QStringLiteral("/rest/V1/products/") + encodedSku(item->sku), answer))
        return false;
    const QJsonObject extension = answer.value(QStringLiteral("extension_attributes")).toObject();
    if (extension.contains(QStringLiteral("stock_item"))) {
        const QJsonObject stock = extension.value(QStringLiteral("stock_item")).toObject();
        item->quantity = stock.value(QStringLiteral("is_in_stock")).toBool() ? wholeNumber(stock.value("qty")) : 0;
    }
    for (const QJsonValue &entry : answer.value(QStringLiteral("media_gallery_entries")).toArray()) {
        const QString url = pictureUrl(entry.toObject().value(QStringLiteral("file")).toString());
        if (!item->images.contains(url))
            item->images << url;
    }
    for (const QJsonValue &value : answer.value(QStringLiteral("custom_attributes")).toArray()) {
        const QJsonObject attribute = value.toObject();
        const QString code = attribute.value(QStringLiteral("attribute_code")).toString();
        if (item->specifics.contains(code))
            continue;
        // No definition is asked for here; one not known yet stays unknown for this client.
        if (!attributeLabels.contains(code))
            attributeLabels.insert(code, QString());
        item->specifics.insert(code, attributeText(code, attribute.value(QStringLiteral("value")).toString()));
    }
    return true;
}

bool Magento::GetStock(const QString &sku, int &quantity)
{
    lastError.clear();
    QJsonObject answer;
    if (!fetch(QStringLiteral("/rest/V1/stockItems/") + encodedSku(sku), answer)
        || !answer.contains(QStringLiteral("is_in_stock")))
        return false;
    quantity = answer.value(QStringLiteral("is_in_stock")).toBool() ? wholeNumber(answer.value(QStringLiteral("qty")))
                                                                     : 0;
    // A product without stock keeping counts as available.
    if (answer.value(QStringLiteral("manage_stock")).toBool() != true)
        quantity = 1;
    return true;
}
