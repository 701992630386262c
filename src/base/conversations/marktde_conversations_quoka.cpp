// The Quoka refresher: the inbox into conversationsx (cidlong), outside the nightly maintenance.
#include "conversations/marktde_conversations.h"

#include "common/statics.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/conversationanswer.h"
#include "storage/conversationitem.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QScopeGuard>

#include <memory>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
} // namespace

void MarktDe_Conversations::RefreshConverationsQuoka(Dbfunc *_db)
{
    const QString platform = PlatformId::quoka();
    const QString folder = _db->getCurrentMessageImageDir();
    const DbRead<DbRows> accounts = activeAccounts(_db, platform);
    if (!accounts.ok())
        return;
    for (const DbRow &account : *accounts) {
        if (appDown())
            return;
        const int accountId = account.value(QStringLiteral("id")).toInt();
        const QString display = displayName(account, QStringLiteral(" - Quoka"));
        const int hour = now().time().hour();
        if (hour == 0 || hour == 1) {
            emit SendAccountStatus(accountId, 3, display + QLatin1Char(' ') + tr("(Wartung von 0 bis 2 Uhr)"));
            continue;
        }
        emit SendAccountStatus(accountId, 2, display + QLatin1Char(' ') + tr("(wird geprüft …)"));
        const QString token = account.value(QStringLiteral("token")).toString();
        auto client = std::make_unique<Api_Quoka>(account.value(QStringLiteral("username")).toString(),
                                                  account.value(QStringLiteral("password")).toString(), token, _db);
        if (token.isEmpty()) {
            // Only an accepted login becomes the stored session; its conversations follow next round.
            QString answer;
            bool commercial = false;
            if (!client->ValidateAccount(answer, commercial, false)) {
                accountOffline(_db, accountId, display, client->GetLastErrorMessage());
                continue;
            }
            // Unstored, the next round signs in again.
            if (!_db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"), {answer, accountId}))
                qWarning().noquote() << "Quoka: the session of" << display << "was not stored:" << _db->lastError;
            emit SendAccountStatus(accountId, 2, display + QLatin1Char(' ') + tr("(angemeldet)"));
            continue;
        }
        if (appDown())
            return;
        const QList<ConversationItem *> list = client->GetMyConversations();
        const auto release = qScopeGuard([&list] { qDeleteAll(list); });
        if (list.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            // Only a session Quoka turned away goes: dropped in an outage, every round would sign in
            // again for nothing and show the account online in between.
            if (client->sessionRefused
                && !_db->executeSQL(QStringLiteral("UPDATE accounts SET token='' WHERE id=?"), {accountId}))
                qWarning().noquote() << "Quoka: the refused session could not be dropped:" << _db->lastError;
            accountOffline(_db, accountId, display, client->GetLastErrorMessage());
            continue;
        }
        accountChecked(accountId, display);
        for (const ConversationItem *item : list) {
            if (appDown())
                return;
            const QString title = item->adTitle.ok() ? item->adTitle.value() : QString();
            readConversation(_db, display, platform + QLatin1Char(':') + item->conversationId,
                             title.isEmpty() ? item->conversationId : Statics::FixHtml(title),
                             [&] { return quokaConversation(_db, account, client.get(), *item, folder, display); });
        }
    }
}

bool MarktDe_Conversations::quokaConversation(Dbfunc *_db, const QMap<QString, QVariant> &account, Api_Quoka *client,
                                              const ConversationItem &item, const QString &folder,
                                              const QString &display)
{
    const QString platform = PlatformId::quoka();
    const int accountId = account.value(QStringLiteral("id")).toInt();
    Conversation c;
    c.platform = platform;
    c.account = accountId;
    c.keyColumn = QStringLiteral("cidlong");
    c.key = item.conversationId;
    c.adId = item.adno;
    c.adTitle = item.adTitle;
    c.adStatus = item.adState;
    c.partnerName =
        item.fromTitle.then([](const QString &from) { return Field::read(QString(from).remove(QStringLiteral("Nachricht von ")).trimmed()); });
    c.buyerName = c.partnerName;
    c.sellerName = c.partnerName;
    c.userIdBuyer = Field::read(QStringLiteral("0"));
    c.userIdSeller = Field::read(QStringLiteral("0"));
    c.boundness = Field::read(item.boundness);
    c.role = Field::read(item.boundness == QLatin1String("OUTBOUND") ? QStringLiteral("buyer") : QStringLiteral("seller"));
    c.received = item.updated.then([](const QDateTime &updated) {
        return updated.isValid() ? Field::read(updated.toString(kTimeFormat)) : Field::otherType();
    });
    c.shortText = item.latestMessage;
    const QString key = platform + QLatin1Char(':') + c.key;
    const QString label = shown(c.adTitle).isEmpty() ? c.key : Statics::FixHtml(shown(c.adTitle));

    // The same conversation id under another account is another conversation.
    const DbRead<DbRows> storedRead =
        _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cidlong=? AND account=?"), {c.key, accountId});
    // Without its ad's number the conversation is about no ad of the user's.
    const DbRead<DbRows> adsRead = c.adId.ok()
        ? _db->select(QStringLiteral("SELECT * FROM items WHERE quokaid=? OR itemid=?"),
                      {c.adId.value(), QStringLiteral("S_") + c.adId.value()})
        : DbRead<DbRows>::read(DbRows());
    if (!storedRead.ok() || !adsRead.ok()) {
        qWarning().noquote() << "Conversation" << c.key << "waits for the next round:"
                             << (storedRead.ok() ? adsRead.error() : storedRead.error());
        return false;
    }
    const DbRows &stored = *storedRead;
    const DbRows &ads = *adsRead;
    // The messages as the conversation document; empty when they could not be read. Nothing is
    // stored then: an empty document would be taken for a conversation without a message of the user.
    const auto fetchText = [&]() {
        ConversationAnswer notes;
        notes.refused = &m_refusedPictures;
        const QString text = client->GetMyConversationsText(c.key, &notes);
        return conversationText(_db, display, key, label, text, !text.isEmpty(), notes, client->GetLastErrorMessage());
    };
    if (stored.isEmpty()) {
        const DbRead<bool> blocked = partnerBlocked(_db, c.key, platform);
        if (!blocked.ok())
            return false;
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        if (item.adPic.ok() && !item.adPic.value().isEmpty())
            c.adImage = fetchAdPicture(item.adPic.value(), folder,
                                       QStringLiteral("Q_") + safeFilePart(c.adId.ok() ? c.adId.value() : c.key)
                                           + QStringLiteral(".jpg"));
        const int rowId = insertConversation(_db, c);
        if (rowId == 0)
            return false;
        copyPriceToRow(_db, ads, rowId);
        if (spamCheck(_db, rowId, *blocked, shown(c.shortText)))
            return true;
        sendAutoReply(_db, account, client, c.json, ads, rowId, c.key, c.key);
        if (!c.received.ok())
            qWarning() << "lastmessage is empty quoka -.-";
        if (is(c.boundness, QStringLiteral("INBOUND")) && isToday(c.received))
            announce(_db, rowId, shown(c.partnerName), shown(c.shortText), shown(c.shortText), shown(c.adTitle),
                     shown(c.adId), true);
        return true;
    }
    const DbRow &row = stored.first();
    if (unchanged(row, c))
        return fetchMissingPictures(_db, key, row, fetchText);
    c.json = fetchText();
    if (c.json.isEmpty())
        return false;
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (!updateConversation(_db, c, rowId))
        return false;
    if (c.adId.ok())
        copyPriceToAd(_db, ads, c.adId.value());
    if (!c.received.ok())
        qWarning() << "lastmessage is empty quoka -.-";
    if (row.value(QStringLiteral("folder")).toInt() != -50 && is(c.boundness, QStringLiteral("INBOUND"))
        && isToday(c.received))
        announce(_db, rowId, shown(c.partnerName), shown(c.shortText), shown(c.shortText), shown(c.adTitle),
                 shown(c.adId), true);
    return true;
}
