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
// The last millisecond a stored time can show ("9999-12-31 23:59:59").
constexpr double kLastMillisecond = 253402300799999.0;

// A thread's or a party's key: its text, or a JSON number's digits; a blank one names nothing.
FieldRead<QString> keyOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member).then([](const QString &key) {
        return key.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
    });
}

// A send time in milliseconds since 1970 as local time text; a number no clock shows is not read.
FieldRead<QString> sendTime(const QJsonObject &message)
{
    return OutsideField::decimal(message, QStringLiteral("sendDate")).then([](double milliseconds) {
        if (!(milliseconds >= 0 && milliseconds <= kLastMillisecond))
            return FieldRead<QString>::otherType();
        const QDateTime sent = QDateTime::fromSecsSinceEpoch(qint64(milliseconds / 1000));
        return sent.isValid() ? FieldRead<QString>::read(sent.toString(kTimeFormat)) : FieldRead<QString>::otherType();
    });
}

// The thread of a list element (threadInstance.thread).
FieldRead<QJsonObject> threadOf(const QJsonObject &element)
{
    return OutsideField::object(OutsideField::at(element, {QStringLiteral("threadInstance"), QStringLiteral("thread")}));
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
        const FieldRead<QJsonArray> threads =
            OutsideField::array(OutsideField::at(document.object(), {QStringLiteral("result"), QStringLiteral("threads")}));
        if (!threads.ok())
            continue;
        for (const QJsonValue &threadValue : threads.value()) {
            if (appDown())
                return;
            const FieldRead<QJsonObject> elementRead = OutsideField::object(threadValue);
            const FieldRead<QJsonObject> thread = elementRead.then(threadOf);
            // A thread without its id can be neither asked for nor found again: it is not stored.
            const FieldRead<QString> keyRead =
                thread.then([](const QJsonObject &object) { return keyOf(object, QStringLiteral("threadId")); });
            if (!keyRead.ok()) {
                qWarning().noquote() << "A thread of" << display << "without a readable id is skipped";
                continue;
            }
            const QJsonObject &element = elementRead.value();
            const QString &key = keyRead.value();
            const FieldRead<QString> title =
                OutsideField::text(OutsideField::at(thread.value(), {QStringLiteral("advert"), QStringLiteral("subject")}));
            if (!readConversation(_db, display, platform + QLatin1Char(':') + key,
                                  shown(title).isEmpty() ? key : Statics::FixHtml(shown(title)),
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
    const FieldRead<QJsonObject> threadRead = threadOf(element);
    const FieldRead<QString> keyRead =
        threadRead.then([](const QJsonObject &object) { return keyOf(object, QStringLiteral("threadId")); });
    if (!keyRead.ok())
        return false;
    const QJsonObject &thread = threadRead.value();
    Conversation c;
    c.platform = platform;
    c.account = accountId;
    c.keyColumn = QStringLiteral("cid");
    c.key = keyRead.value();
    Field firstUserId = Field::absent();
    Field furtherUserId = Field::absent();
    bool first = true;
    const FieldRead<QJsonArray> participants = OutsideField::array(thread, QStringLiteral("participants"));
    for (const QJsonValue &participantValue : participants.ok() ? participants.value() : QJsonArray()) {
        const FieldRead<QJsonObject> participant = OutsideField::object(participantValue);
        // A user id is its digits: a number or a text of digits.
        const Field userId = participant.then([](const QJsonObject &object) {
            return OutsideField::whole(object, QStringLiteral("userId")).then([](qint64 id) {
                return Field::read(QString::number(id));
            });
        });
        const Field name = participant.then(
            [](const QJsonObject &object) { return OutsideField::text(object, QStringLiteral("displayName")); });
        if (first) {
            c.sellerName = name;
            c.userIdBuyer = userId;
            firstUserId = userId;
        } else {
            c.buyerName = name;
            c.userIdSeller = userId;
            furtherUserId = userId;
        }
        first = false;
        if (userId.ok() && token.contains(userId.value())) {
            // Written only when it changed: every thread names the account's own party. One not
            // read is no mailbox: the stored one stays, and the account's own messages with it.
            const Field mailbox = participant.then(
                [](const QJsonObject &object) { return keyOf(object, QStringLiteral("mailboxId")); });
            if (mailbox.ok() && mailbox.value() != ownMailbox) {
                // Unstored, the next round learns it again from its threads.
                if (!_db->setOption(QStringLiteral("mailboxId_") + QString::number(accountId), mailbox.value()))
                    qWarning().noquote() << "The mailbox of" << display << "was not stored:" << _db->lastError;
                ownMailbox = mailbox.value();
            }
        }
    }
    // Whose thread it is, told by its first party; with that party unread, its role is not told.
    const bool own = firstUserId.ok() && token.contains(firstUserId.value());
    c.role = firstUserId.ok() ? Field::read(own ? QStringLiteral("seller") : QStringLiteral("buyer")) : Field::absent();
    c.partnerName = c.sellerName;
    c.partnerId = shown(own ? furtherUserId : firstUserId);

    const FieldRead<QJsonObject> last = OutsideField::object(
        OutsideField::at(element, {QStringLiteral("lastMessageInstance"), QStringLiteral("message")}));
    if (last.ok()) {
        const QJsonObject &message = last.value();
        c.shortText = OutsideField::text(message, QStringLiteral("text")).then([](const QString &text) {
            return Field::read(oneLine(text));
        });
        c.received = sendTime(message);
        if (!c.received.ok() && message.contains(QStringLiteral("sendDate")))
            qWarning() << platform + QStringLiteral(" conversation date failed");
        // A sender not told is the partner: the account's own messages are known by its mailbox.
        const FieldRead<qint64> sender = OutsideField::whole(message, QStringLiteral("senderMailboxId"));
        if (sender.ok() && sender.value() == ownMailbox.toLongLong())
            c.boundness = Field::read(QStringLiteral("OUTBOUND"));
    }
    const FieldRead<QJsonObject> advertRead = OutsideField::object(thread, QStringLiteral("advert"));
    const QJsonObject advert = advertRead.ok() ? advertRead.value() : QJsonObject();
    c.adId = keyOf(advert, QStringLiteral("advertId"));
    c.adTitle = OutsideField::text(advert, QStringLiteral("subject"));
    const QString label = shown(c.adTitle).isEmpty() ? c.key : Statics::FixHtml(shown(c.adTitle));
    // The ads of the conversation; without its ad's number it is about none of the user's.
    const auto adsOf = [&]() { return c.adId.ok() ? priceRows(_db, c.adId.value()) : DbRead<DbRows>::read(DbRows()); };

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
        const DbRead<DbRows> ads = adsOf();
        if (!blocked.ok() || !ads.ok())
            return false;
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        const FieldRead<QJsonObject> image = OutsideField::object(advert, QStringLiteral("image"));
        if (image.ok()) {
            const FieldRead<bool> active = OutsideField::flag(advert, QStringLiteral("isActive"));
            if (active.ok() && !active.value())
                c.adStatus = Field::read(QStringLiteral("DELETED"));
            const FieldRead<QJsonArray> formats = OutsideField::array(image.value(), QStringLiteral("formats"));
            const Field url = formats.ok() && !formats.value().isEmpty()
                ? OutsideField::object(formats.value().first()).then([](const QJsonObject &format) {
                      return OutsideField::text(format, QStringLiteral("url"));
                  })
                : Field::absent();
            if (url.ok())
                c.adImage = fetchAdPicture(url.value(), folder,
                                           QStringLiteral("M_") + safeFilePart(c.adId.ok() ? c.adId.value() : c.key)
                                               + QStringLiteral(".jpg"));
        }
        const int rowId = insertConversation(_db, c);
        if (rowId == 0)
            return false;
        copyPriceToRow(_db, *ads, rowId);
        if (spamCheck(_db, rowId, *blocked, shown(c.shortText)))
            return true;
        sendAutoReply(_db, account, client, c.json, *ads, rowId, c.key, QString());
        if (!c.received.ok())
            qWarning() << "lastmessage is empty -.-";
        if (is(c.boundness, QStringLiteral("INBOUND")) && isToday(c.received))
            announce(_db, rowId, shown(c.partnerName), shown(c.shortText), shown(c.shortText), shown(c.adTitle),
                     shown(c.adId), true);
        return true;
    }

    const DbRow &row = stored.first();
    if (unchanged(row, c))
        return fetchMissingPictures(_db, platform + QLatin1Char(':') + c.key, row, fetchText);
    c.json = fetchText();
    if (c.json.isEmpty())
        return false;
    c.adStatus = Field::read(QStringLiteral("ACTIVE"));
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (!updateConversation(_db, c, rowId))
        return false;
    const DbRead<DbRows> ads = adsOf();
    if (ads.ok() && c.adId.ok())
        copyPriceToAd(_db, *ads, c.adId.value());
    if (row.value(QStringLiteral("folder")).toInt() == -50)
        return true;
    if (!c.received.ok())
        qWarning() << "lastmessage is empty -.-";
    if (is(c.boundness, QStringLiteral("INBOUND")) && isToday(c.received))
        announce(_db, rowId, shown(c.partnerName), shown(c.shortText), shown(c.shortText), shown(c.adTitle),
                 shown(c.adId), true);
    return true;
}
