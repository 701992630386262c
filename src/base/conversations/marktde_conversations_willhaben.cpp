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

#include <QUrl>
#include <QUrlQuery>

#include <limits>
#include <memory>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A key of the list (a conversation's, an item's, a user's): its text, or a JSON number's
// digits; a blank one names nothing.
FieldRead<QString> keyOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member).then([](const QString &key) {
        return key.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
    });
}

// The short record of an ad (its first advertSummary entry): the picture, the ad's number of its
// address ("…?adId=4711"), and its price in whole euros ("€ 1.120,-", "€ 12,50").
struct AdSummary
{
    FieldRead<QString> picture = FieldRead<QString>::absent();
    FieldRead<QString> number = FieldRead<QString>::absent();
    FieldRead<qint64> price = FieldRead<qint64>::absent();
};

AdSummary adSummary(const QString &record)
{
    AdSummary summary;
    const QJsonDocument document = QJsonDocument::fromJson(record.toUtf8());
    const FieldRead<QJsonArray> list = OutsideField::array(OutsideField::at(document.object(), {QStringLiteral("advertSummary")}));
    if (!list.ok() || list.value().isEmpty())
        return summary;
    const FieldRead<QJsonObject> first = OutsideField::object(list.value().first());
    if (!first.ok())
        return summary;
    summary.picture = OutsideField::text(first.value(), QStringLiteral("image")).then([](const QString &url) {
        return url.trimmed().isEmpty() ? FieldRead<QString>::absent() : FieldRead<QString>::read(url);
    });
    summary.number = OutsideField::text(first.value(), QStringLiteral("url")).then([](const QString &url) {
        return OutsideField::wholeText(QUrlQuery(QUrl(url).query()).queryItemValue(QStringLiteral("adId")))
            .then([](qint64 number) {
                return number > 0 ? FieldRead<QString>::read(QString::number(number)) : FieldRead<QString>::otherType();
            });
    });
    summary.price = OutsideField::text(first.value(), QStringLiteral("price")).then([](const QString &shown) {
        // willhaben writes whole euros as "1.120,-".
        QString amount = QString(shown).remove(QChar(0x20AC)).remove(QRegularExpression(QStringLiteral("\\s")));
        if (amount.endsWith(QLatin1String(",-")))
            amount = amount.left(amount.size() - 2) + QStringLiteral(",00");
        return OutsideField::decimalText(amount).then([](double euros) {
            return euros >= 0 && euros <= std::numeric_limits<int>::max() ? FieldRead<qint64>::read(qRound64(euros))
                                                                           : FieldRead<qint64>::otherType();
        });
    });
    return summary;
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
                const QJsonDocument answer = QJsonDocument::fromJson(client->GetAttachment(path, conversationId).toUtf8());
                const FieldRead<QString> url = OutsideField::text(OutsideField::at(answer.object(), {QStringLiteral("url")}));
                return url.ok() ? url.value() : QString();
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
        const FieldRead<QString> ownUserId = keyOf(document.object(), QStringLiteral("userId"));
        const FieldRead<QJsonArray> items = OutsideField::array(
            OutsideField::at(document.object(), {QStringLiteral("_embedded"), QStringLiteral("conversations")}));
        if (!items.ok())
            continue;
        for (const QJsonValue &value : items.value()) {
            if (appDown())
                return;
            const FieldRead<QJsonObject> elementRead = OutsideField::object(value);
            // A conversation without its id can be neither asked for nor found again: it is not stored.
            const Field key =
                elementRead.then([](const QJsonObject &element) { return keyOf(element, QStringLiteral("conversationId")); });
            if (!key.ok()) {
                qWarning().noquote() << "A conversation of" << display << "without a readable id is skipped";
                continue;
            }
            const QJsonObject &element = elementRead.value();
            const QString title = shown(OutsideField::text(element, QStringLiteral("subject")));
            if (!readConversation(_db, display, platform + QLatin1Char(':') + key.value(),
                                  title.isEmpty() ? key.value() : Statics::FixHtml(title),
                                  [&] {
                                      return willhabenConversation(_db, account, client.get(), element, ownUserId,
                                                                   folder, display);
                                  })
                || picturesMissing(platform + QLatin1Char(':') + key.value()))
                // A list read again next round finds what this one could not read.
                m_keptListAnswers.remove(accountId);
        }
    }
}

bool MarktDe_Conversations::willhabenConversation(Dbfunc *_db, const QMap<QString, QVariant> &account,
                                                  Api_Willhaben *client, const QJsonObject &element,
                                                  const FieldRead<QString> &ownUserId, const QString &folder,
                                                  const QString &display)
{
    const QString platform = PlatformId::willhaben();
    const int accountId = account.value(QStringLiteral("id")).toInt();
    const Field keyRead = keyOf(element, QStringLiteral("conversationId"));
    if (!keyRead.ok())
        return false;
    Conversation c;
    c.platform = platform;
    c.account = accountId;
    c.keyColumn = QStringLiteral("cidlong");
    c.key = keyRead.value();
    c.partnerName = OutsideField::text(element, QStringLiteral("partnerName"));
    const Field partnerId = keyOf(element, QStringLiteral("partnerId"));
    c.partnerId = shown(partnerId);
    const Field itemId = keyOf(element, QStringLiteral("itemId"));
    c.adTitle = OutsideField::text(element, QStringLiteral("subject"));
    c.shortText = OutsideField::text(element, QStringLiteral("lastMessagePreview")).then([](const QString &preview) {
        return Field::read(oneLine(preview));
    });
    c.received = OutsideField::text(element, QStringLiteral("lastMessageDate")).then([](const QString &date) {
        return Field::read(localTimeText(date));
    });
    if (!QDateTime::fromString(shown(c.received), kTimeFormat).isValid())
        qWarning().noquote() << shown(c.received) + QStringLiteral("empty date willhaben");
    const QString key = platform + QLatin1Char(':') + c.key;
    const QString label = shown(c.adTitle).isEmpty() ? c.key : Statics::FixHtml(shown(c.adTitle));

    const DbRead<DbRows> storedRead =
        _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cidlong=? AND account=?"), {c.key, accountId});
    if (!storedRead.ok()) {
        qWarning().noquote() << "Conversation" << c.key << "waits for the next round:" << storedRead.error();
        return false;
    }
    const DbRows &stored = *storedRead;
    const QString announceText = shown(c.shortText).isEmpty() ? tr("hat einen Anhang gesendet") : shown(c.shortText);
    // The messages as the conversation document with its attachments; empty when they could not be read.
    QString boundness = QStringLiteral("INBOUND");
    const auto fetchText = [&]() {
        ConversationAnswer notes;
        const QString text = client->GetConversationText(c.key, &notes.repaired);
        const QString json = text.isEmpty()
            ? QString()
            : resolveAttachments(ConversationDocument::ConvertWillhabenAtToEbay(text, boundness), client, c.key, folder,
                                 &m_refusedPictures, &notes.picturesMissing);
        c.boundness = Field::read(boundness);
        conversationText(_db, display, key, label, text, !text.isEmpty(), notes, client->GetLastErrorMessage());
        return json;
    };

    if (stored.isEmpty()) {
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        const AdSummary summary = itemId.ok() ? adSummary(client->GetAdShort(itemId.value())) : AdSummary();
        if (summary.picture.ok())
            c.adImage = fetchAdPicture(summary.picture.value(), folder,
                                       Statics::HashString(summary.picture.value()) + QStringLiteral(".jpg"));
        // Stored willhaben conversations carry the item and the ad's number joined.
        if (itemId.ok() && summary.number.ok())
            c.adId = Field::read(itemId.value() + QLatin1Char('|') + summary.number.value());
        // Whether the ad is the user's own decides the role; read with what the conversation is
        // judged and answered by, before it is stored. Without the ad's number it is not told.
        const DbRead<int> ownAd = summary.number.ok()
            ? _db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_itemid=?"),
                               {summary.number.value()})
            : DbRead<int>::read(-1);
        const DbRead<DbRows> ads = c.adId.ok() ? priceRows(_db, c.adId.value()) : DbRead<DbRows>::read(DbRows());
        const DbRead<bool> blocked = partnerBlocked(_db, c.partnerId, platform);
        if (!ownAd.ok() || !ads.ok() || !blocked.ok()) {
            if (!ownAd.ok())
                qWarning().noquote() << "Conversation" << c.key << "waits for the next round:" << ownAd.error();
            return false;
        }
        c.role = *ownAd < 0 ? Field::absent()
                            : Field::read(*ownAd > 0 ? QStringLiteral("seller") : QStringLiteral("buyer"));
        c.buyerName = Field::read(QStringLiteral("xyz"));
        c.sellerName = c.partnerName;
        c.userIdBuyer = partnerId;
        c.userIdSeller = ownUserId;
        const int rowId = insertConversation(_db, c);
        if (rowId == 0)
            return false;
        if (!ads->isEmpty()) {
            copyPriceToRow(_db, *ads, rowId);
        } else if (summary.price.ok()
                   && !_db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=0 WHERE id=?"),
                                       {summary.price.value(), rowId})) {
            qWarning().noquote() << "Conversation" << rowId << "keeps no price:" << _db->lastError;
        }
        if (spamCheck(_db, rowId, *blocked, shown(c.shortText)))
            return true;
        sendAutoReply(_db, account, client, c.json, *ads, rowId, c.key, c.key);
        if (!c.received.ok())
            qWarning() << "lastmessage is empty willhaben -.-";
        if (is(c.boundness, QStringLiteral("INBOUND")) && isToday(c.received))
            announce(_db, rowId, shown(c.partnerName), announceText, announceText, shown(c.adTitle), shown(c.adId), true);
        else
            sendHistory(_db, announceText, shown(c.adTitle), platform, QStringLiteral("newmessage"),
                        QString::number(rowId), QString());
        return true;
    }

    const DbRow &row = stored.first();
    if (unchanged(row, c))
        return fetchMissingPictures(_db, key, row, fetchText);
    c.json = fetchText();
    if (c.json.isEmpty())
        return false;
    c.userIdBuyer = partnerId;
    c.userIdSeller = ownUserId;
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (!updateConversation(_db, c, rowId))
        return false;
    // Stored willhaben conversations carry the joined ad id.
    if (itemId.ok()) {
        const DbRead<DbRows> ads = priceRows(_db, itemId.value());
        if (ads.ok())
            copyPriceToAd(_db, *ads, row.value(QStringLiteral("adid")).toString());
    }
    if (!c.received.ok())
        qWarning() << "lastmessage is empty willhaben -.-";
    if (row.value(QStringLiteral("folder")).toInt() != -50 && is(c.boundness, QStringLiteral("INBOUND"))
        && isToday(c.received))
        announce(_db, rowId, shown(c.partnerName), announceText, announceText, shown(c.adTitle), shown(itemId), true);
    return true;
}
