// The Quoka refresher: the inbox into conversationsx (cidlong), outside the nightly maintenance.
#include "conversations/marktde_conversations.h"

#include "marketplaces/api_quoka.h"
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
    for (const DbRow &account : activeAccounts(_db, platform)) {
        if (appDown())
            return;
        const int accountId = account.value(QStringLiteral("id")).toInt();
        const QString display = displayName(account, QStringLiteral(" - Quoka"));
        const int hour = now().time().hour();
        if (hour == 0 || hour == 1) {
            emit SendAccountStatus(accountId, 3, display + QStringLiteral(" (Maintenance 0:00-2:00)"));
            continue;
        }
        emit SendAccountStatus(accountId, 2, display + QStringLiteral(" (Checking...)"));
        const QString token = account.value(QStringLiteral("token")).toString();
        auto client = std::make_unique<Api_Quoka>(account.value(QStringLiteral("username")).toString(),
                                                  account.value(QStringLiteral("password")).toString(), token, _db);
        if (token.isEmpty()) {
            // Only an accepted login becomes the stored session; its conversations follow next round.
            QString answer;
            bool commercial = false;
            if (!client->ValidateAccount(answer, commercial, false)) {
                emit SendAccountStatus(accountId, 0, display + QStringLiteral(" (Offline)"));
                continue;
            }
            _db->executeSQL(QStringLiteral("UPDATE accounts SET token=? WHERE id=?"), {answer, accountId});
            emit SendAccountStatus(accountId, 2, display + QStringLiteral(" (Online)"));
            continue;
        }
        if (appDown())
            return;
        const QList<ConversationItem *> list = client->GetMyConversations();
        const auto release = qScopeGuard([&list] { qDeleteAll(list); });
        if (list.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            _db->executeSQL(QStringLiteral("UPDATE accounts SET token='' WHERE id=?"), {accountId});
            emit SendAccountStatus(accountId, 0, display + QStringLiteral(" (Offline)"));
            continue;
        }
        emit SendAccountStatus(accountId, 1, checkedText(display));
        for (const ConversationItem *item : list) {
            if (appDown())
                return;
            Conversation c;
            c.platform = platform;
            c.account = accountId;
            c.keyColumn = QStringLiteral("cidlong");
            c.key = item->conversationId;
            c.adId = item->adno;
            c.adTitle = item->adTitle;
            c.adStatus = item->adState;
            c.partnerName = QString(item->fromTitle).remove(QStringLiteral("Nachricht von ")).trimmed();
            c.buyerName = c.partnerName;
            c.sellerName = c.partnerName;
            c.userIdBuyer = QStringLiteral("0");
            c.userIdSeller = QStringLiteral("0");
            c.boundness = item->boundness;
            c.role = c.boundness == QLatin1String("OUTBOUND") ? QStringLiteral("buyer") : QStringLiteral("seller");
            c.received = item->updated.isValid() ? item->updated.toString(kTimeFormat) : QString();
            c.shortText = item->latestMessage;

            // The same conversation id under another account is another conversation.
            const DbRows stored = _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cidlong=? AND account=?"),
                                              {c.key, accountId});
            if (!_db->lastError.isEmpty())
                continue;
            const DbRows ads = _db->select(QStringLiteral("SELECT * FROM items WHERE quokaid=? OR itemid=?"),
                                           {c.adId, QStringLiteral("S_") + c.adId});
            if (stored.isEmpty()) {
                c.json = client->GetMyConversationsText(c.key, &m_refusedPictures);
                if (!item->adPic.isEmpty())
                    c.adImage = fetchAdPicture(item->adPic, folder,
                                               QStringLiteral("Q_") + safeFilePart(c.adId) + QStringLiteral(".jpg"));
                const int rowId = insertConversation(_db, c);
                if (rowId == 0)
                    continue;
                copyPriceToRow(_db, ads, rowId);
                if (spamCheck(_db, rowId, c.key, platform, c.shortText))
                    continue;
                sendAutoReply(_db, account, client.get(), c.json, ads, rowId, c.key, c.key);
                if (c.received.isEmpty())
                    qWarning() << "lastmessage is empty quoka -.-";
                if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
                    announce(_db, rowId, c.partnerName, c.shortText, c.shortText, item->adTitle, c.adId, true);
                continue;
            }
            const DbRow &row = stored.first();
            if (row.value(QStringLiteral("receiveddate")).toString() == c.received
                && !row.value(QStringLiteral("jsontextdata")).toString().isEmpty())
                continue;
            c.json = client->GetMyConversationsText(c.key, &m_refusedPictures);
            if (c.json.isEmpty())
                continue;
            const int rowId = row.value(QStringLiteral("id")).toInt();
            if (!updateConversation(_db, c, rowId))
                return;
            copyPriceToAd(_db, ads, c.adId);
            if (c.received.isEmpty())
                qWarning() << "lastmessage is empty quoka -.-";
            if (row.value(QStringLiteral("folder")).toInt() != -50 && c.boundness == QLatin1String("INBOUND")
                && isToday(c.received))
                announce(_db, rowId, c.partnerName, c.shortText, c.shortText, item->adTitle, c.adId, true);
        }
    }
}
