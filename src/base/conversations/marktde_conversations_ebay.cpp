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

#include <limits>
#include <memory>

namespace {
constexpr int kPageSize = 30;
constexpr int kMaxPages = 5;

// A key of the list (a conversation's or an ad's id): its text, or a JSON number's digits; a
// blank one names nothing.
FieldRead<QString> keyOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member).then([](const QString &key) {
        return key.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
    });
}

// A user id: its digits, given as a number or as a text of digits.
FieldRead<QString> userIdOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::whole(object, member).then([](qint64 id) { return FieldRead<QString>::read(QString::number(id)); });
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

int priceTypeCode(const QString &type)
{
    if (type == QLatin1String("PLEASE_CONTACT"))
        return 1;
    if (type == QLatin1String("FREE"))
        return 2;
    return 0;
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
    const FieldRead<QJsonArray> list = OutsideField::array(OutsideField::at(document.object(), {QStringLiteral("conversations")}));
    const Field date = list.ok() && !list.value().isEmpty()
        ? OutsideField::object(list.value().first()).then([](const QJsonObject &first) {
              return OutsideField::text(first, QStringLiteral("receivedDate"));
          })
        : Field::absent();
    return date.ok() ? date.value() : QStringLiteral("none");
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
            // A page without its list is read again next round, with the pages after it.
            const FieldRead<QJsonArray> list = OutsideField::array(object, QStringLiteral("conversations"));
            if (!list.ok()) {
                qWarning().noquote() << "A conversation page of" << display << "holds no list";
                complete = false;
                break;
            }
            for (const QJsonValue &value : list.value()) {
                if (appDown()) {
                    m_newestDates.insert(key, QString());
                    return;
                }
                const FieldRead<QJsonObject> elementRead = OutsideField::object(value);
                // A conversation without its id can be neither asked for nor found again: it is not stored.
                const Field id = elementRead.then([](const QJsonObject &element) { return keyOf(element, QStringLiteral("id")); });
                if (!id.ok()) {
                    qWarning().noquote() << "A conversation of" << display << "without a readable id is skipped";
                    continue;
                }
                const QJsonObject &element = elementRead.value();
                const QString title = shown(OutsideField::text(element, QStringLiteral("adTitle")));
                complete = readConversation(_db, display, platform + QLatin1Char(':') + id.value(),
                                            title.isEmpty() ? id.value() : Statics::FixHtml(title),
                                            [&] {
                                                return ebayConversation(_db, account, client.get(), element, folder,
                                                                        announceOld, display);
                                            })
                    && !picturesMissing(platform + QLatin1Char(':') + id.value()) && complete;
            }
            const FieldRead<QJsonObject> meta = OutsideField::object(object, QStringLiteral("_meta"));
            if (!meta.ok() || !meta.value().contains(QStringLiteral("pageNum")) || !readBefore)
                break;
            const FieldRead<qint64> pageNum = OutsideField::whole(meta.value(), QStringLiteral("pageNum"));
            const FieldRead<qint64> pageSize = OutsideField::whole(meta.value(), QStringLiteral("pageSize"));
            const FieldRead<qint64> numFound = OutsideField::whole(meta.value(), QStringLiteral("numFound"));
            // Paging that can't be read ends the walk short: the list is read again next round.
            if (!pageNum.ok() || !pageSize.ok() || !numFound.ok()) {
                complete = false;
                break;
            }
            if ((pageNum.value() + 1) * pageSize.value() >= numFound.value())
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
    const auto text = [&element](const char *name) { return OutsideField::text(element, QLatin1String(name)); };
    const Field idRead = keyOf(element, QStringLiteral("id"));
    if (!idRead.ok())
        return false;
    const QString id = idRead.value();
    const Field role = text("role");
    const Field adId = keyOf(element, QStringLiteral("adId"));
    const Field buyerId = userIdOf(element, QStringLiteral("userIdBuyer"));
    const Field sellerId = userIdOf(element, QStringLiteral("userIdSeller"));
    const QString rawShort = shown(text("textShortTrimmed"));
    const QString partner = shown(role).toLower() == QLatin1String("buyer") ? shown(text("sellerName")) : shown(text("buyerName"));
    const Field received = text("receivedDate").then([](const QString &date) { return Field::read(localTimeText(date)); });
    const FieldRead<bool> rating = OutsideField::flag(element, QStringLiteral("ratingPossible"));
    if (!received.ok())
        qWarning() << "lastmessage is empty ebay kl-.-";

    const DbRead<DbRows> storedRead = _db->select(QStringLiteral("SELECT * FROM conversationsx WHERE cid=?"), {id});
    if (!storedRead.ok()) {
        qWarning().noquote() << "Conversation" << id << "waits for the next round:" << storedRead.error();
        return false;
    }
    const DbRows &stored = *storedRead;
    const QString partnerId = is(role, QStringLiteral("seller")) ? shown(buyerId)
        : is(role, QStringLiteral("buyer"))                      ? shown(sellerId)
                                                                 : QString();
    const DbRead<bool> blocked = partnerBlocked(_db, partnerId, platform);
    if (!blocked.ok())
        return false;
    if (*blocked) {
        qInfo().noquote() << partnerId + QStringLiteral(" is blocked, message ignored");
        return true;
    }
    // Without its ad's number the conversation is about none of the user's ads.
    const DbRead<DbRows> adsRead = adId.ok()
        ? _db->select(QStringLiteral("SELECT * FROM items WHERE (itemid=? OR itemid=?) AND folder < 0 AND folder <> -10"),
                      {adId.value(), QStringLiteral("S_") + adId.value()})
        : DbRead<DbRows>::read(DbRows());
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
    c.shortText = text("textShortTrimmed").then([](const QString &shortText) { return Field::read(cleanedShortText(shortText)); });
    // A last message whose writer is not told is the partner's, never the user's.
    const Field boundness = text("boundness");
    c.boundness = boundness.ok() ? boundness : Field::read(QStringLiteral("INBOUND"));
    c.received = received;
    // The rating mark where the list gave it; the stored one stays otherwise.
    QMap<QString, QVariant> ratingColumn;
    if (rating.ok())
        ratingColumn.insert(QStringLiteral("ratingPossible"), rating.value() ? 1 : 0);

    const QString key = platform + QLatin1Char(':') + id;
    const QString label = shown(c.adTitle).isEmpty() ? id : Statics::FixHtml(shown(c.adTitle));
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
            is(role, QStringLiteral("seller")) ? DbRead<bool>::read(false) : partnerBlocked(_db, shown(buyerId), platform);
        if (!buyerBlocked.ok())
            return false;
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        if (ownMessageIsLast(c.json))
            c.boundness = Field::read(QStringLiteral("OUTBOUND"));
        const Field image = text("adImage");
        if (image.ok())
            c.adImage = fetchAdPicture(QString(image.value()).replace(QLatin1String("{imageId}"), QLatin1String("1")),
                                       folder, safeFilePart(adId.ok() ? adId.value() : id) + QStringLiteral(".jpg"));
        QMap<QString, QVariant> extra = ratingColumn;
        const Field email = text("email");
        if (email.ok())
            extra.insert(QStringLiteral("email"), email.value());
        const QString details = adId.ok() ? client->GetAdDetails(adId.value()) : QString();
        if (!details.isEmpty()) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(details.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) {
                qWarning().noquote() << QStringLiteral("error to get current ad price ") + error.errorString()
                        + QLatin1Char(' ') + adId.value();
            } else {
                const FieldRead<QJsonObject> ad = OutsideField::object(
                    OutsideField::at(document.object(), {QStringLiteral("ad"), QStringLiteral("value")}));
                const Field description = ad.then(
                    [](const QJsonObject &value) { return OutsideField::text(value, QStringLiteral("description")); });
                if (description.ok()) {
                    QString shownDescription = Statics::FixHtml(description.value());
                    for (const char *lineBreak : {"<br />", "<br/>", "<br>"})
                        shownDescription.replace(QLatin1String(lineBreak), QLatin1String("\r\n"));
                    extra.insert(QStringLiteral("addescription"), shownDescription);
                }
                // The column holds whole euros: a price is rounded to them, one beyond them is not read.
                const FieldRead<double> amount = ad.then([](const QJsonObject &value) {
                    return OutsideField::decimal(
                        OutsideField::at(value, {QStringLiteral("price"), QStringLiteral("amount"), QStringLiteral("value")}));
                });
                if (amount.ok() && amount.value() >= 0 && amount.value() <= std::numeric_limits<int>::max())
                    extra.insert(QStringLiteral("price"), qRound(amount.value()));
                const Field priceType = ad.then([](const QJsonObject &value) {
                    return OutsideField::text(
                        OutsideField::at(value, {QStringLiteral("price"), QStringLiteral("price-type"), QStringLiteral("value")}));
                });
                if (priceType.ok())
                    extra.insert(QStringLiteral("pricetype"), priceTypeCode(priceType.value()));
            }
        }
        const int rowId = insertConversation(_db, c, extra);
        if (rowId == 0)
            return false;
        if (!ads.isEmpty()) {
            const DbRow &ad = ads.first();
            if (!_db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=? WHERE id=?"),
                                 {ad.value(QStringLiteral("price")).toInt(), ad.value(QStringLiteral("pricetype")).toInt(),
                                  rowId}))
                qWarning().noquote() << "Conversation" << rowId << "keeps no price:" << _db->lastError;
            // A search-agent hit: the partner answers the user's question.
            // The answer's time only where the list gave it.
            if (ad.value(QStringLiteral("itemid")).toString().startsWith(QLatin1String("S_"))
                && !_db->executeSQL(received.ok() ? QStringLiteral("UPDATE items SET questionsend=1, questionsenddate=?, "
                                                                   "questionsfromac=? WHERE id=?")
                                                  : QStringLiteral("UPDATE items SET questionsend=1, questionsfromac=? "
                                                                   "WHERE id=?"),
                                    (received.ok() ? QVariantList{received.value()} : QVariantList())
                                        + QVariantList{account.value(QStringLiteral("accountname")).toString(),
                                                       ad.value(QStringLiteral("id"))}))
                qWarning().noquote() << "The answered question of ad" << ad.value(QStringLiteral("id")).toString()
                                     << "was not noted:" << _db->lastError;
        }
        if (spamCheck(_db, rowId, *buyerBlocked, c.json))
            return true;
        // The ad's own answer text comes before the account's.
        sendAutoReply(_db, account, client, c.json, ads, rowId, id, QString(),
                      ads.isEmpty() ? QString() : ads.first().value(QStringLiteral("autoresponder")).toString());
        if (!received.ok())
            qWarning() << "datetime on ebay is empty";
        const bool full = (announceOld || today) && is(c.boundness, QStringLiteral("INBOUND"));
        announce(_db, rowId, partner, rawShort, rawShort, shown(c.adTitle), shown(adId), full);
        return true;
    }

    const DbRow &row = stored.first();
    const int rowId = row.value(QStringLiteral("id")).toInt();
    // Without the newest time the list gave, the messages are read: nothing tells them unchanged.
    if (!received.ok() || row.value(QStringLiteral("receiveddate")).toString() != received.value()) {
        c.json = fetchText();
        if (c.json.isEmpty())
            return false;
        const int storedFolder = row.value(QStringLiteral("folder")).toInt();
        QMap<QString, QVariant> extra = ratingColumn;
        bool backToInbox = false;
        if (ownMessageIsLast(c.json)) {
            c.boundness = Field::read(QStringLiteral("OUTBOUND"));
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
        if (adId.ok())
            copyPriceToAd(_db, ads, adId.value());
        if (!received.ok())
            qWarning() << "datetime on ebay is empty";
        if (storedFolder != -50 && (announceOld || today) && is(c.boundness, QStringLiteral("INBOUND")))
            announce(_db, rowId, partner, rawShort, rawShort, shown(c.adTitle), shown(adId), true);
    } else if (!fetchMissingPictures(_db, key, row, fetchText)) {
        return false;
    }
    const int storedRating = row.value(QStringLiteral("ratingPossible")).toInt();
    if (rating.ok() && storedRating != (rating.value() ? 1 : 0)
        && !_db->executeSQL(QStringLiteral("UPDATE conversationsx SET ratingPossible=? WHERE id=?"),
                            {rating.value() ? 1 : 0, rowId}))
        qWarning().noquote() << "Conversation" << rowId << "keeps its rating mark:" << _db->lastError;
    return true;
}
