// Answers every request of the MarktDe and kalaydo clients with the input (the first byte
// chooses the service), and hands each object of the input to the refresh worker's reader
// of one advert.
#include "fuzzkit.h"
#include "marketplaces/api_kalaydo.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "workers/ebaykl_ads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    const QByteArray answer = FuzzKit::bytes(data + 1, size - 1);
    stage.answerWith(answer);
    // Encrypting compresses at the highest level: once for the run.
    static const QString password = SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("pw"));
    std::unique_ptr<FormServiceClient> client;
    if (data[0] & 1)
        client = std::make_unique<FuzzKit::InMemory<Api_Kalaydo>>(stage, QStringLiteral("anna@example.de"), password, stage.db.get());
    else
        client = std::make_unique<FuzzKit::InMemory<Api_MarktDe>>(stage, QStringLiteral("anna@example.de"), password, stage.db.get());
    QString text;
    bool commercial = false;
    client->ValidateAccount(text, commercial, false);
    (void)client->GetMyAds(1);
    qDeleteAll(client->GetMatchCategories(QStringLiteral("Fahrrad")));
    client->GetGenericAttributes(QStringLiteral("12"));
    QString newEnd;
    client->ExtendAd(QStringLiteral("42"), newEnd);
    client->GetConversations();
    FuzzKit::forEachObject(FuzzKit::documentValue(answer), [](const QJsonObject &object) {
        EbayKl_Ads::readMarktDeAd(object);
    });
    return 0;
}
