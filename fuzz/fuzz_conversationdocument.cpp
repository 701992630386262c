// Feeds arbitrary text to the stored conversation document and both converters, the first
// byte choosing the reader.
#include "conversations/conversationdocument.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzKit::Stage &stage = FuzzKit::stage([](FuzzKit::Stage &made) {
        requireWritten(made.db->setOption(QStringLiteral("mailboxId_7"), QStringLiteral("4711")), *made.db);
    });
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), int(size - 1));
    switch (data[0] % 4) {
    case 0: {
        const QString converted = ConversationDocument::ConvertToEbay(text, QStringLiteral("7"), stage.db.get());
        QJsonObject document;
        ConversationDocument::read(converted, document);
        break;
    }
    case 1: {
        QString boundness;
        const QString converted = ConversationDocument::ConvertWillhabenAtToEbay(text, boundness);
        QJsonObject document;
        ConversationDocument::read(converted, document);
        break;
    }
    case 2: {
        QJsonObject document;
        if (ConversationDocument::read(text, document)) {
            const QJsonObject own = ConversationDocument::ownMessage(text.left(64), QStringLiteral("text"),
                                                                     QStringLiteral("2024-05-01 10:00:00"));
            ConversationDocument::serialise(ConversationDocument::appended(document, own));
        }
        ConversationDocument::collapseBlankLines(text);
        break;
    }
    default:
        ConversationDocument::isoToLocal(text);
        ConversationDocument::legacyDate(text);
        break;
    }
    return 0;
}
