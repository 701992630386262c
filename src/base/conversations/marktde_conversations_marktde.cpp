// The MarktDe refresher: mailbox threads into conversationsx under their thread id (cid).
#include "conversations/marktde_conversations.h"

#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/conversationanswer.h"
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
    const DbRead<DbRows> accounts = activeAccounts(_db, platform);
    if (!accounts.ok())
        return;
    for (const DbRow &account : *accounts) {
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
                accountOffline(_db, accountId, display, client->GetLastErrorMessage());
                continue;
            }
            // Unstored, the account is validated again next round.
            if (answer != token
                && !_db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"), {answer, accountId}))
                qWarning().noquote() << "The token of" << display << "was not stored:" << _db->lastError;
            token = answer;
        }
        if (appDown())
            return;

        const QString list = client->GetConversations();
        if (list.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            accountOffline(_db, accountId, display, client->GetLastErrorMessage());
            continue;
        }
        QJsonDocument document;
        if (!readChangedList(_db, accountId, list, account.value(QStringLiteral("username")).toString(), display,
                             document))
            continue;
        const OptionRead mailbox = _db->getOption(QStringLiteral("mailboxId_") + QString::number(accountId));
        if (!mailbox.ok()) {
            // Without it the account's own messages would pass for the buyer's.
            qWarning().noquote() << "Conversations of" << display
                                 << "not read now: the account's mailbox could not be read:" << mailbox.error();
            m_keptListAnswers.remove(accountId);
            continue;
        }
        QString ownMailbox = mailbox.valueOr(QStringLiteral("0"));
        const QJsonArray threads =
            document.object().value(QStringLiteral("result")).toObject().value(QStringLiteral("threads")).toArray();
        for (const QJsonValue &threadValue : threads) {
            if (appDown())
                return;
            const QJsonObject element = threadValue.toObject();
            const QJsonObject thread =
                element.value(QStringLiteral("threadInstance")).toObject().value(QStringLiteral("thread")).toObject();
            const QString key = numberText(thread, QStringLiteral("threadId"));
            const QString title = thread.value(QStringLiteral("advert")).toObject().value(QStringLiteral("subject")).toString();
            if (!readConversation(_db, display, platform + QLatin1Char(':') + key,
                                  title.isEmpty() ? key : Statics::FixHtml(title),
                                  [&] {
                                      return marktDeThread(_db, account, client.get(), element, token, ownMailbox,
                                                           folder, display);
                                  })
                || picturesMissing(platform + QLatin1Char(':') + key))
                // A list read again next round finds what this one could not read.
                m_keptListAnswers.remove(accountId);
        }
    }
}

bool MarktDe_Conversations::marktDeThread(Dbfunc *_db, const QMap<QString, QVariant> &account, Api_MarktDe *client,
                                          const QJsonObject &element, const QString &token, QString &ownMailbox,
                                          const QString &folder, const QString &display)
{
    const QString platform = PlatformId::marktDe();
    const int accountId = account.value(QStringLiteral("id")).toInt();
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
                // Unstored, the next round learns it again from its threads.
                if (!_db->setOption(QStringLiteral("mailboxId_") + QString::number(accountId), mailbox))
                    qWarning().noquote() << "The mailbox of" << display << "was not stored:" << _db->lastError;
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
    const QString label = c.adTitle.isEmpty() ? c.key : Statics::FixHtml(c.adTitle);

    const DbRead<DbRows> storedRead = _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cid=?"), {c.key});
    if (!storedRead.ok()) {
        qWarning().noquote() << "Conversation" << c.key << "waits for the next round:" << storedRead.error();
        return false;
    }
    const DbRows &stored = *storedRead;
    // The thread's messages as the conversation document; empty when they could not be read.
    const auto fetchText = [&]() {
        ConversationAnswer notes;
        notes.refused = &m_refusedPictures;
        const QString answer = client->GetConversationText(c.key, &notes);
        const bool read = answer.contains(QLatin1String("messageInstances"));
        conversationText(_db, display, platform + QLatin1Char(':') + c.key, label, answer, read, notes,
                         client->GetLastErrorMessage());
        return read ? ConversationDocument::ConvertToEbay(answer, QString::number(accountId), _db) : QString();
    };
    if (stored.isEmpty()) {
        // What a new conversation is judged and answered by, read before it is stored.
        const DbRead<bool> blocked = partnerBlocked(_db, c.partnerId, platform);
        const DbRead<DbRows> ads = priceRows(_db, c.adId);
        if (!blocked.ok() || !ads.ok())
            return false;
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        if (advert.contains(QStringLiteral("image"))) {
            if (advert.value(QStringLiteral("isActive")) == QJsonValue(false))
                c.adStatus = QStringLiteral("DELETED");
            const QJsonArray formats =
                advert.value(QStringLiteral("image")).toObject().value(QStringLiteral("formats")).toArray();
            if (!formats.isEmpty()) {
                const QString url = formats.first().toObject().value(QStringLiteral("url")).toString();
                c.adImage = fetchAdPicture(url, folder, QStringLiteral("M_") + safeFilePart(c.adId) + QStringLiteral(".jpg"));
            }
        }
        const int rowId = insertConversation(_db, c);
        if (rowId == 0)
            return false;
        copyPriceToRow(_db, *ads, rowId);
        if (spamCheck(_db, rowId, *blocked, c.shortText))
            return true;
        sendAutoReply(_db, account, client, c.json, *ads, rowId, c.key, QString());
        if (c.received.isEmpty())
            qWarning() << "lastmessage is empty -.-";
        if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
            announce(_db, rowId, c.partnerName, c.shortText, c.shortText, c.adTitle, c.adId, true);
        return true;
    }

    const DbRow &row = stored.first();
    if (unchanged(row, c))
        return fetchMissingPictures(_db, platform + QLatin1Char(':') + c.key, row, fetchText);
    c.json = fetchText();
    if (c.json.isEmpty())
        return false;
    c.adStatus = QStringLiteral("ACTIVE");
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (!updateConversation(_db, c, rowId))
        return false;
    const DbRead<DbRows> ads = priceRows(_db, c.adId);
    if (ads.ok())
        copyPriceToAd(_db, *ads, c.adId);
    if (row.value(QStringLiteral("folder")).toInt() == -50)
        return true;
    if (c.received.isEmpty())
        qWarning() << "lastmessage is empty -.-";
    if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
        announce(_db, rowId, c.partnerName, c.shortText, c.shortText, c.adTitle, c.adId, true);
    return true;
}
