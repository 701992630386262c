// The shop bridge import: the shop's own script for categories and article pages, each
// request answered by route from the input (see FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("individual"), QStringLiteral("uidb"),
        [](FuzzKit::Stage &stage) {
            return QVariantMap{{"extapis_field1", stage.server->url(QStringLiteral("/shop"))},
                               {"extapis_field2", "anna"},
                               {"extapis_field3", ShopKit::shopSecret(QStringLiteral("geheim"))}};
        },
        [](Shopware &worker, Dbfunc &db) {
            worker.GetCategoriesFromIndividual(db);
            worker.GetArticlesFromIndividual(db);
        });
}
