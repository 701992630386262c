// Answers every request of the Shpock client with the input: sign-in, own ads, notifications,
// one item and the location search.
#include "fuzzkit.h"
#include "marketplaces/api_shpock.h"
#include "storage/aditem.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    const QByteArray answer = FuzzKit::bytes(data, size);
    stage.answerWith(answer);
    // Encrypting compresses at the highest level: once for the run.
    static const QString password = SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("pw"));
    FuzzKit::InMemory<Api_Shpock> shpock(stage, QStringLiteral("anna@example.de"), password, 0, stage.db.get());
    QString text;
    bool commercial = false;
    shpock.ValidateAccount(text, commercial, false);
    (void)shpock.GetMyAds({QStringLiteral("i1")});
    shpock.GetMyNotifications();
    shpock.GetItem(QStringLiteral("i1"));
    shpock.GetZipResults(QStringLiteral("Wien"));
    QString error;
    Api_Shpock::parseLocationSearch(answer, error);
    return 0;
}
