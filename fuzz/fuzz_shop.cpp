// Answers every request of the shop import with the input, the first byte choosing the shop
// system: WooCommerce, Magento or a Shopware shop, each with its categories and articles.
#include "fuzzkit.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

namespace {
const char *const kKinds[] = {"woocommerce", "magento", "shopware"};
int interfaceIds[3] = {0, 0, 0};

void addInterfaces(FuzzKit::Stage &stage)
{
    FuzzKit::pointHostsAtServer(stage);
    Shopware::setTimeoutFunction([](int) { return 2; });
    Shopware::setWaitFunction([](Shopware::Wait, int, bool &shutdown, bool &) { shutdown = true; });
    const QString secret = SimpleCrypt(CryptKeys::shopKey()).encryptToString(QStringLiteral("cs"));
    for (int kind = 0; kind < 3; ++kind) {
        const QString name = QString::fromLatin1(kKinds[kind]);
        interfaceIds[kind] = stage.db->insertSqlClean(
            {{"extapis_type", name},
             {"extapis_name", name},
             {"extapis_uid", QStringLiteral("uid") + name},
             {"extapis_active", 1},
             {"extapis_fixtext", ""},
             {"extapis_lastrefresh", "2024-05-01"},
             {"extapis_field1", stage.server->url(QStringLiteral("/shop/"))},
             {"extapis_field2", "ck"},
             {"extapis_field3", secret},
             {"extapis_field4", "v3"},
             {"extapis_field6", "6"}},
            QStringLiteral("extapis"));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzKit::Stage &stage = FuzzKit::stage(addInterfaces);
    const QByteArray answer = FuzzKit::bytes(data + 1, size - 1);
    stage.answerWith(answer);
    const int kind = data[0] % 3;
    Dbfunc &db = *stage.db;
    const DbRows rows = db.select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {interfaceIds[kind]});
    if (rows.isEmpty())
        return 0;
    Shopware worker;
    worker.loadInterface(QString::fromLatin1(kKinds[kind]), rows.first());
    switch (kind) {
    case 0:
        worker.GetCategoriesFromWooCommerce(db);
        worker.GetArticlesFromWooCommerce(db);
        break;
    case 1:
        worker.GetCategoriesFromMagento(db);
        worker.GetArticlesFromMagento(db, 0, 0, 0, 0, 0, 0);
        break;
    default:
        if (worker.doAuth(stage.server->url(QStringLiteral("/shop/")), QStringLiteral("u"), QStringLiteral("k"),
                          QStringLiteral("6")))
            worker.GetCategories(db);
        worker.GetArticles(QString::fromUtf8(answer), db, 0, 0, 0, 0, 0, 0);
        break;
    }
    return 0;
}
