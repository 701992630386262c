// Answers every call of the eBay Trading API client with the input: sold list, page count,
// one page of the listing reader and one item's details.
#include "ebay/api_ebay.h"
#include "common/mynetworkaccessmanager.h"
#include "fuzzkit.h"
#include "storage/aditem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage([](FuzzKit::Stage &made) {
        FuzzKit::pointHostsAtServer(made);
        qApp->setProperty("ebayapiurl", made.server->url(QStringLiteral("/ws/api.dll")));
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue(QStringLiteral("ebay/devId"), QStringLiteral("dev-id"));
        settings.setValue(QStringLiteral("ebay/appId"), QStringLiteral("app-id"));
        settings.setValue(QStringLiteral("ebay/certId"), QStringLiteral("cert-id"));
        settings.setValue(QStringLiteral("ebay/ruName"), QStringLiteral("Adverdo-RuName"));
        Api_Ebay::setTimeoutFunction([](int) { return 2000; });
        qRegisterMetaType<AdItem>();
    });
    stage.answerWith(FuzzKit::bytes(data, size));
    {
        Api_Ebay client(QStringLiteral("token"), true);
        client.getSoldList(30);
        client.getUsersSiteId();
        client.getMyeBaySellingPageCount(QStringLiteral("77"), QStringLiteral("from"), QStringLiteral("to"));
        AdItem item;
        item.id = QStringLiteral("9");
        client.getItem(&item, stage.network.get());
    }
    auto *reader = new Api_Ebay(QStringLiteral("token"), false);
    reader->setReader(1, QStringLiteral("uid1"), {}, true, QStringLiteral("77"), QStringLiteral("from"),
                      QStringLiteral("to"), {}, QString(), std::make_shared<ListingClaims>());
    reader->getMyeBaySelling();
    delete reader;
    return 0;
}
