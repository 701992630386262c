// The Afterbuy import: the catalogue call, then the product pages of the XML interface, each
// request answered by route from the input (see FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("afterbuy"), QStringLiteral("uida"),
        [](FuzzKit::Stage &) {
            SimpleCrypt crypt(CryptKeys::settingsKey());
            return QVariantMap{{"extapis_field1", "77"},
                               {"extapis_field2", crypt.encryptToString(QStringLiteral("pp"))},
                               {"extapis_field3", "user"},
                               {"extapis_field4", crypt.encryptToString(QStringLiteral("up"))}};
        },
        [](Shopware &worker, Dbfunc &db) {
            worker.GetCategoriesFromAfterbuy(db);
            worker.GetArticlesFromAfterbuy(QString(), db, 0, 0, 0, 0, 0);
        });
}
