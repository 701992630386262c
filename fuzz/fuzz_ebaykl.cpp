// Answers every request of the eBay Kleinanzeigen client with the input: sign-in, own ads,
// counters, category suggestions and conversations; each object of the input also goes
// through the refresh worker's reader of one ad.
#include "fuzzkit.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "workers/ebaykl_ads.h"

namespace {
// The client's pause between two picture attempts would hold every input up for seconds.
class QuickClient : public Api_Ebay_Kleinanzeigen
{
public:
    using Api_Ebay_Kleinanzeigen::Api_Ebay_Kleinanzeigen;

protected:
    void pauseBeforeRetry() override {}
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage([](FuzzKit::Stage &made) {
        FuzzKit::pointHostsAtServer(made);
        qApp->setProperty("appUID", QStringLiteral("install-42"));
    });
    const QByteArray answer = FuzzKit::bytes(data, size);
    stage.answerWith(answer);
    // Encrypting compresses at the highest level: once for the run.
    static const QString password = SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("pw"));
    FuzzKit::InMemory<QuickClient> client(stage, QStringLiteral("anna@example.de"), password, QStringLiteral("token"), stage.db.get());
    QString text;
    bool commercial = false;
    client.ValidateAccount(text, commercial, false);
    (void)client.GetMyAds(0);
    QStringList ids{QStringLiteral("1"), QStringLiteral("2")};
    client.GetStats(ids, 0);
    qDeleteAll(client.GetMatchCategories(QStringLiteral("Fahrrad")));
    client.GetConversations(10, 0);
    QString newEnd;
    client.ExtendAd(QStringLiteral("1"), newEnd);
    FuzzKit::forEachObject(FuzzKit::documentValue(answer), [](const QJsonObject &object) {
        EbayKl_Ads::readEbayAd(object);
    });
    return 0;
}
