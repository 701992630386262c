// The MarktDe refresher: mailbox threads into conversationsx under their thread id (cid).
#include "conversations/marktde_conversations.h"

#include "conversations/conversationdocument.h"
#include "marketplaces/api_marktde.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A JSON number as decimal text; empty when the key is missing.
QString numberText(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return QString();
    return value.isString() ? value.toString() : QString::number(value.toVariant().toLongLong());
}
} // namespace

void MarktDe_Conversations::RefreshConverations(Dbfunc *_db)
{
    const QString platform = PlatformId::marktDe();
    const QString folder = _db->getCurrentMessageImageDir();
    for (const DbRow &account : activeAccounts(_db, platform)) {
        const QString display = displayName(account, QStringLiteral(" - ") + platform);
        int accountId = 0;
        if (!startAccount(account, display, accountId))
            return;
        auto client = std::make_unique<Api_MarktDe>(account.value(QStringLiteral("username")).toString(),
                                                    account.value(QStringLiteral("password")).toString(), _db);
        QString token = account.value(QStringLiteral("token")).toString();
        if (token.isEmpty()) {
            QString answer;
            bool commercial = false;
            if (!client->ValidateAccount(answer, commercial, false)) {
                emit SendAccountStatus(accountId, 0, display + QStringLiteral(" (Offline)"));
                continue;
            }
            if (answer != token)
                _db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"), {answer, accountId});
            token = answer;
        }
        emit SendAccountStatus(accountId, 1, checkedText(display));
        if (appDown())
            return;

        const QString list = client->GetConversations();
        if (list.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            emit SendAccountStatus(accountId, 0, display + QStringLiteral(" (Offline)"));
            continue;
        }
        QJsonDocument document;
        if (!readChangedList(accountId, list, account.value(QStringLiteral("username")).toString(), display, document))
            continue;
        bool read = false;
        QString ownMailbox =
            _db->getOption(QStringLiteral("mailboxId_") + QString::number(accountId), QStringLiteral("0"), &read);
        if (!read) {
            // Without it the account's own messages would pass for the buyer's.
            qWarning().noquote() << "Conversations of" << display << "not read now: the account's mailbox could not be read";
            continue;
        }
        const QJsonArray threads =
            document.object().value(QStringLiteral("result")).toObject().value(QStringLiteral("threads")).toArray();
        for (const QJsonValue &threadValue : threads) {
            if (appDown())
                return;
            const QJsonObject element = threadValue.toObject();
            const QJsonObject instance = element.value(QStringLiteral("threadInstance")).toObject();
            const QJsonObject thread = instance.value(QStringLiteral("thread")).toObject();
            Conversation c;
            c.platform = platform;
            c.account = accountId;
            c.keyColumn = QStringLiteral("cid");
            c.key = numberText(thread, QStringLiteral("threadId"));
            c.received = now().toString(kTimeFormat);
            QString firstUserId;
            QString furtherUserId;
            bool first = true;
            for (const QJsonValue &participantValue : thread.value(QStringLiteral("participants")).toArray()) {
                const QJsonObject participant = participantValue.toObject();
                const QString userId = numberText(participant, QStringLiteral("userId"));
                const QString name = participant.value(QStringLiteral("displayName")).toString();
                if (first) {
                    c.sellerName = name;
                    c.userIdBuyer = QString::number(userId.toLongLong());
                    firstUserId = userId;
                } else {
                    c.buyerName = name;
                    c.userIdSeller = QString::number(userId.toLongLong());
                    furtherUserId = userId;
                }
                first = false;
                if (!userId.isEmpty() && token.contains(userId)) {
                    // Written only when it changed: every thread names the account's own party.
                    const QString mailbox = numberText(participant, QStringLiteral("mailboxId"));
                    if (mailbox != ownMailbox) {
                        _db->setOption(QStringLiteral("mailboxId_") + QString::number(accountId), mailbox);
                        ownMailbox = mailbox;
                    }
                }
            }
            const bool own = !firstUserId.isEmpty() && token.contains(firstUserId);
            c.role = own ? QStringLiteral("seller") : QStringLiteral("buyer");
            c.partnerName = c.sellerName;
            c.partnerId = own ? furtherUserId : firstUserId;

            const QJsonObject last = element.value(QStringLiteral("lastMessageInstance")).toObject();
            if (last.contains(QStringLiteral("message"))) {
                const QJsonObject message = last.value(QStringLiteral("message")).toObject();
                if (message.contains(QStringLiteral("text")))
                    c.shortText = oneLine(message.value(QStringLiteral("text")).toString());
                if (message.contains(QStringLiteral("sendDate"))) {
                    const qint64 seconds = message.value(QStringLiteral("sendDate")).toVariant().toLongLong() / 1000;
                    const QDateTime sent = QDateTime::fromSecsSinceEpoch(seconds);
                    if (sent.isValid())
                        c.received = sent.toString(kTimeFormat);
                    else
                        qWarning() << platform + QStringLiteral(" conversation date failed") << seconds;
                }
                if (message.value(QStringLiteral("senderMailboxId")).toVariant().toLongLong() == ownMailbox.toLongLong()
                    && message.contains(QStringLiteral("senderMailboxId")))
                    c.boundness = QStringLiteral("OUTBOUND");
            }
            const QJsonObject advert = thread.value(QStringLiteral("advert")).toObject();
            c.adId = advert.value(QStringLiteral("advertId")).toVariant().toString();
            c.adTitle = advert.value(QStringLiteral("subject")).toString();

            const DbRows stored = _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cid=?"), {c.key});
            if (!_db->lastError.isEmpty())
                continue;
            const auto fetchText = [&]() {
                const QString answer = client->GetConversationText(c.key, &m_refusedPictures);
                return answer.contains(QLatin1String("messageInstances"))
                    ? ConversationDocument::ConvertToEbay(answer, QString::number(accountId), _db)
                    : QString();
            };
            if (stored.isEmpty()) {
                c.json = fetchText();
                if (c.json.isEmpty())
                    continue;
                if (advert.contains(QStringLiteral("image"))) {
                    if (advert.value(QStringLiteral("isActive")) == QJsonValue(false))
                        c.adStatus = QStringLiteral("DELETED");
                    const QJsonArray formats =
                        advert.value(QStringLiteral("image")).toObject().value(QStringLiteral("formats")).toArray();
                    if (!formats.isEmpty()) {
                        const QString url = formats.first().toObject().value(QStringLiteral("url")).toString();
                        c.adImage = fetchAdPicture(url, folder,
                                                   QStringLiteral("M_") + safeFilePart(c.adId) + QStringLiteral(".jpg"));
                    }
                }
                const int rowId = insertConversation(_db, c);
                if (rowId == 0)
                    continue;
                const DbRows ads = priceRows(_db, c.adId);
                copyPriceToRow(_db, ads, rowId);
                if (spamCheck(_db, rowId, c.partnerId, platform, c.shortText))
                    continue;
                sendAutoReply(_db, account, client.get(), c.json, ads, rowId, c.key, QString());
                if (c.received.isEmpty())
                    qWarning() << "lastmessage is empty -.-";
                if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
                    announce(_db, rowId, c.partnerName, c.shortText, c.shortText, c.adTitle, c.adId, true);
                continue;
            }

            const DbRow &row = stored.first();
            if (row.value(QStringLiteral("receiveddate")).toString() == c.received
                && !row.value(QStringLiteral("jsontextdata")).toString().isEmpty())
                continue;
            c.json = fetchText();
            if (c.json.isEmpty())
                continue;
            c.adStatus = QStringLiteral("ACTIVE");
            const int rowId = row.value(QStringLiteral("id")).toInt();
            if (!updateConversation(_db, c, rowId))
                continue;
            copyPriceToAd(_db, priceRows(_db, c.adId), c.adId);
            if (row.value(QStringLiteral("folder")).toInt() == -50)
                continue;
            if (c.received.isEmpty())
                qWarning() << "lastmessage is empty -.-";
            if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
                announce(_db, rowId, c.partnerName, c.shortText, c.shortText, c.adTitle, c.adId, true);
        }
    }
}
