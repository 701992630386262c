#include "shopimport/magento.h"

#include "adlist/foldernode.h"
#include "common/jsonparse.h"
#include "common/listingpage.h"
#include "common/mynetworkaccessmanager.h"
#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/replybody.h"
#include "common/replyfailure.h"
#include "common/replytimeout.h"
#include "common/statics.h"
#include "shopimport/shopjson.h"
#include "storage/aditem.h"

#include <QDebug>
#include <QEventLoop>
#include <QLocale>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// A value as the attribute texts take it: a text as it stands, a number in general notation;
// anything else shows nothing.
QString valueText(const QJsonValue &value)
{
    if (value.isString())
        return OutsideField::text(value).value();
    const FieldRead<double> number = OutsideField::decimal(value);
    return number.ok() ? QString::number(number.value(), 'g', 6) : QString();
}

// The stock a stock item names: its "qty" where "is_in_stock" is true, else 0; unread where
// either can't be read.
FieldRead<int> stockOf(const QJsonObject &stock)
{
    const FieldRead<bool> inStock = OutsideField::flag(stock, QStringLiteral("is_in_stock"));
    if (!inStock.ok())
        return FieldRead<int>::otherType();
    if (!inStock.value())
        return FieldRead<int>::read(0);
    const FieldRead<int> quantity = ShopJson::count(stock.value(QStringLiteral("qty")));
    return quantity.ok() ? quantity : FieldRead<int>::otherType();
}

// The whole units of a shop price, with tax where `withVat`.
FieldRead<int> wholePrice(double value, bool withVat)
{
    return Statics::WholePrice(QLocale::c().toDouble(Magento::priceText(value, withVat)), true, false);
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
    // Six significant digits, never in exponent notation: a million stays a million.
    const double price = withVat ? value * 1.19 : value;
    const double magnitude = std::abs(price);
    const int digits = magnitude >= 1 ? int(std::floor(std::log10(magnitude))) + 1 : 1;
    QString text = QString::number(price, 'f', qBound(0, 6 - digits, 6));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text;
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
    const FieldRead<QJsonArray> configs = OutsideField::array(answer, QStringLiteral("data"));
    if (!configs.ok()) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
        return false;
    }
    const FieldRead<QJsonObject> first = configs.value().isEmpty() ? FieldRead<QJsonObject>::absent()
                                                                   : OutsideField::object(configs.value().first());
    const FieldRead<QString> mediaUrl = first.ok() ? OutsideField::text(first.value(), QStringLiteral("base_media_url"))
                                                   : FieldRead<QString>::absent();
    if (!mediaUrl.ok()) {
        lastError = tr("Der Standardbildpfad konnte nicht ermittelt werden");
        return false;
    }
    baseMediaUrl = mediaUrl.value();
    return true;
}

bool Magento::GetCategories(QList<FolderNode *> *list)
{
    lastError.clear();
    QJsonObject top;
    if (!fetch(QStringLiteral("/rest/V1/categories"), top))
        return false;
    // Without the top category's id there is no tree to hang the others in.
    const FieldRead<qint64> id = OutsideField::whole(top, QStringLiteral("id"));
    const QJsonValue parentValue = top.value(QStringLiteral("parent_id"));
    const FieldRead<qint64> parent = parentValue.isUndefined() || parentValue.isNull() ? FieldRead<qint64>::read(0)
                                                                                     : OutsideField::whole(parentValue);
    const FieldRead<QString> name = OutsideField::text(top, QStringLiteral("name"));
    int topId = 0;
    int topParent = 0;
    if (!id.ok() || !parent.ok() || !wholeNumberOf(double(id.value()), topId)
        || !wholeNumberOf(double(parent.value()), topParent) || !name.ok()) {
        lastError = tr("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
        return false;
    }
    list->append(new FolderNode(topId, topParent, name.value(), QString(), QString(), QString(), QString(), QString(),
                                QString(), QString(), QString(), nullptr));
    GetCategoriesChilds(top, list);
    return true;
}

void Magento::GetCategoriesChilds(const QJsonObject &category, QList<FolderNode *> *list)
{
    // A category whose id can't be read is left out with the categories below it: they would hang
    // nowhere. One whose name can't be read keeps its folder as it is; a name that is null shows
    // the id.
    int parent = 0;
    const FieldRead<qint64> parentId = OutsideField::whole(category, QStringLiteral("id"));
    const FieldRead<QJsonArray> children = OutsideField::array(category, QStringLiteral("children_data"));
    if (!parentId.ok() || !wholeNumberOf(double(parentId.value()), parent) || !children.ok())
        return;
    for (const QJsonValue &value : children.value()) {
        const FieldRead<QJsonObject> child = OutsideField::object(value);
        const FieldRead<qint64> childId =
            child.ok() ? OutsideField::whole(child.value(), QStringLiteral("id")) : FieldRead<qint64>::otherType();
        int id = 0;
        if (!childId.ok() || !wholeNumberOf(double(childId.value()), id))
            continue;
        const QJsonValue nameValue = child.value().value(QStringLiteral("name"));
        const FieldRead<QString> name =
            nameValue.isNull() ? FieldRead<QString>::read(QString::number(id)) : OutsideField::text(nameValue);
        if (name.ok())
            list->append(new FolderNode(id, parent, name.value(), QString(), QString(), QString(), QString(),
                                        QString(), QString(), QString(), QString(), nullptr));
        GetCategoriesChilds(child.value(), list);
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
        const FieldRead<QJsonArray> options = OutsideField::array(object, QStringLiteral("options"));
        for (const QJsonValue &entry : options.ok() ? options.value() : QJsonArray()) {
            const FieldRead<QJsonObject> option = OutsideField::object(entry);
            if (option.ok() && valueText(option.value().value(QStringLiteral("value"))) == value) {
                value = valueText(option.value().value(QStringLiteral("label")));
                break;
            }
        }
    }
    return label + QStringLiteral(": ") + value;
}

void Magento::readAttribute(Product &product, const QJsonObject &attribute, bool withVat)
{
    AdItem &item = *product.item;
    const FieldRead<QString> codeRead = OutsideField::text(attribute, QStringLiteral("attribute_code"));
    if (!codeRead.ok())
        return;
    const QString &code = codeRead.value();
    const QJsonValue value = attribute.value(QStringLiteral("value"));
    // A text attribute whose value can't be read leaves what the record holds.
    const auto text = [&value, &product](QString &target, const QString &field) {
        product.unread.take(ShopJson::optionalText(value), field, target);
    };
    if (code == QLatin1String("image")) {
        const FieldRead<QString> file = OutsideField::text(value);
        if (file.ok())
            item.images << pictureUrl(file.value());
    } else if (code == QLatin1String("description")) {
        text(item.desc, ShopJson::descriptionField());
    } else if (code == QLatin1String("short_description")) {
        text(item.shortdesc, ShopJson::descriptionField());
    } else if (code == QLatin1String("url_key")) {
        text(item.urlkey, QStringLiteral("Link"));
    } else if (code == QLatin1String("special_price") && value.isDouble() && OutsideField::decimal(value).ok()
               && OutsideField::decimal(value).value() > 0) {
        // A special price sent as a text is an attribute like any other.
        product.unread.take(wholePrice(OutsideField::decimal(value).value(), withVat), ShopJson::priceField(), item.price);
    } else if (code == QLatin1String("category_ids")) {
        const FieldRead<QJsonArray> ids = OutsideField::array(value);
        const QJsonArray listed = ids.ok() ? ids.value() : QJsonArray{value};
        for (const QJsonValue &id : listed) {
            const FieldRead<qint64> category = OutsideField::whole(id);
            int number = 0;
            if (!category.ok() || !wholeNumberOf(double(category.value()), number)) {
                product.unread.note(ShopJson::categoriesField());
                item.catids.clear();
                break;
            }
            item.catids << number;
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

bool Magento::GetArticles(std::vector<Product> *list, bool &more, int page, int &total, int &count,
                          const QString &changedSince, const QString &fixText, int *withoutId)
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
        ++count;
        // A product without a readable id is neither imported nor matched with an ad.
        const FieldRead<QJsonObject> object = OutsideField::object(value);
        const FieldRead<qint64> id =
            object.ok() ? OutsideField::whole(object.value(), QStringLiteral("id")) : FieldRead<qint64>::otherType();
        if (!id.ok()) {
            qWarning().noquote() << "Magento product without a readable id left out";
            if (withoutId)
                ++*withoutId;
            continue;
        }
        const QJsonObject &json = object.value();
        Product product;
        product.item = std::make_unique<AdItem>();
        AdItem &item = *product.item;
        ShopJson::UnreadFields &unread = product.unread;
        item.id = QString::number(id.value());
        // Enabled (status 1): one is offered; the details or the stock query give the stock.
        const FieldRead<qint64> status = OutsideField::whole(json, QStringLiteral("status"));
        if (status.ok())
            item.quantity = status.value() == 1 ? 1 : 0;
        else
            unread.note(ShopJson::stockField());
        unread.take(ShopJson::optionalText(json.value(QStringLiteral("sku"))), QStringLiteral("Artikelnummer"), item.sku);
        unread.take(ShopJson::title(json.value(QStringLiteral("name"))), ShopJson::titleField(), item.title);
        const FieldRead<double> price = OutsideField::decimal(json, QStringLiteral("price"));
        unread.take(price.ok() ? wholePrice(price.value(), withVat) : Statics::WholePrice(price, true, false),
                    ShopJson::priceField(), item.price);
        const FieldRead<QJsonArray> attributes = ShopJson::optionalArray(json.value(QStringLiteral("custom_attributes")));
        for (const QJsonValue &attribute : attributes.ok() ? attributes.value() : QJsonArray()) {
            const FieldRead<QJsonObject> attributeObject = OutsideField::object(attribute);
            if (attributeObject.ok())
                readAttribute(product, attributeObject.value(), withVat);
        }
        list->push_back(std::move(product));
    }
    const qint64 stated = read.page().statedTotal();
    if (stated >= 0) {
        total = int(qMin<qint64>(stated, std::numeric_limits<int>::max()));
        more = count < stated;
    }
    return true;
}

bool Magento::GetArticleDetails(AdItem *item, ShopJson::UnreadFields *unread)
{
    lastError.clear();
    QJsonObject answer;
    if (!fetch(QStringLiteral("/rest/V1/products/") + encodedSku(item->sku), answer))
        return false;
    const FieldRead<QJsonValue> stockItem =
        OutsideField::at(answer, {QStringLiteral("extension_attributes"), QStringLiteral("stock_item")});
    if (stockItem.state() != FieldState::Absent) {
        const FieldRead<QJsonObject> stock = OutsideField::object(stockItem);
        const FieldRead<int> quantity = stock.ok() ? stockOf(stock.value()) : FieldRead<int>::otherType();
        if (!quantity.assignTo(item->quantity) && unread)
            unread->note(ShopJson::stockField());
    }
    // A picture or an attribute that can't be read is left out.
    const FieldRead<QJsonArray> gallery = OutsideField::array(answer, QStringLiteral("media_gallery_entries"));
    for (const QJsonValue &entry : gallery.ok() ? gallery.value() : QJsonArray()) {
        const FieldRead<QJsonObject> picture = OutsideField::object(entry);
        const FieldRead<QString> file =
            picture.ok() ? OutsideField::text(picture.value(), QStringLiteral("file")) : FieldRead<QString>::otherType();
        if (!file.ok())
            continue;
        const QString url = pictureUrl(file.value());
        if (!item->images.contains(url))
            item->images << url;
    }
    const FieldRead<QJsonArray> attributes = OutsideField::array(answer, QStringLiteral("custom_attributes"));
    for (const QJsonValue &value : attributes.ok() ? attributes.value() : QJsonArray()) {
        const FieldRead<QJsonObject> attribute = OutsideField::object(value);
        const FieldRead<QString> code =
            attribute.ok() ? OutsideField::text(attribute.value(), QStringLiteral("attribute_code")) : FieldRead<QString>::otherType();
        if (!code.ok() || item->specifics.contains(code.value()))
            continue;
        // No definition is asked for here; one not known yet stays unknown for this client.
        if (!attributeLabels.contains(code.value()))
            attributeLabels.insert(code.value(), QString());
        const FieldRead<QString> text = ShopJson::optionalText(attribute.value().value(QStringLiteral("value")));
        if (text.ok())
            item->specifics.insert(code.value(), attributeText(code.value(), text.value()));
    }
    return true;
}

bool Magento::GetStock(const QString &sku, int &quantity)
{
    lastError.clear();
    QJsonObject answer;
    if (!fetch(QStringLiteral("/rest/V1/stockItems/") + encodedSku(sku), answer))
        return false;
    // A stock state that can't be read tells nothing: the quantity stays.
    const FieldRead<bool> managed = ShopJson::optionalFlag(answer.value(QStringLiteral("manage_stock")));
    if (!managed.ok() || !OutsideField::flag(answer, QStringLiteral("is_in_stock")).ok())
        return false;
    // A product without stock keeping counts as available.
    if (!managed.value()) {
        quantity = 1;
        return true;
    }
    const FieldRead<int> stock = stockOf(answer);
    return stock.assignTo(quantity);
}
