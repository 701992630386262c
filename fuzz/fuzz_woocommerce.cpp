// The WooCommerce import: categories, then the article pages with their variations, each
// request answered by route from the input (see FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("woocommerce"), QStringLiteral("uidw"),
        [](FuzzKit::Stage &stage) {
            return QVariantMap{{"extapis_field1", stage.server->url(QStringLiteral("/shop"))},
                               {"extapis_field2", "ck"},
                               {"extapis_field3", ShopKit::shopSecret(QStringLiteral("cs"))},
                               {"extapis_field4", "v3"}};
        },
        [](Shopware &worker, Dbfunc &db) {
            worker.GetCategoriesFromWooCommerce(db);
            worker.GetArticlesFromWooCommerce(db);
        });
}
