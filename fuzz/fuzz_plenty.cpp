// The plentymarkets import: token renewal, categories, the item pages with their variations
// and the call-limit headers, each request answered by route from the input (see
// FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("plentymarkets"), QStringLiteral("uidp"),
        [](FuzzKit::Stage &stage) {
            return QVariantMap{{"extapis_field1", stage.server->url(QStringLiteral("/p"))},
                               {"extapis_field3", QStringLiteral("anna|||geheim")},
                               {"extapis_field4", ShopKit::shopSecret(QStringLiteral("tok-alt"))},
                               {"extapis_field5", ShopKit::shopSecret(QStringLiteral("rt"))},
                               {"extapis_lastrefresh", "1981-01-01"}};
        },
        [](Shopware &worker, Dbfunc &db) {
            worker.UpdateCurrentTokenFromPlenty(db);
            worker.GetCategoriesFromPlenty(db);
            worker.GetArticlesFromPlenty(db, 0, 0, 0, 0);
        });
}
