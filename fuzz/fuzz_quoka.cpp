// Answers every request of the Quoka client with the input: sign-in, own ads, inbox,
// messages, category suggestions and postal code zones.
#include "fuzzkit.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/categorymatchitem.h"
#include "storage/aditem.h"
#include "storage/conversationitem.h"
#include "storage/simplecrypt.h"
#include "storage/cryptkeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage(FuzzKit::pointHostsAtServer);
    const QByteArray answer = FuzzKit::bytes(data, size);
    stage.answerWith(answer);
    // Encrypting compresses at the highest level: once for the run.
    static const QString password = SimpleCrypt(CryptKeys::accountKey()).encryptToString(QStringLiteral("pw"));
    FuzzKit::InMemory<Api_Quoka> quoka(stage, QStringLiteral("anna@example.de"), password, QString::fromUtf8(answer), stage.db.get());
    QString text;
    bool commercial = false;
    quoka.ValidateAccount(text, commercial, false);
    (void)quoka.GetMyAds({QStringLiteral("100")});
    qDeleteAll(quoka.GetMyConversations());
    quoka.GetMyConversationsText(QStringLiteral("c1"));
    qDeleteAll(quoka.GetMatchCategories(QStringLiteral("Fahrrad")));
    quoka.getZipZones(QStringLiteral("10115"));
    QString newEnd;
    quoka.ExtendAd(QStringLiteral("pw|||100|||C-77"), newEnd);
    return 0;
}
