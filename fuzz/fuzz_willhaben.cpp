// Answers every request of the willhaben client with the input: sign-in, user data, own
// ads, category suggestions and conversations.
#include "fuzzkit.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/categorymatchitem.h"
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
    FuzzKit::InMemory<Api_Willhaben> willhaben(stage, QStringLiteral("anna@example.at"), password, QString(), QStringLiteral("token"),
                            stage.db.get());
    QString text;
    bool commercial = false;
    willhaben.ValidateAccount(text, commercial, false);
    willhaben.GetUserData();
    (void)willhaben.GetMyAds({QStringLiteral("1")});
    qDeleteAll(willhaben.GetMatchCategories(QStringLiteral("Fahrrad")));
    willhaben.GetConversations();
    willhaben.GetConversationText(QStringLiteral("c1"));
    Api_Willhaben::parseTime(QString::fromUtf8(answer));
    return 0;
}
