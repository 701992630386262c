// The Magento import: categories and the article pages, each request answered by route from
// the input (see FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("magento"), QStringLiteral("uidm"),
        [](FuzzKit::Stage &stage) {
            return QVariantMap{{"extapis_field1", stage.server->url(QStringLiteral("/m/"))},
                               {"extapis_field3", ShopKit::shopSecret(QStringLiteral("tok"))}};
        },
        [](Shopware &worker, Dbfunc &db) {
            worker.GetCategoriesFromMagento(db);
            worker.GetArticlesFromMagento(db, 0, 0, 0, 0, 0, 0);
        });
}
