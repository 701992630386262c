// Every shop reader and the eBay source sync against its stand-in, with one field of an article
// missing, of another type, or readable: a field that could not be read is never written over
// the seller's ad, an article without a readable id is neither imported nor matched, and the
// seller is told.
#include "adactionstestkit.h"
#include "ebay/ebay.h"
#include "ebaytestkit.h"
#include "jtlfixture.h"
#include "shoptestkit.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

enum class Case { Absent, OtherType, Readable };

// The article as the ad holds it before the run.
const QString kTitle = QStringLiteral("Alt");
const int kPrice = 20;
const int kQuantity = 3;

QJsonObject with(QJsonObject object, const QString &key, Case state, const QJsonValue &other, const QJsonValue &readable)
{
    if (state == Case::Absent)
        object.remove(key);
    else
        object.insert(key, state == Case::OtherType ? other : readable);
    return object;
}

QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// An XML element, or none.
QString element(const QString &name, Case state, const QString &other, const QString &readable)
{
    if (state == Case::Absent)
        return QString();
    return QLatin1Char('<') + name + QLatin1Char('>') + (state == Case::OtherType ? other : readable) + QStringLiteral("</")
        + name + QLatin1Char('>');
}

} // namespace

Q_DECLARE_METATYPE(Case)

class TestShopFields : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void unreadFieldIsNotWritten_data();
    void unreadFieldIsNotWritten();

private:
    // Each reader: prepares its interface (and the known ad where the field is one of a known
    // article), serves the article with the field as the row says, runs the import and gives
    // what the ad's column holds then; null where no ad of the article exists.
    QString wooCommerce(const QString &field, Case state);
    QString bridge(const QString &field, Case state);
    QString shopware(const QString &field, Case state);
    QString magento(const QString &field, Case state);
    QString plenty(const QString &field, Case state);
    QString afterbuy(const QString &field, Case state);
    QString jtl(const QString &field, Case state);
    QString ebay(const QString &field, Case state);

    int addAd(const QString &externalId, int folder, const QVariantMap &extra = {});
    QString column(const QString &externalId, const QString &field) const;
    static QString columnOf(const QString &field);

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
    std::unique_ptr<ShopSignalLog> m_log;
    FakeClients *m_clients = nullptr;
    QTemporaryDir m_odbc;
    QString m_noOdbc; // why the JTL rows can't run, empty where they can
    QStringList m_ebayErrors;
};

void TestShopFields::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
    QVERIFY(m_odbc.isValid());
    if (!JtlFixture::registerDriver(m_odbc.path(), &m_noOdbc) && qEnvironmentVariable("CI") == QLatin1String("true"))
        QFAIL(qPrintable(QStringLiteral("ODBC test driver missing under CI: ") + m_noOdbc));
}

void TestShopFields::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = makeShopWorker(m_clients);
    m_log = std::make_unique<ShopSignalLog>(*m_worker);
    Shopware::setWaitFunction([](Shopware::Wait, int, bool &, bool &) {});
    m_ebayErrors.clear();
}

void TestShopFields::cleanup()
{
    m_log.reset();
    m_worker.reset();
    m_env.reset();
}

QString TestShopFields::columnOf(const QString &field)
{
    return field == QLatin1String("stock") ? QStringLiteral("quantity") : field;
}

int TestShopFields::addAd(const QString &externalId, int folder, const QVariantMap &extra)
{
    QMap<QString, QVariant> row{{"title", kTitle}, {"price", kPrice}, {"quantity", kQuantity},
                                {"externalid", externalId}, {"folder", folder},
                                {"external_change", "2001-01-01 00:00:00"}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    return m_env->db->insertSqlClean(row, QStringLiteral("items"));
}

QString TestShopFields::column(const QString &externalId, const QString &field) const
{
    if (m_env->adValue(externalId, QStringLiteral("id")).isEmpty())
        return QString();
    return m_env->adValue(externalId, field == QLatin1String("id") ? QStringLiteral("id") : columnOf(field));
}

void TestShopFields::unreadFieldIsNotWritten_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("field");
    QTest::addColumn<Case>("state");
    // What the ad's column holds after the run; null: the article has no ad. Fields of a known
    // article start as "Alt", 20 and 3; an id is that of a new article.
    QTest::addColumn<QString>("expected");
    // The start of what the seller is told of an unread field, as the activity entry says it.
    QTest::addColumn<QString>("told");

    const QString kept = QStringLiteral("wurde nicht vollständig gelesen");
    const QString notImported = QStringLiteral("wurde nicht eingelesen");
    const QString withoutId = QStringLiteral("ohne lesbare Kennung wurde nicht eingelesen");
    const auto rows = [&](const char *reader, const char *field, const QString &unread, const QString &readable,
                          const QString &told, bool otherType = true) {
        QTest::addRow("%s %s absent", reader, field) << reader << field << Case::Absent << unread << told;
        if (otherType)
            QTest::addRow("%s %s of another type", reader, field) << reader << field << Case::OtherType << unread << told;
        QTest::addRow("%s %s readable", reader, field) << reader << field << Case::Readable << readable << QString();
    };
    const QString price = QString::number(kPrice);
    const QString quantity = QString::number(kQuantity);

    rows("woocommerce", "id", QString(), "new", withoutId);
    rows("woocommerce", "title", kTitle, "Neu", kept);
    rows("woocommerce", "price", price, "25", kept);
    rows("woocommerce", "stock", quantity, "5", kept);

    rows("bridge", "id", QString(), "new", withoutId);
    rows("bridge", "title", kTitle, "Neu", kept);
    rows("bridge", "price", price, "25", kept);
    rows("bridge", "stock", quantity, "5", kept);

    rows("shopware", "id", QString(), "new", withoutId);
    rows("shopware", "title", kTitle, "Neu", kept);
    rows("shopware", "price", price, "30", kept);
    rows("shopware", "stock", quantity, "5", kept);

    rows("magento", "id", QString(), "new", withoutId);
    rows("magento", "title", QString(), "Neu", notImported);
    rows("magento", "price", price, "30", kept);
    rows("magento", "stock", quantity, "5", kept);

    rows("plentymarkets", "id", QString(), "new", withoutId);
    rows("plentymarkets", "title", kTitle, "Neu", kept);
    // plentymarkets cuts the cents unless told to round up.
    rows("plentymarkets", "price", price, "24", kept);
    rows("plentymarkets", "stock", quantity, "5", kept);

    // XML and database columns hold texts: a title can't be of another type there.
    rows("afterbuy", "id", QString(), "new", withoutId, false);
    rows("afterbuy", "title", QString(), "Neu", notImported, false);
    rows("afterbuy", "price", price, "25", kept);
    rows("afterbuy", "stock", quantity, "5", kept);

    rows("jtl", "title", kTitle, "Neu", kept, false);
    rows("jtl", "price", price, "25", kept);
    rows("jtl", "stock", quantity, "5", kept);

    rows("ebay", "id", QString(), "new", QStringLiteral("Anzeigen ohne lesbare Nummer"), false);
    rows("ebay", "title", QString(), "Neu", QStringLiteral("Anzeige 42: Titel nicht lesbar"), false);
    rows("ebay", "price", QString(), "25", QStringLiteral("Anzeige 42: Preis nicht lesbar"));
    rows("ebay", "stock", quantity, "5", QStringLiteral("Anzeige 42: Menge nicht lesbar"));
}

void TestShopFields::unreadFieldIsNotWritten()
{
    QFETCH(QString, reader);
    QFETCH(QString, field);
    QFETCH(Case, state);
    QFETCH(QString, expected);
    QFETCH(QString, told);
    if (reader == QLatin1String("jtl") && !m_noOdbc.isEmpty())
        QSKIP(qPrintable(QStringLiteral("ODBC test driver missing: run the tests through scripts/test.sh (") + m_noOdbc
                         + QLatin1Char(')')));
    const QMap<QString, std::function<QString(const QString &, Case)>> readers{
        {"woocommerce", [this](const QString &f, Case c) { return wooCommerce(f, c); }},
        {"bridge", [this](const QString &f, Case c) { return bridge(f, c); }},
        {"shopware", [this](const QString &f, Case c) { return shopware(f, c); }},
        {"magento", [this](const QString &f, Case c) { return magento(f, c); }},
        {"plentymarkets", [this](const QString &f, Case c) { return plenty(f, c); }},
        {"afterbuy", [this](const QString &f, Case c) { return afterbuy(f, c); }},
        {"jtl", [this](const QString &f, Case c) { return jtl(f, c); }},
        {"ebay", [this](const QString &f, Case c) { return ebay(f, c); }}};
    const QString stored = readers.value(reader)(field, state);
    if (expected == QLatin1String("new"))
        QVERIFY2(!stored.isEmpty(), "the readable id makes an ad");
    else
        QCOMPARE(stored, expected);

    QStringList entries;
    for (const NewsItem &item : qAsConst(m_log->news)) {
        if (item.infotype == QLatin1String("xfail"))
            entries << item.textinfo;
    }
    entries << m_ebayErrors;
    if (told.isEmpty()) {
        QVERIFY2(entries.isEmpty(), qPrintable(entries.join('|')));
    } else {
        QCOMPARE(entries.size(), 1);
        QVERIFY2(entries.first().contains(told), qPrintable(entries.first()));
    }
}

// ---- WooCommerce: a known product rewritten, as its stamp changed ----

QString TestShopFields::wooCommerce(const QString &field, Case state)
{
    m_env->load(*m_worker, m_env->addInterface("woocommerce", "Laden", "uidw",
                                               {{"extapis_field1", m_env->server.url("/shop")},
                                                {"extapis_field2", "ck"},
                                                {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("cs")},
                                                {"extapis_field4", "v3"},
                                                {"extapis_overwrite_all", 1}}));
    const int folder = m_env->addFolder("Räder", "uidw_12", m_env->addFolder("Laden", "uidw_0", -33, "woocommerce"),
                                        "woocommerceFolder");
    QJsonObject product{{"id", 1},
                        {"name", "Neu"},
                        {"status", "publish"},
                        {"price", "19.00"},
                        {"manage_stock", true},
                        {"stock_quantity", kQuantity},
                        {"date_modified", "2024-06-01T08:00:00"},
                        {"categories", QJsonArray{QJsonObject{{"id", 12}}}}};
    QJsonArray page;
    if (field == QLatin1String("id")) {
        // Beside a product that names its id.
        page << product;
        product = with(product, "id", state, true, 7);
    } else {
        addAd("uidw_1", folder);
        if (field == QLatin1String("title"))
            product = with(product, "name", state, QJsonObject{{"de", "Neu"}}, "Neu");
        else if (field == QLatin1String("price"))
            product = with(product, "price", state, "neunzehn", "24.50");
        else
            product = with(product, "stock_quantity", state, "fünf", 5);
    }
    page << product;
    m_env->server.enqueue("GET", "/shop/wp-json/wc/v3/products", StandInReply::json(json(page)));
    m_env->server.enqueue("GET", "/shop/wp-json/wc/v3/products", StandInReply::json("[]"));
    m_worker->overwriteAll = 1;
    if (!m_worker->GetArticlesFromWooCommerce(*m_env->db))
        return QStringLiteral("failed: ") + m_worker->lastError;
    return column(field == QLatin1String("id") ? QStringLiteral("uidw_7") : QStringLiteral("uidw_1"), field);
}

// ---- shop bridge: a known article rewritten; an article without id sweeps nothing ----

QString TestShopFields::bridge(const QString &field, Case state)
{
    m_env->load(*m_worker, m_env->addInterface("individual", "Brücke", "uidb",
                                               {{"extapis_field1", m_env->server.url("/shop")},
                                                {"extapis_field2", "anna"},
                                                {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("p")},
                                                {"extapis_overwrite_all", 1}}));
    const int folder = m_env->addFolder("Möbel", "uidb_12", m_env->addFolder("Brücke", "uidb_0", -33, "individual"),
                                        "individualFolder");
    const auto article = [](int id, const QString &name) {
        return QJsonObject{{"id", id},
                           {"name", name},
                           {"status", "publish"},
                           {"price", 19.9},
                           {"quantity", kQuantity},
                           {"manage_stock", true},
                           {"date_modified", "2024-06-01 08:00:00"},
                           {"categories", QJsonArray{QJsonObject{{"id", 12}}}}};
    };
    QJsonArray page{article(1, kTitle)};
    addAd("uidb_1", folder);
    if (field == QLatin1String("id")) {
        page << with(article(7, "Neu"), "id", state, true, 7);
        // Listed no more: swept only where every article listed could be told by its id.
        addAd("uidb_2", folder);
    } else if (field == QLatin1String("title")) {
        page[0] = with(article(1, "Neu"), "name", state, QJsonArray{"Neu"}, "Neu");
    } else if (field == QLatin1String("price")) {
        page[0] = with(page[0].toObject(), "price", state, QJsonObject{{"brutto", 24.5}}, "24.50");
    } else {
        page[0] = with(page[0].toObject(), "quantity", state, "fünf", "5");
    }
    m_env->server.enqueue("GET", "/shop/adverdo_api.php", StandInReply::json(json(page)));
    m_env->server.enqueue("GET", "/shop/adverdo_api.php", StandInReply::json("[]"));
    m_worker->overwriteAll = 1;
    if (!m_worker->GetArticlesFromIndividual(*m_env->db))
        return QStringLiteral("failed: ") + m_worker->lastError;
    if (field != QLatin1String("id"))
        return column(QStringLiteral("uidb_1"), field);
    const bool swept = m_env->adValue(QStringLiteral("uidb_2"), QStringLiteral("id")).isEmpty();
    if (swept != (state == Case::Readable))
        return QStringLiteral("swept: %1").arg(swept);
    return column(QStringLiteral("uidb_7"), field);
}

// ---- Shopware: a known ad with the overwrite flag, read from the article's details ----

QString TestShopFields::shopware(const QString &field, Case state)
{
    m_env->load(*m_worker, m_env->addInterface("shopware", "Laden", "uids",
                                               {{"extapis_field1", m_env->server.url("/sw")},
                                                {"extapis_field2", "api"},
                                                {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("k")},
                                                {"extapis_field4", "1"},
                                                {"extapis_field6", "5"}}));
    const int folder = m_env->addFolder("Räder", "uids_5", m_env->addFolder("Laden", "uids_1", -33, "Shopware"),
                                        "ShopwareFolder");
    QJsonObject entry{{"id", 1},
                      {"active", true},
                      {"changed", "2024-06-01T10:00:00+0200"},
                      {"mainDetail", QJsonObject{{"inStock", kQuantity}, {"number", "SW1"}}}};
    QJsonObject details{{"id", 1},
                        {"name", "Neu"},
                        {"tax", QJsonObject{{"tax", "19.00"}}},
                        {"categories", QJsonArray{QJsonObject{{"id", 5}}}},
                        {"mainDetail", QJsonObject{{"number", "SW1"},
                                                   {"inStock", kQuantity},
                                                   {"prices", QJsonArray{QJsonObject{{"price", 16.0},
                                                                                     {"customerGroupKey", "EK"}}}}}}};
    QJsonArray entries;
    if (field == QLatin1String("id")) {
        // Beside an article that names its id.
        entries << entry;
        entry = with(entry, "id", state, "eins", 7);
    } else {
        addAd("uids_1", folder);
        if (field == QLatin1String("title")) {
            details = with(details, "name", state, QJsonObject{{"de", "Neu"}}, "Neu");
        } else if (field == QLatin1String("price")) {
            QJsonObject price{{"customerGroupKey", "EK"}};
            price = with(price, "price", state, "sechzehn", 25.0);
            QJsonObject main = details.value("mainDetail").toObject();
            main.insert("prices", QJsonArray{price});
            details.insert("mainDetail", main);
        } else {
            QJsonObject main = details.value("mainDetail").toObject();
            details.insert("mainDetail", with(main, "inStock", state, "fünf", 5));
        }
    }
    entries << entry;
    const QByteArray list = json(QJsonObject{{"success", true}, {"data", entries}});
    const QByteArray article = json(QJsonObject{{"success", true}, {"data", details}});
    m_env->server.setFallback([list, article](const RecordedRequest &request) {
        const QString path = request.path.mid(QStringLiteral("/sw/api/").size());
        if (path == QLatin1String("articles"))
            return StandInReply::json(request.query.queryItemValue("limit") == QLatin1String("1")
                                          ? QByteArray(R"({"success":true,"total":2})")
                                          : list);
        if (path.startsWith(QLatin1String("articles/")))
            return StandInReply::json(article);
        return StandInReply::json(R"({"success":true,"data":[]})");
    });
    m_log->news.clear();
    if (!m_worker->GetArticles(QString(), *m_env->db, 0, 0, 0, 0, 0, 0))
        return QStringLiteral("failed: ") + m_worker->lastError;
    return column(field == QLatin1String("id") ? QStringLiteral("uids_7") : QStringLiteral("uids_1"), field);
}

// ---- Magento: price and stock of a known product; a new product needs its title ----

QString TestShopFields::magento(const QString &field, Case state)
{
    m_env->load(*m_worker, m_env->addInterface("magento", "Magento", "uidm",
                                               {{"extapis_field1", m_env->server.url("/m/")},
                                                {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("t")},
                                                {"extapis_lastrefresh", "2024-05-01"},
                                                {"extapis_nostockaction", -9}}));
    m_env->addFolder("Räder", "uidm_3", m_env->addFolder("Magento", "uidm_0", -33, "magento"), "MagentoFolder");
    QJsonObject product{{"id", 1},
                        {"sku", "S1"},
                        {"name", "Neu"},
                        {"status", 1},
                        {"price", 16.80},
                        {"custom_attributes",
                         QJsonArray{QJsonObject{{"attribute_code", "category_ids"}, {"value", QJsonArray{"3"}}}}}};
    QJsonObject stock{{"is_in_stock", true}, {"qty", kQuantity}, {"manage_stock", true}};
    QJsonArray items;
    if (field == QLatin1String("id")) {
        // Beside a product that names its id.
        items << product;
        product = with(product, "id", state, "eins", 7);
    } else if (field == QLatin1String("title")) {
        product = with(product, "name", state, QJsonObject{{"de", "Neu"}}, "Neu");
    } else {
        addAd("uidm_1", -9, {{"image", "a.jpg"}});
        if (field == QLatin1String("price"))
            product = with(product, "price", state, "sechzehn", "25.00");
        else
            stock = with(stock, "qty", state, "fünf", 5);
    }
    m_env->server.on("GET", "/m/rest/V1/store/storeConfigs",
                     StandInReply::json(json(QJsonArray{QJsonObject{{"base_media_url", m_env->server.url("/media")}}})));
    m_env->server.on("GET", "/m/rest/V1/stockItems/S1", StandInReply::json(json(stock)));
    m_env->server.on("GET", "/m/rest/V1/products/S1", StandInReply::json("{}"));
    items << product;
    m_env->server.on("GET", "/m/rest/V1/products",
                     StandInReply::json(json(QJsonObject{{"items", items}, {"total_count", items.size()}})));
    if (!m_worker->GetArticlesFromMagento(*m_env->db, 0, 0, 0, 0, 0, 0))
        return QStringLiteral("failed: ") + m_worker->lastError;
    return column(field == QLatin1String("id") ? QStringLiteral("uidm_7") : QStringLiteral("uidm_1"), field);
}

// ---- plentymarkets: a known variation rewritten ----

QString TestShopFields::plenty(const QString &field, Case state)
{
    SimpleCrypt crypt(CryptKeys::shopKey());
    m_env->load(*m_worker, m_env->addInterface("plentymarkets", "Plenty", "uidp",
                                               {{"extapis_field1", m_env->server.url("/p")},
                                                {"extapis_field4", crypt.encryptToString("tok")},
                                                {"extapis_field5", crypt.encryptToString("rt")},
                                                {"extapis_lastrefresh", "1981-01-01"},
                                                {"extapis_overwrite_all", 1}}));
    const int folder = m_env->addFolder("Räder", "uidp_7", m_env->addFolder("Plenty", "uidp_0", -33, "PlentyFolder"),
                                        "PlentyFolder");
    QJsonObject texts{{"name1", "Neu"}, {"description", "Lang"}};
    QJsonObject item{{"id", 1}, {"variations", QJsonArray{QJsonObject{{"isActive", true}}}}};
    QJsonObject warehouse{{"physicalStock", kQuantity}};
    QJsonObject price{{"salesPriceId", 1}, {"price", 16.0}};
    QJsonArray items;
    if (field == QLatin1String("id")) {
        // Beside an item that names its id.
        QJsonObject named = item;
        named.insert("texts", QJsonArray{texts});
        items << named;
        item = with(item, "id", state, QJsonArray{7}, 7);
    } else {
        addAd("uidp_1", folder, {{"desc", "Lang"}});
        if (field == QLatin1String("title"))
            texts = with(texts, "name1", state, 7.5, "Neu");
        else if (field == QLatin1String("price"))
            price = with(price, "price", state, "sechzehn", "24.50");
        else
            warehouse = with(warehouse, "physicalStock", state, "fünf", 5);
    }
    item.insert("texts", QJsonArray{texts});
    const QJsonObject variation{{"id", 101},
                                {"isMain", true},
                                {"isActive", true},
                                {"stock", QJsonArray{warehouse}},
                                {"variationCategories", QJsonArray{QJsonObject{{"categoryId", 7}}}},
                                {"variationSalesPrices", QJsonArray{price}}};
    m_env->server.on("POST", "/p/rest/login/refresh",
                     StandInReply::json(R"({"accessToken":"tok-neu","refreshToken":"rt2","expiresIn":3600})"));
    items << item;
    m_env->server.on("GET", "/p/rest/items",
                     StandInReply::json(json(QJsonObject{{"entries", items}, {"isLastPage", true}})));
    m_env->server.on("GET", "/p/rest/items/variations",
                     StandInReply::json(json(QJsonObject{{"entries", QJsonArray{variation}}})));
    m_worker->overwriteAll = 1;
    if (!m_worker->GetArticlesFromPlenty(*m_env->db, 0, 0, 0, 0))
        return QStringLiteral("failed: ") + m_worker->lastError;
    return column(field == QLatin1String("id") ? QStringLiteral("uidp_7") : QStringLiteral("uidp_1"), field);
}

// ---- Afterbuy: price and stock of a known product; a new product needs its title ----

QString TestShopFields::afterbuy(const QString &field, Case state)
{
    SimpleCrypt crypt(CryptKeys::settingsKey());
    m_env->load(*m_worker, m_env->addInterface("afterbuy", "AB", "uida",
                                               {{"extapis_field1", "77"},
                                                {"extapis_field2", crypt.encryptToString("pp")},
                                                {"extapis_field3", "user"},
                                                {"extapis_field4", crypt.encryptToString("up")}}));
    const int root = m_env->addFolder("AB", "uida_0", -33, "AfterbuyFolder");
    m_env->addFolder("@Ohne Kategorie", "uida_xxx", root, "AfterbuyFolder");
    m_env->server.on("GET", "/pic/a.png", StandInReply::text(QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC")));
    QString id = element("ProductID", Case::Readable, QString(), "1");
    QString name = element("Name", Case::Readable, QString(), "Neu");
    QString selling = element("SellingPrice", Case::Readable, QString(), "19,90");
    QString quantity = element("Quantity", Case::Readable, QString(), QString::number(kQuantity));
    if (field == QLatin1String("id")) {
        id = element("ProductID", state, QString(), "7");
    } else if (field == QLatin1String("title")) {
        name = element("Name", state, QString(), "Neu");
    } else {
        addAd("uida_1", root);
        if (field == QLatin1String("price"))
            selling = element("SellingPrice", state, "neunzehn", "24,50");
        else
            quantity = element("Quantity", state, "fünf", "5");
    }
    const auto product = [&](const QString &idElement) {
        return "<Product>" + idElement + "<Anr>A-1</Anr>" + name + selling + quantity
            + "<ModDate>01.06.2024 10:00:00</ModDate><ProductPictures><ProductPicture><Nr>1</Nr><Url>"
            + m_env->server.url("/pic/a.png") + "</Url></ProductPicture></ProductPictures></Product>";
    };
    // An id-less product beside one that names its id.
    const QString products = (field == QLatin1String("id") ? product(element("ProductID", Case::Readable, QString(), "1"))
                                                           : QString())
        + product(id);
    m_env->server.on("POST", "/ab/afterbuy/ABInterface.aspx",
                     StandInReply::text(("<?xml version=\"1.0\" encoding=\"utf-8\"?><Afterbuy><CallStatus>Success"
                                         "</CallStatus><Result><PaginationResult><TotalNumberOfPages>1"
                                         "</TotalNumberOfPages></PaginationResult><Products>"
                                         + products + "</Products></Result></Afterbuy>")
                                            .toUtf8()));
    if (!m_worker->GetArticlesFromAfterbuy(QString(), *m_env->db, 0, 0, 0, 0, 0))
        return QStringLiteral("failed: ") + m_worker->lastError;
    if (field == QLatin1String("id"))
        return column(state == Case::Readable ? QStringLiteral("uida_7") : QStringLiteral("uida_"), field);
    return column(QStringLiteral("uida_1"), field);
}

// ---- JTL-Wawi: a known article rewritten; its columns NULL or a text that is no number ----

QString TestShopFields::jtl(const QString &field, Case state)
{
    JtlFixture wawi(m_env->dir.path() + QStringLiteral("/wawi.sqlite"));
    if (!wawi.isValid())
        return wawi.lastError();
    JtlQueryRecorder recorder;
    wawi.addCategory(12, 0, "Kinder");
    QVariantMap columns{{"dMod", "2024-06-01T08:00:00.000"}, {"fVKNetto", 16.0}};
    QVariant name = QStringLiteral("Neu");
    QVariant stock = 5;
    if (field == QLatin1String("title"))
        name = state == Case::Absent ? QVariant() : name;
    else if (field == QLatin1String("price"))
        columns.insert("fVKNetto", state == Case::Absent ? QVariant() : state == Case::OtherType ? QVariant("zehn")
                                                                                                : QVariant(20.59));
    else
        stock = state == Case::Absent ? QVariant() : state == Case::OtherType ? QVariant("fünf") : QVariant(5);
    wawi.addArticle(1, columns);
    wawi.exec(QStringLiteral("INSERT INTO tArtikelBeschreibung VALUES (1, 1, 1, ?, 'Kurz', 'Lang')"), {name});
    wawi.link(1, 12);
    wawi.exec(QStringLiteral("INSERT INTO tlagerbestand (kArtikel, fVerfuegbar) VALUES (1, ?)"), {stock});
    if (!m_env->db->connectToJtl(
            QStringLiteral("DRIVER={SQL Server};SERVER=127.0.0.1;DATABASE=%1;Uid=sa;Pwd=g").arg(wawi.file()), QString()))
        return m_env->db->externalError;
    const int id = m_env->addInterface("jtl", "Wawi", "uidj",
                                       {{"extapis_field1", "127.0.0.1"}, {"extapis_field3", wawi.file()},
                                        {"extapis_field4", "sa"}, {"extapis_field6", "1"},
                                        {"extapis_overwrite_all", 1}, {"extapis_lastrefresh", "2024-01-01"}});
    m_env->load(*m_worker, id);
    const int folder = m_env->addFolder("Kinder", "uidj_12", m_env->addFolder("Wawi", "uidj_0", -33, "jtl"), "jtlFolder");
    addAd("uidj_1", folder);
    const bool imported = m_worker->GetArticlesFromJtl(*m_env->db, 0, 0, 0, 0, 0, 0);
    m_env->db->closeJtl();
    if (!imported)
        return QStringLiteral("failed: ") + m_worker->lastError;
    return column(QStringLiteral("uidj_1"), field);
}

// ---- eBay: the quantity of a known listing; a new listing needs its id, title and price ----

QString TestShopFields::ebay(const QString &field, Case state)
{
    EbayStandIn standIn(m_env->server);
    EbayStandIn::setRegistration();
    Api_Ebay::setTimeoutFunction([](int) { return 2000; });
    const auto reset = qScopeGuard([] {
        Ebay::setWaitFunction(nullptr);
        Api_Ebay::setTimeoutFunction(nullptr);
    });
    standIn.standing("GetMyeBaySelling", EbayStandIn::xml("GetMyeBaySelling", "Success", QString()));
    standIn.standing("GetUser", EbayStandIn::xml("GetUser", "Success", "<User><Site>Germany</Site></User>"));
    if (m_env->addInterface("eBay", "Mein eBay", "ebayuid",
                            {{"extapis_field1", Shopware::scrambledShopSecret("TOKEN")}, {"extapis_field3", "false"}})
        <= 0)
        return QStringLiteral("no interface");
    QString id = element("ItemID", Case::Readable, QString(), "42");
    QString quantity = element("Quantity", Case::Readable, QString(), "5");
    QString title = element("Title", Case::Readable, QString(), "Neu");
    QString price = element("CurrentPrice", Case::Readable, QString(), "24.50");
    if (field == QLatin1String("id")) {
        id = element("ItemID", state, QString(), "42");
    } else if (field == QLatin1String("stock")) {
        addAd("ebayuid_42", 5);
        quantity = element("Quantity", state, "fünf", "5");
    } else if (field == QLatin1String("title")) {
        title = element("Title", state, QString(), "Neu");
    } else {
        price = element("CurrentPrice", state, "vierundzwanzig", "24.50");
    }
    const auto listing = [&](const QString &idElement) {
        return "<Item>" + idElement
        + "<ListingDetails><StartTime>2026-12-01T10:00:00.000Z</StartTime></ListingDetails>"
          "<ListingDuration>Days_30</ListingDuration><PrimaryCategory><CategoryID>100</CategoryID></PrimaryCategory>"
        + quantity + "<SellingStatus><QuantitySold>0</QuantitySold></SellingStatus><Site>Germany</Site>"
          "<StartPrice currencyID=\"EUR\">24.50</StartPrice></Item>";
    };
    // An id-less listing beside one that names its id.
    const QString item = (field == QLatin1String("id") ? listing(element("ItemID", Case::Readable, QString(), "43"))
                                                       : QString())
        + listing(id);
    standIn.handler("GetSellerList", [item](const RecordedRequest &) {
        return EbayStandIn::xml("GetSellerList", "Success",
                                "<PaginationResult><TotalNumberOfPages>1</TotalNumberOfPages></PaginationResult>"
                                "<ItemArray>"
                                    + item + "</ItemArray>");
    });
    standIn.standing("GetItem", EbayStandIn::xml("GetItem", "Success",
                                                 "<Item><Description>Text</Description><PrimaryCategory><CategoryID>100"
                                                 "</CategoryID><CategoryName>K</CategoryName></PrimaryCategory>"
                                                 "<SellingStatus>"
                                                     + price + "</SellingStatus>" + title + "</Item>"));
    Ebay worker;
    QObject::connect(&worker, &Ebay::sendaddNewsItem, [this](const NewsItem &news) {
        if (news.infotype == QLatin1String("newaderror"))
            m_ebayErrors << news.textinfo;
    });
    Ebay::setWaitFunction([](Ebay::Wait kind, int, bool &shutdown, bool &) {
        if (kind == Ebay::Wait::Readers)
            QTest::qWait(10);
        else if (kind == Ebay::Wait::AfterRound || kind == Ebay::Wait::Viewer)
            shutdown = true;
    });
    worker.ExecuteAll();
    return column(QStringLiteral("ebayuid_42"), field);
}

QTEST_GUILESS_MAIN(TestShopFields)

#include "testshopfields.moc"
