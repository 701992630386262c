// The Shopware import: the sign-in check, categories and articles with their details, each
// request answered by route from the input (see FuzzKit::Answers).
#include "shopkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return ShopKit::runShopInput(
        data, size, QStringLiteral("shopware"), QStringLiteral("uids"),
        [](FuzzKit::Stage &stage) {
            return QVariantMap{{"extapis_field1", stage.server->url(QStringLiteral("/sw"))},
                               {"extapis_field2", "api"},
                               {"extapis_field3", ShopKit::shopSecret(QStringLiteral("schluessel"))},
                               {"extapis_field4", "0"},
                               {"extapis_field6", "5"}};
        },
        [](Shopware &worker, Dbfunc &db) {
            if (worker.doAuth(QString(), QString(), QString(), QString()))
                worker.GetCategories(db);
            worker.GetArticles(QString(), db, 0, 0, 0, 0, 0, 0);
        });
}
