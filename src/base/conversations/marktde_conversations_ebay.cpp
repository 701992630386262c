// The eBay Kleinanzeigen refresher: a probe per account, then up to five list pages.
#include "conversations/marktde_conversations.h"

#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/conversationanswer.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace {
constexpr int kPageSize = 30;
constexpr int kMaxPages = 5;

QString decimal(const QJsonValue &value)
{
    return QString::number(value.toVariant().toLongLong());
}

// The newest message's text without the marketplace's mail head and sold-item hint.
QString cleanedShortText(QString text)
{
    const QString soldHint = QStringLiteral("Artikel bereits verkauft? Löschen Sie ");
    if (text.contains(soldHint))
        text = text.left(text.indexOf(soldHint));
    const QString head = QStringLiteral("Nachricht von:");
    if (text.contains(head))
        text = text.mid(text.indexOf(head) + head.size()).trimmed();
    while (!text.isEmpty() && (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))))
        text = text.left(text.size() - 1).trimmed();
    return text;
}

QString priceTypeCode(const QString &type)
{
    if (type == QLatin1String("PLEASE_CONTACT"))
        return QStringLiteral("1");
    if (type == QLatin1String("FREE"))
        return QStringLiteral("2");
    return QStringLiteral("0");
}

bool ownMessageIsLast(const QString &text)
{
    return text.lastIndexOf(QLatin1String("OUTBOUND")) > text.lastIndexOf(QLatin1String("INBOUND"));
}
} // namespace

QString MarktDe_Conversations::getLastMessageModifiedDate(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << QStringLiteral("Reading GetConversations Json failed: ") + QString::number(error.error);
        return QStringLiteral("none");
    }
    const QJsonArray list = document.object().value(QStringLiteral("conversations")).toArray();
    if (list.isEmpty() || !list.first().toObject().contains(QStringLiteral("receivedDate")))
        return QStringLiteral("none");
    return list.first().toObject().value(QStringLiteral("receivedDate")).toString();
}

void MarktDe_Conversations::RefreshConverationsEbay(Dbfunc *_db)
{
    const QString platform = PlatformId::ebayKleinanzeigen();
    const QString folder = _db->getCurrentMessageImageDir();
    const OptionRead popUpOld = _db->getOption(QStringLiteral("PopUpConversationsOld"));
    if (!popUpOld.ok()) {
        qWarning().noquote() << "No conversations of" << platform
                             << "are read this round: the option PopUpConversationsOld could not be read:"
                             << popUpOld.error();
        return;
    }
    const bool announceOld = popUpOld.valueOr(QStringLiteral("0")) == QLatin1String("1");
    const DbRead<DbRows> accounts = activeAccounts(_db, platform);
    if (!accounts.ok())
        return;
    for (const DbRow &account : *accounts) {
        const QString display = displayName(account, QStringLiteral(" - eBay Kl."));
        int accountId = 0;
        if (!startAccount(account, display, accountId))
            return;
        const QString key = QString::number(accountId);
        const QString user = account.value(QStringLiteral("username")).toString();
        if (appDown())
            return;
        QString token = account.value(QStringLiteral("token")).toString();
        auto client = std::make_unique<Api_Ebay_Kleinanzeigen>(user, account.value(QStringLiteral("password")).toString(),
                                                               Statics::GetTokenFromString(token), _db);
        if (!token.contains(QLatin1String("accountType"))) {
            QString answer;
            bool commercial = false;
            const bool valid = client->ValidateAccount(answer, commercial, false);
            token = answer;
            if (valid) {
                // Unstored, the account is validated again next round.
                if (!_db->executeSQL(QStringLiteral("UPDATE accounts SET token = ? WHERE id=?"), {answer, accountId}))
                    qWarning().noquote() << "The token of" << display << "was not stored:" << _db->lastError;
                client->token = Statics::GetTokenFromString(answer);
            }
        }
        if (!token.contains(QLatin1String("accountType"))) {
            const QString error = client->GetLastErrorMessage();
            // Named by its name and id: the login address stays out of the log.
            qWarning().noquote() << QStringLiteral("Account can't check! ") + account.value(QStringLiteral("accountname")).toString()
                    + QStringLiteral(" (id ") + key + QStringLiteral("), error thrown: ") + error;
            if (!_db->executeSQL(QStringLiteral("UPDATE accounts SET token = '' WHERE id=?"), {accountId}))
                qWarning().noquote() << "The token of" << display << "stays stored:" << _db->lastError;
            if (m_newestDates.contains(key))
                m_newestDates.insert(key, QString());
            if (!error.contains(QLatin1String("Security Vio")) && error.contains(QLatin1String("nknown user")))
                accountFailed(_db, accountId, display + QLatin1Char(' ') + tr("(Zugangsdaten falsch)"), display,
                              tr("Die Nachrichten konnten nicht abgerufen werden: die Zugangsdaten sind falsch."));
            else
                accountOffline(_db, accountId, display, error);
            continue;
        }

        const QString probe = client->GetConversations(1, 1);
        if (probe.contains(QLatin1String("Unknown user"))) {
            accountFailed(_db, accountId, display + QLatin1Char(' ') + tr("(Zugang ungültig)"), display,
                          tr("Die Nachrichten konnten nicht abgerufen werden: der Zugang ist ungültig."));
            continue;
        }
        // A probe that got no answer tells nothing about the newest conversation.
        if (probe.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
            qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
            accountOffline(_db, accountId, display, client->GetLastErrorMessage());
            continue;
        }
        const QString newest = getLastMessageModifiedDate(probe);
        if (m_newestDates.contains(key) && (m_newestDates.value(key) == newest || newest.isEmpty())) {
            accountChecked(accountId, display);
            continue;
        }
        m_newestDates.insert(key, newest);

        const bool readBefore = m_readAccounts.contains(accountId);
        if (!readBefore)
            m_readAccounts << accountId;
        // Anything skipped or cut short makes the next round read the list again.
        bool complete = true;
        bool failed = false;
        for (int page = 1; page <= kMaxPages; ++page) {
            const QString answer = client->GetConversations(kPageSize, page);
            if (answer.contains(QLatin1String("Unknown user"))) {
                accountFailed(_db, accountId, display + QLatin1Char(' ') + tr("(Zugang ungültig)"), display,
                              tr("Die Nachrichten konnten nicht abgerufen werden: der Zugang ist ungültig."));
                complete = false;
                failed = true;
                break;
            }
            if (appDown()) {
                m_newestDates.insert(key, QString());
                return;
            }
            if (answer.isEmpty() && !client->GetLastErrorMessage().isEmpty()) {
                qWarning().noquote() << "Api Error: " + client->GetLastErrorMessage();
                accountOffline(_db, accountId, display, client->GetLastErrorMessage());
                complete = false;
                failed = true;
                break;
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) {
                qWarning().noquote() << QStringLiteral("Reading GetConversations Json failed: ") + error.errorString()
                        + QLatin1Char(' ') + user;
                accountOffline(_db, accountId, display, unreadableAnswer(answer));
                complete = false;
                failed = true;
                break;
            }
            if (!document.isObject())
                break;
            const QJsonObject object = document.object();
            for (const QJsonValue &value : object.value(QStringLiteral("conversations")).toArray()) {
                if (appDown()) {
                    m_newestDates.insert(key, QString());
                    return;
                }
                const QJsonObject element = value.toObject();
                const QString id = element.value(QStringLiteral("id")).toVariant().toString();
                const QString title = element.value(QStringLiteral("adTitle")).toVariant().toString();
                complete = readConversation(_db, display, platform + QLatin1Char(':') + id,
                                            title.isEmpty() ? id : Statics::FixHtml(title),
                                            [&] {
                                                return ebayConversation(_db, account, client.get(), element, folder,
                                                                        announceOld, display);
                                            })
                    && !picturesMissing(platform + QLatin1Char(':') + id) && complete;
            }
            const QJsonObject meta = object.value(QStringLiteral("_meta")).toObject();
            if (!meta.contains(QStringLiteral("pageNum")) || !readBefore
                || (qint64(meta.value(QStringLiteral("pageNum")).toInt()) + 1)
                        * qint64(meta.value(QStringLiteral("pageSize")).toInt())
                    >= meta.value(QStringLiteral("numFound")).toInt())
                break;
        }
        if (!complete)
            m_newestDates.insert(key, QString());
        if (!failed)
            accountChecked(accountId, display);
    }
}

bool MarktDe_Conversations::ebayConversation(Dbfunc *_db, const QMap<QString, QVariant> &account,
                                             Api_Ebay_Kleinanzeigen *client, const QJsonObject &element,
                                             const QString &folder, bool announceOld, const QString &display)
{
    const QString platform = PlatformId::ebayKleinanzeigen();
    const auto text = [&element](const char *name) { return element.value(QLatin1String(name)).toVariant().toString(); };
    const QString id = text("id");
    const QString role = text("role");
    const QString adId = text("adId");
    const QString buyerId = decimal(element.value(QStringLiteral("userIdBuyer")));
    const QString sellerId = decimal(element.value(QStringLiteral("userIdSeller")));
    const QString rawShort = text("textShortTrimmed");
    const QString partner = role.toLower() == QLatin1String("buyer") ? text("sellerName") : text("buyerName");
    const QString received = localTimeText(text("receivedDate"));
    const bool rating = element.value(QStringLiteral("ratingPossible")).toBool();
    if (received.isEmpty())
        qWarning() << "lastmessage is empty ebay kl-.-";

    const DbRead<DbRows> storedRead = _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cid=?"), {id});
    if (!storedRead.ok()) {
        qWarning().noquote() << "Conversation" << id << "waits for the next round:" << storedRead.error();
        return false;
    }
    const DbRows &stored = *storedRead;
    const QString partnerId =
        role == QLatin1String("seller") ? buyerId : (role == QLatin1String("buyer") ? sellerId : QString());
    const DbRead<bool> blocked = partnerBlocked(_db, partnerId, platform);
    if (!blocked.ok())
        return false;
    if (*blocked) {
        qInfo().noquote() << partnerId + QStringLiteral(" is blocked, message ignored");
        return true;
    }
    const DbRead<DbRows> adsRead =
        _db->select(QStringLiteral("SELECT * FROM items WHERE (itemid=? OR itemid=?) AND folder < 0 AND folder <> -10"),
                    {adId, QStringLiteral("S_") + adId});
    if (!adsRead.ok()) {
        qWarning().noquote() << "Conversation" << id << "waits for the next round: its ads could not be read:"
                             << adsRead.error();
        return false;
    }
    const DbRows &ads = *adsRead;
    const bool today = isToday(received);

    Conversation c;
    c.platform = platform;
    c.account = account.value(QStringLiteral("id")).toInt();
    c.keyColumn = QStringLiteral("cid");
    c.key = id;
    c.adId = adId;
    c.adTitle = text("adTitle");
    c.adStatus = text("adStatus");
    c.buyerName = text("buyerName");
    c.sellerName = text("sellerName");
    c.userIdBuyer = buyerId;
    c.userIdSeller = sellerId;
    c.role = role;
    c.shortText = cleanedShortText(rawShort);
    c.boundness = text("boundness");
    c.received = received;

    const QString key = platform + QLatin1Char(':') + id;
    const QString label = c.adTitle.isEmpty() ? id : Statics::FixHtml(c.adTitle);
    // The conversation's text; empty when it could not be read.
    const auto fetchText = [&]() {
        ConversationAnswer notes;
        notes.refused = &m_refusedPictures;
        const QString answer = client->GetConversationText(id, &notes);
        const bool read = !answer.trimmed().isEmpty() && answer.contains(QLatin1String("messages"));
        if (!read)
            qWarning() << (answer.trimmed().isEmpty() ? "Messagetext is empty!" : "Tag messages not exists!");
        return conversationText(_db, display, key, label, answer, read, notes, client->GetLastErrorMessage());
    };

    if (stored.isEmpty()) {
        // A seller's partner was looked up above; the buyer id is judged for the spam folder too.
        const DbRead<bool> buyerBlocked =
            role == QLatin1String("seller") ? DbRead<bool>::read(false) : partnerBlocked(_db, buyerId, platform);
        if (!buyerBlocked.ok())
            return false;
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        if (ownMessageIsLast(c.json))
            c.boundness = QStringLiteral("OUTBOUND");
        const QString url = text("adImage").replace(QLatin1String("{imageId}"), QLatin1String("1"));
        c.adImage = fetchAdPicture(url, folder, safeFilePart(adId) + QStringLiteral(".jpg"));
        QMap<QString, QVariant> extra{{QStringLiteral("email"), text("email")},
                                      {QStringLiteral("ratingPossible"), rating ? 1 : 0}};
        const QString details = client->GetAdDetails(adId);
        if (!details.isEmpty()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) {
                qWarning().noquote() << QStringLiteral("error to get current ad price ") + error.errorString()
                        + QLatin1Char(' ') + adId;
            } else if (document.object().contains(QStringLiteral("ad"))) {
                const QJsonObject ad =
                    document.object().value(QStringLiteral("ad")).toObject().value(QStringLiteral("value")).toObject();
                QString description = Statics::FixHtml(ad.value(QStringLiteral("description")).toString());
                for (const char *lineBreak : {"<br />", "<br/>", "<br>"})
                    description.replace(QLatin1String(lineBreak), QLatin1String("\r\n"));
                extra.insert(QStringLiteral("addescription"), description);
                const QJsonObject price = ad.value(QStringLiteral("price")).toObject();
                if (price.contains(QStringLiteral("amount")))
                    extra.insert(QStringLiteral("price"),
                                 price.value(QStringLiteral("amount")).toObject().value(QStringLiteral("value")).toInt());
                if (price.contains(QStringLiteral("price-type")))
                    extra.insert(QStringLiteral("pricetype"),
                                 priceTypeCode(price.value(QStringLiteral("price-type"))
                                                   .toObject()
                                                   .value(QStringLiteral("value"))
                                                   .toString())
                                     .toInt());
            }
        }
        const int rowId = insertConversation(_db, c, extra);
        if (rowId == 0)
            return false;
        if (!ads.isEmpty()) {
            const DbRow &ad = ads.first();
            if (!_db->executeSQL(QStringLiteral("UPDATE conversationsx SET useridbuyer=?, useridseller=?, price=?, "
                                                "pricetype=? WHERE id=?"),
                                 {buyerId, sellerId, ad.value(QStringLiteral("price")).toInt(),
                                  ad.value(QStringLiteral("pricetype")).toInt(), rowId}))
                qWarning().noquote() << "Conversation" << rowId << "keeps no price:" << _db->lastError;
            // A search-agent hit: the partner answers the user's question.
            if (ad.value(QStringLiteral("itemid")).toString().startsWith(QLatin1String("S_"))
                && !_db->executeSQL(QStringLiteral("UPDATE items SET questionsend=1, questionsenddate=?, "
                                                   "questionsfromac=? WHERE id=?"),
                                    {received, account.value(QStringLiteral("accountname")).toString(),
                                     ad.value(QStringLiteral("id"))}))
                qWarning().noquote() << "The answered question of ad" << ad.value(QStringLiteral("id")).toString()
                                     << "was not noted:" << _db->lastError;
        }
        if (spamCheck(_db, rowId, *buyerBlocked, c.json))
            return true;
        // The ad's own answer text comes before the account's.
        sendAutoReply(_db, account, client, c.json, ads, rowId, id, QString(),
                      ads.isEmpty() ? QString() : ads.first().value(QStringLiteral("autoresponder")).toString());
        if (received.isEmpty())
            qWarning() << "datetime on ebay is empty";
        const bool full = (announceOld || today) && c.boundness == QLatin1String("INBOUND");
        announce(_db, rowId, partner, rawShort, rawShort, text("adTitle"), adId, full);
        return true;
    }

    const DbRow &row = stored.first();
    const int rowId = row.value(QStringLiteral("id")).toInt();
    if (row.value(QStringLiteral("receiveddate")).toString() != received) {
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        const int storedFolder = row.value(QStringLiteral("folder")).toInt();
        QMap<QString, QVariant> extra{{QStringLiteral("ratingPossible"), rating ? 1 : 0}};
        bool backToInbox = false;
        if (ownMessageIsLast(c.json)) {
            c.boundness = QStringLiteral("OUTBOUND");
        } else if (storedFolder != 0 && storedFolder != -50) {
            extra.insert(QStringLiteral("folder"), 0);
            backToInbox = true;
        }
        if (!updateConversation(_db, c, rowId, extra))
            return false;
        if (backToInbox) {
            emit ChangeFolderCount(-4, 1, false);
            emit ChangeFolderCount(storedFolder, -1, false);
        }
        copyPriceToAd(_db, ads, adId);
        if (received.isEmpty())
            qWarning() << "datetime on ebay is empty";
        if (storedFolder != -50 && (announceOld || today) && c.boundness == QLatin1String("INBOUND"))
            announce(_db, rowId, partner, rawShort, rawShort, text("adTitle"), adId, true);
    } else if (!fetchMissingPictures(_db, key, row, fetchText)) {
        return false;
    }
    const int storedRating = row.value(QStringLiteral("ratingPossible")).toInt();
    if (((rating && storedRating != 1) || (!rating && storedRating != 0))
        && !_db->executeSQL(QStringLiteral("UPDATE conversationsx SET ratingPossible=? WHERE id=?"),
                            {rating ? 1 : 0, rowId}))
        qWarning().noquote() << "Conversation" << rowId << "keeps its rating mark:" << _db->lastError;
    return true;
}
