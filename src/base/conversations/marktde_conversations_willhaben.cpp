// The willhaben refresher: conversations of private accounts into conversationsx (cidlong).
#include "conversations/marktde_conversations.h"

#include "common/attachmentpictures.h"
#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/conversationanswer.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <memory>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// Replaces the converter's "DOLOAD[path]" markers by the local names of the attachments; an
// attachment refused as no fit picture is named by none, one that could not be fetched is
// noted in `missing` for a later round. An attachment is named and remembered by its path: the
// access URL asked for it is signed anew at every ask.
QString resolveAttachments(QString json, Api_Willhaben *client, const QString &conversationId, const QString &folder,
                           RefusedPictures *refused, bool *missing)
{
    const QString marker = QStringLiteral("DOLOAD[");
    for (int start = json.indexOf(marker); start >= 0; start = json.indexOf(marker)) {
        const int end = json.indexOf(QLatin1Char(']'), start);
        if (end < 0)
            break;
        const QString path = json.mid(start + marker.size(), end - start - marker.size());
        // The MD5 of the path: nothing of the marketplace's path reaches the file name.
        const AttachmentPictures::Settled settled = AttachmentPictures::settle(
            PlatformId::willhaben() + QLatin1Char(':') + path, folder, Statics::HashString(path),
            [client, &path, &conversationId] {
                return Statics::getstr(client->GetAttachment(path, conversationId), QStringLiteral("\"url\":\""),
                                       QStringLiteral("\""));
            },
            nullptr,
            [client](const QString &url, QByteArray *bytes) { return client->fetchFile(url, bytes); },
            refused);
        if (settled.missing)
            *missing = true;
        json.replace(marker + path + QLatin1Char(']'), settled.file);
    }
    return json;
}
} // namespace

void MarktDe_Conversations::RefreshConversationsWillhabenAt(Dbfunc *_db)
{
    const QString platform = PlatformId::willhaben();
    const QString folder = _db->getCurrentMessageImageDir();
    // Business accounts have no mailbox here.
    const DbRead<DbRows> accounts =
        activeAccounts(_db, platform, QStringLiteral(" AND (extradata IS NULL OR extradata = '')"));
    if (!accounts.ok())
        return;
    for (const DbRow &account : *accounts) {
        const QString display = displayName(account, QStringLiteral(" - willhaben"));
        int accountId = 0;
        if (!startAccount(account, display, accountId))
            return;
        const QString user = account.value(QStringLiteral("username")).toString();
        auto client = std::make_unique<Api_Willhaben>(user, account.value(QStringLiteral("password")).toString(),
                                                      account.value(QStringLiteral("extradata")).toString(),
                                                      account.value(QStringLiteral("token")).toString(), _db);
        QString answer;
        bool commercial = false;
        if (!client->ValidateAccount(answer, commercial, false)) {
            accountOffline(_db, accountId, display, client->GetLastErrorMessage());
            continue;
        }
        if (appDown())
            return;
        QString list = client->GetConversations();
        if (client->authenticationRequired) {
            qInfo() << "try relogin";
            // A login over a kept old session is no new one: the account waits for the next round.
            if (!_db->executeSQL(QStringLiteral("DELETE FROM options WHERE optionname LIKE ? ESCAPE '!'"),
                                 {Dbfunc::likeLiteral(Statics::HashString(user) + QStringLiteral("_t")) + QLatin1Char('%')})) {
                qWarning().noquote() << "willhaben: the old session of" << display << "could not be dropped:"
                                     << _db->lastError;
                accountOffline(_db, accountId, display, Dbfunc::failureCause(_db->lastError));
                continue;
            }
            if (client->doLogin(answer, commercial, false))
                list = client->GetConversations();
        }
        if (list.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            accountOffline(_db, accountId, display, client->GetLastErrorMessage());
            continue;
        }
        QJsonDocument document;
        if (!readChangedList(_db, accountId, list, user, display, document))
            continue;
        const QString ownUserId = stringOf(document.object(), QStringLiteral("userId"));
        const QJsonArray items =
            document.object().value(QStringLiteral("_embedded")).toObject().value(QStringLiteral("conversations")).toArray();
        for (const QJsonValue &value : items) {
            if (appDown())
                return;
            const QJsonObject element = value.toObject();
            const QString key = stringOf(element, QStringLiteral("conversationId"));
            const QString title = stringOf(element, QStringLiteral("subject"));
            if (!readConversation(_db, display, platform + QLatin1Char(':') + key,
                                  title.isEmpty() ? key : Statics::FixHtml(title),
                                  [&] {
                                      return willhabenConversation(_db, account, client.get(), element, ownUserId,
                                                                   folder, display);
                                  })
                || picturesMissing(platform + QLatin1Char(':') + key))
                // A list read again next round finds what this one could not read.
                m_keptListAnswers.remove(accountId);
        }
    }
}

bool MarktDe_Conversations::willhabenConversation(Dbfunc *_db, const QMap<QString, QVariant> &account,
                                                  Api_Willhaben *client, const QJsonObject &element,
                                                  const QString &ownUserId, const QString &folder,
                                                  const QString &display)
{
    const QString platform = PlatformId::willhaben();
    const int accountId = account.value(QStringLiteral("id")).toInt();
    Conversation c;
    c.platform = platform;
    c.account = accountId;
    c.keyColumn = QStringLiteral("cidlong");
    c.key = stringOf(element, QStringLiteral("conversationId"));
    c.partnerName = stringOf(element, QStringLiteral("partnerName"));
    c.partnerId = stringOf(element, QStringLiteral("partnerId"));
    const QString itemId = stringOf(element, QStringLiteral("itemId"));
    c.adTitle = stringOf(element, QStringLiteral("subject"));
    c.shortText = oneLine(stringOf(element, QStringLiteral("lastMessagePreview")));
    const QString date = stringOf(element, QStringLiteral("lastMessageDate"));
    c.received = localTimeText(date);
    if (!QDateTime::fromString(c.received, kTimeFormat).isValid())
        qWarning().noquote() << c.received + QStringLiteral("empty date willhaben");
    const QString key = platform + QLatin1Char(':') + c.key;
    const QString label = c.adTitle.isEmpty() ? c.key : Statics::FixHtml(c.adTitle);

    const DbRead<DbRows> storedRead =
        _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cidlong=? AND account=?"), {c.key, accountId});
    if (!storedRead.ok()) {
        qWarning().noquote() << "Conversation" << c.key << "waits for the next round:" << storedRead.error();
        return false;
    }
    const DbRows &stored = *storedRead;
    const QString announceText = c.shortText.isEmpty() ? tr("hat einen Anhang gesendet") : c.shortText;
    // The messages as the conversation document with its attachments; empty when they could not be read.
    const auto fetchText = [&]() {
        ConversationAnswer notes;
        const QString text = client->GetConversationText(c.key, &notes.repaired);
        const QString json = text.isEmpty()
            ? QString()
            : resolveAttachments(ConversationDocument::ConvertWillhabenAtToEbay(text, c.boundness), client, c.key, folder,
                                 &m_refusedPictures, &notes.picturesMissing);
        conversationText(_db, display, key, label, text, !text.isEmpty(), notes, client->GetLastErrorMessage());
        return json;
    };

    if (stored.isEmpty()) {
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        const QString record = client->GetAdShort(itemId);
        const QString picture = Statics::getstr(record, QStringLiteral("\"image\" : \""), QStringLiteral("\""));
        if (!picture.isEmpty())
            c.adImage = fetchAdPicture(picture, folder, Statics::HashString(picture) + QStringLiteral(".jpg"));
        const QString adNumber = Statics::getstr(record, QStringLiteral("adId="), QStringLiteral("\""));
        c.adId = itemId + QLatin1Char('|') + adNumber;
        // Whether the ad is the user's own decides the role; read with what the conversation is
        // judged and answered by, before it is stored.
        const DbRead<int> ownAd =
            _db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_itemid=?"), {adNumber});
        const DbRead<DbRows> ads = priceRows(_db, c.adId);
        const DbRead<bool> blocked = partnerBlocked(_db, c.partnerId, platform);
        if (!ownAd.ok() || !ads.ok() || !blocked.ok()) {
            if (!ownAd.ok())
                qWarning().noquote() << "Conversation" << c.key << "waits for the next round:" << ownAd.error();
            return false;
        }
        c.role = *ownAd > 0 ? QStringLiteral("seller") : QStringLiteral("buyer");
        c.buyerName = QStringLiteral("xyz");
        c.sellerName = c.partnerName;
        c.userIdBuyer = QString::number(c.partnerId.toLongLong());
        c.userIdSeller = QString::number(ownUserId.toLongLong());
        const int rowId = insertConversation(_db, c);
        if (rowId == 0)
            return false;
        if (!ads->isEmpty()) {
            copyPriceToRow(_db, *ads, rowId);
        } else {
            QString price = Statics::getstr(record, QStringLiteral("\"price\" : \""), QStringLiteral("\""));
            price.remove(QRegularExpression(QStringLiteral("[^0-9]")));
            if (!price.isEmpty()
                && !_db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=0 WHERE id=?"),
                                    {price.left(9).toInt(), rowId}))
                qWarning().noquote() << "Conversation" << rowId << "keeps no price:" << _db->lastError;
        }
        if (spamCheck(_db, rowId, *blocked, c.shortText))
            return true;
        sendAutoReply(_db, account, client, c.json, *ads, rowId, c.key, c.key);
        if (c.received.isEmpty())
            qWarning() << "lastmessage is empty willhaben -.-";
        if (c.boundness == QLatin1String("INBOUND") && isToday(c.received))
            announce(_db, rowId, c.partnerName, announceText, announceText, c.adTitle, c.adId, true);
        else
            sendHistory(_db, announceText, c.adTitle, platform, QStringLiteral("newmessage"), QString::number(rowId),
                        QString());
        return true;
    }

    const DbRow &row = stored.first();
    if (unchanged(row, c))
        return fetchMissingPictures(_db, key, row, fetchText);
    c.json = fetchText();
    if (c.json.isEmpty())
        return false;
    c.userIdBuyer = c.partnerId;
    c.userIdSeller = ownUserId;
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (!updateConversation(_db, c, rowId))
        return false;
    // Stored willhaben conversations carry the joined ad id.
    const DbRead<DbRows> ads = priceRows(_db, itemId);
    if (ads.ok())
        copyPriceToAd(_db, *ads, row.value(QStringLiteral("adid")).toString());
    if (c.received.isEmpty())
        qWarning() << "lastmessage is empty willhaben -.-";
    if (row.value(QStringLiteral("folder")).toInt() != -50 && c.boundness == QLatin1String("INBOUND")
        && isToday(c.received))
        announce(_db, rowId, c.partnerName, announceText, announceText, c.adTitle, itemId, true);
    return true;
}
