// The Shpock refresher: the notification inbox, watcher counts, question threads,
// and the chats and offers (activity groups) of the items the notifications name.
#include "conversations/marktde_conversations.h"

#include "common/counttext.h"
#include "common/numberrange.h"
#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "marketplaces/api_shpock.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <memory>

namespace {
// Item pages one pass of an account reads at most.
constexpr int kMaxShpockItemPages = 50;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString textOf(const QJsonValue &value)
{
    return value.isString() ? value.toString() : (value.isDouble() ? value.toVariant().toString() : QString());
}

// Milliseconds since the epoch as local time text; empty when the number gives no valid time.
QString millisText(const QJsonValue &value)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(truncatedOr(value.toDouble() / 1000.0, 0));
    return when.isValid() ? when.toString(kTimeFormat) : QString();
}

// A question's or answer's id begins with its Unix time before the first "_".
QString idTime(const QString &id)
{
    bool ok = false;
    const qulonglong seconds = id.section(QLatin1Char('_'), 0, 0).toULongLong(&ok);
    if (!ok || seconds == 0)
        return QString();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds));
    return when.isValid() ? when.toString(kTimeFormat) : QString();
}

QJsonObject messageObject(const QString &boundness, const QString &type, const QString &text, const QString &date,
                          const QString &cid)
{
    return QJsonObject{{QStringLiteral("boundness"), boundness},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("textShort"), text},
                       {QStringLiteral("textShortTrimmed"), text},
                       {QStringLiteral("receivedDate"), date},
                       {QStringLiteral("cid"), cid},
                       {QStringLiteral("unread"), 0},
                       {QStringLiteral("attachments"), QJsonArray()}};
}

// The message type of an activity kind, and whether a latest activity of it is looked at.
QString activityType(const QString &kind, bool *followed = nullptr)
{
    static const QMap<QString, QString> types{{QStringLiteral("ChatActivity"), QStringLiteral("MESSAGE")},
                                              {QStringLiteral("MakeOfferActivity"), QStringLiteral("mo")},
                                              {QStringLiteral("AcceptOfferActivity"), QStringLiteral("ao")},
                                              {QStringLiteral("ConfirmDCActivity"), QStringLiteral("cdc")},
                                              {QStringLiteral("CancelDealActivity"), QStringLiteral("ca_dc")},
                                              {QStringLiteral("CancelDCActivity"), QStringLiteral("ca_dc")}};
    if (followed)
        *followed = types.contains(kind);
    if (kind == QLatin1String("ListItemActivity"))
        return QStringLiteral("info");
    return types.value(kind, QStringLiteral("MESSAGE"));
}

QJsonObject path(const QJsonObject &object, const QStringList &keys)
{
    QJsonObject current = object;
    for (const QString &key : keys)
        current = current.value(key).toObject();
    return current;
}
} // namespace

QString MarktDe_Conversations::shpockPicture(Dbfunc *db, const QJsonObject &item, const QString &accountId)
{
    const QJsonArray media = item.value(QStringLiteral("media")).toArray();
    const QString mediaId = media.isEmpty() ? QString() : textOf(media.first().toObject().value(QStringLiteral("id")));
    if (mediaId.isEmpty())
        return QString();
    const QString url = Api_Shpock::imageUrl() + QStringLiteral("/w-i-mgi/") + mediaId;
    const QString thumb = fetchAdPicture(url, db->getCurrentMessageImageDir(),
                                         QStringLiteral("M_") + safeFilePart(textOf(item.value(QStringLiteral("id"))))
                                             + QLatin1Char('_') + accountId + QStringLiteral(".jpg"));
    // Without a picture the row names none: a Shpock row shows no address.
    return thumb == url ? QString() : thumb;
}

void MarktDe_Conversations::RefreshShpockStream(Dbfunc *_db)
{
    const DbRead<DbRows> accounts = activeAccounts(_db, PlatformId::shpock());
    if (!accounts.ok())
        return;
    for (const DbRow &account : *accounts) {
        const QString name = account.value(QStringLiteral("accountname")).toString();
        const QString display = QStringLiteral("shpock: ") + name;
        int accountId = 0;
        if (!startAccount(account, display, accountId))
            return;
        auto client = std::make_unique<Api_Shpock>(account.value(QStringLiteral("username")).toString(),
                                                   account.value(QStringLiteral("password")).toString(),
                                                   account.value(QStringLiteral("iscompany")).toInt(), _db, nullptr);
        const QString answer = client->GetMyNotifications();
        QString ownId = account.value(QStringLiteral("tokenexp")).toString();
        if (ownId.isEmpty()) {
            ownId = client->GetUserId();
            if (!ownId.isEmpty() && ownId.size() <= 20) {
                // Unstored, it is asked for again next round.
                if (!_db->executeSQL(QStringLiteral("UPDATE accounts SET tokenexp=? WHERE id=?"), {ownId, accountId}))
                    qWarning().noquote() << "shpock: the user id of" << display << "was not stored:" << _db->lastError;
            } else
                qWarning().noquote() << "shpock token fails!" + ownId;
        }
        const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
        if (!document.isObject()) {
            qInfo().noquote() << "Reading RefreshShpockStream Json failed for " + name + " (id " + QString::number(accountId) + ")";
            // A login that failed leaves its reason in the client's error, a request in its network error.
            const QString cause = !client->networkError().isEmpty() ? client->networkError()
                : !client->GetLastErrorMessage().isEmpty()        ? client->GetLastErrorMessage()
                                                                   : unreadableAnswer(answer);
            accountOffline(_db, accountId, display, cause);
            continue;
        }
        const QJsonValue entries = path(document.object(), {QStringLiteral("data"), QStringLiteral("inbox")})
                                       .value(QStringLiteral("entries"));
        if (!entries.isArray()) {
            const QJsonArray errors = document.object().value(QStringLiteral("errors")).toArray();
            if (errors.isEmpty()) {
                accountOffline(_db, accountId, display, unreadableAnswer(QString()));
                continue;
            }
            // The first error names the spell; the rest are in the log.
            const QString message = errors.first().toObject().value(QStringLiteral("message")).toString();
            qWarning().noquote() << "shpock inbox answered errors:" << errors.size() << message;
            accountFailed(_db, accountId, display + QLatin1Char(' ') + tr("(Abruf fehlgeschlagen)"), QStringLiteral("shpock Fehler"),
                          message == QLatin1String("Unexpected server error")
                              ? tr("shpock Login für %1 fehlgeschlagen, ungültige Antwort").arg(name)
                              : message + QStringLiteral(": ") + name);
            continue;
        }
        if (!shpockNotifications(_db, account, client.get(), ownId, entries.toArray()))
            return;
        accountChecked(accountId, name);
    }
}

bool MarktDe_Conversations::shpockNotifications(Dbfunc *_db, const QMap<QString, QVariant> &account,
                                                Api_Shpock *client, const QString &ownId, const QJsonArray &entries)
{
    const int accountId = account.value(QStringLiteral("id")).toInt();
    const QString display = QStringLiteral("shpock: ") + account.value(QStringLiteral("accountname")).toString();
    // Many notifications name the same item: its page is read once a pass, its entry of each kind
    // written once, and a pass reads a bounded number of pages; the rest waits for the next round.
    struct Page
    {
        bool read = false;
        QJsonObject item; // data.item.result; empty when the page has none
    };
    QHash<QString, Page> pages;
    QSet<QString> entered; // item and kind of the entries written
    QStringList processed;
    int deferred = 0;
    for (const QJsonValue &entryValue : entries) {
        if (appDown())
            return false;
        const QJsonObject entry = entryValue.toObject();
        const QString platformId = textOf(entry.value(QStringLiteral("id")));
        const QString created = millisText(entry.value(QStringLiteral("date")));
        const DbRead<DbRows> handled =
            _db->select(QStringLiteral("SELECT id FROM external_push WHERE account=? AND platformid=? AND created_at=?"),
                        {accountId, platformId, created});
        if (!handled.ok()) {
            // Unknown whether it was handled: it waits for a later round rather than be told twice.
            qWarning().noquote() << "shpock notification" << platformId << "waits for the next round:" << handled.error();
            ++deferred;
            continue;
        }
        if (!handled->isEmpty())
            continue;
        const QJsonObject action = entry.value(QStringLiteral("action")).toObject();
        const QString actionLink = action.contains(QStringLiteral("itemId"))
            ? textOf(action.value(QStringLiteral("itemId")))
            : QString(QLatin1String(""));
        if (!actionLink.isEmpty() && !pages.contains(actionLink) && pages.size() >= kMaxShpockItemPages) {
            ++deferred;
            continue;
        }
        if (!_db->executeSQL(QStringLiteral("DELETE FROM external_push WHERE account=? AND platformid=?"),
                             {accountId, platformId})) {
            qWarning().noquote() << "shpock notification" << platformId << "waits for the next round:" << _db->lastError;
            ++deferred;
            continue;
        }
        QMap<QString, QVariant> record{{QStringLiteral("account"), accountId},
                                       {QStringLiteral("platformid"), platformId},
                                       {QStringLiteral("title"), entry.value(QStringLiteral("title")).toString()},
                                       {QStringLiteral("body"), entry.value(QStringLiteral("body")).toString()},
                                       {QStringLiteral("actionlink"), actionLink},
                                       {QStringLiteral("important"), 0},
                                       {QStringLiteral("readed"), 1},
                                       {QStringLiteral("created_at"), created.isNull() ? QString(QLatin1String("")) : created}};
        if (!actionLink.isEmpty()) {
            if (!pages.contains(actionLink)) {
                Page page;
                page.read = shpockPage(_db, account, client, ownId, actionLink, display, processed, &page.item);
                pages.insert(actionLink, page);
            }
            const Page &page = pages[actionLink];
            // Unread: the notification is handled again in a later round.
            if (!page.read)
                continue;
            if (!page.item.isEmpty()) {
                record.insert(QStringLiteral("title"), page.item.value(QStringLiteral("title")).toString());
                record.insert(QStringLiteral("actionlink"), textOf(page.item.value(QStringLiteral("id"))));
            }
        }
        const int pushId = _db->insertSqlClean(record, QStringLiteral("external_push"));
        const QString body = record.value(QStringLiteral("body")).toString();
        if (pushId > 0 && !body.contains(QLatin1String("Frage gestellt")) && !body.contains(QLatin1String("Frage beantw"))
            && !body.contains(QLatin1String("Fragen gestellt"))) {
            QString type = QStringLiteral("shpock");
            if (body.contains(QStringLiteral("gefällt")))
                type = QStringLiteral("watchers");
            if (body.contains(QLatin1String("ein Angebot")))
                type = QStringLiteral("sale");
            const QString kind = actionLink + QLatin1Char('\n') + type;
            if (actionLink.isEmpty() || !entered.contains(kind)) {
                entered.insert(kind);
                sendHistory(_db, body, record.value(QStringLiteral("title")).toString(), QString(), type,
                            QString::number(pushId), created);
            }
        }
    }
    if (deferred > 0)
        qInfo() << "shpock notifications left for the next round:" << deferred;
    return true;
}

bool MarktDe_Conversations::shpockPage(Dbfunc *_db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                       const QString &ownId, const QString &itemId, const QString &display,
                                       QStringList &processed, QJsonObject *item)
{
    const QString key = QStringLiteral("shpock:") + itemId;
    bool repaired = false;
    const QString answer = client->GetItem(itemId, &repaired);
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8());
    if (!document.isObject()) {
        qDebug() << "Reading RefreshShpockStream docitem Json failed";
        conversationFailed(_db, display, key, itemId,
                           client->networkError().isEmpty() ? unreadableAnswer(answer) : client->networkError());
        return false;
    }
    const QJsonObject holder = path(document.object(), {QStringLiteral("data"), QStringLiteral("item")});
    if (!holder.contains(QStringLiteral("result")))
        return true;
    *item = holder.value(QStringLiteral("result")).toObject();
    const QString title = item->value(QStringLiteral("title")).toString();
    const QString label = title.isEmpty() ? itemId : title;
    if (repaired)
        tellRepaired(_db, display, key, label);
    // The item's conversations cost only themselves: a failure leaves the notification for a later round.
    return readConversation(_db, display, key, label,
                            [&] { return shpockItem(_db, account, client, ownId, *item, processed); });
}

bool MarktDe_Conversations::shpockItem(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                       const QString &ownId, const QJsonObject &item, QStringList &processed)
{
    const QString itemId = textOf(item.value(QStringLiteral("id")));
    const int countLikes = item.value(QStringLiteral("count_likes")).toInt();
    const int numLikes = item.value(QStringLiteral("numLikes")).toInt();
    // Watchers are kept for the user's own ads only: items of others have no platform row.
    const DbRead<DbRows> platformRead =
        db->select(QStringLiteral("SELECT ip_parentid, ip_watchcount FROM ip_items_platforms WHERE ip_platformtype "
                                  "LIKE 'shpock' AND ip_itemid=?"),
                   {itemId});
    if (!platformRead.ok()) {
        qWarning().noquote() << "shpock item" << itemId << "waits for the next round:" << platformRead.error();
        return false;
    }
    const DbRows &platformRows = *platformRead;
    const int stored = platformRows.isEmpty() ? 0 : platformRows.first().value(QStringLiteral("ip_watchcount")).toInt();
    if (!platformRows.isEmpty() && stored != countLikes) {
        // An unstored count would tell the same watchers again next time.
        const bool kept = db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_watchcount=? WHERE "
                                                        "ip_platformtype LIKE 'shpock' AND ip_itemid=?"),
                                         {numLikes, itemId});
        if (!kept)
            qWarning().noquote() << "The watchers of shpock item" << itemId << "were not stored:" << db->lastError;
        if (kept && numLikes != stored) {
            const QString text = numLikes > stored
                ? CounterText::newWatchers(numLikes - stored, QStringLiteral("shpock"))
                : CounterText::fewerWatchers(stored - numLikes, QStringLiteral("shpock"));
            sendHistory(db, text, item.value(QStringLiteral("title")).toString(), QString(), QStringLiteral("watchers"),
                        platformRows.first().value(QStringLiteral("ip_parentid")).toString(), QString());
        }
    }
    const bool questionsRead = !item.contains(QStringLiteral("questions")) || processed.contains(itemId)
        || shpockQuestions(db, account, client, ownId, item);
    const bool read = !item.contains(QStringLiteral("latestActivities")) || processed.contains(itemId)
        || shpockGroups(db, account, client, ownId, item);
    processed << itemId;
    return questionsRead && read;
}

bool MarktDe_Conversations::shpockQuestions(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                            const QString &ownId, const QJsonObject &item)
{
    const QString accountId = account.value(QStringLiteral("id")).toString();
    const QString itemId = textOf(item.value(QStringLiteral("id")));
    const QJsonObject owner = item.value(QStringLiteral("user")).toObject();
    const QString ownerId = textOf(owner.value(QStringLiteral("id")));
    const QJsonArray questions = item.value(QStringLiteral("questions")).toArray();
    bool allRead = true;
    QStringList questioners;
    for (const QJsonValue &question : questions) {
        const QString id = textOf(question.toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")));
        if (!questioners.contains(id))
            questioners << id;
    }
    for (const QString &questioner : qAsConst(questioners)) {
        QJsonArray messages;
        QString lastText;
        QString running = now().toString(kTimeFormat);
        QString lastBoundness = QStringLiteral("INBOUND");
        QString askerName;
        QString askerId;
        const auto add = [&](const QJsonObject &message, const QString &writer) {
            const QString date = idTime(textOf(message.value(QStringLiteral("id"))));
            if (!date.isEmpty())
                running = date;
            lastBoundness = writer == ownId ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND");
            lastText = message.value(QStringLiteral("message")).toString();
            messages.append(messageObject(lastBoundness, QStringLiteral("MESSAGE"), lastText, running,
                                          textOf(message.value(QStringLiteral("id")))));
        };
        for (const QJsonValue &value : questions) {
            const QJsonObject question = value.toObject();
            const QJsonObject user = question.value(QStringLiteral("user")).toObject();
            if (textOf(user.value(QStringLiteral("id"))) != questioner)
                continue;
            if (askerName.isEmpty()) {
                askerName = user.value(QStringLiteral("name")).toString();
                askerId = textOf(user.value(QStringLiteral("id")));
            }
            add(question, questioner);
            for (const QJsonValue &answer : question.value(QStringLiteral("answers")).toArray())
                add(answer.toObject(),
                    textOf(answer.toObject().value(QStringLiteral("user")).toObject().value(QStringLiteral("id"))));
        }
        // Threads of others on items of others are none of this account's business.
        if (ownerId != ownId && questioner != ownId)
            continue;
        QJsonObject document{{QStringLiteral("messages"), messages}};
        const QString cidlong = QStringLiteral("comment_") + Statics::HashString(questioner + itemId + accountId);
        const DbRead<DbRows> storedRead =
            db->select(QStringLiteral("SELECT id, receiveddate FROM conversationsx WHERE cidlong=?"), {cidlong});
        if (!storedRead.ok()) {
            qWarning().noquote() << "shpock question thread of item" << itemId << "waits for the next round:"
                                 << storedRead.error();
            allRead = false;
            continue;
        }
        const DbRows &stored = *storedRead;
        if (!stored.isEmpty()) {
            if (stored.first().value(QStringLiteral("receiveddate")).toString() == running)
                continue;
            const QMap<QString, QVariant> update{
                {QStringLiteral("boundness"), lastBoundness},
                {QStringLiteral("textshort"), lastText},
                {QStringLiteral("receiveddate"), running},
                {QStringLiteral("watchcount"), item.value(QStringLiteral("count_likes")).toInt()},
                {QStringLiteral("archiv"), 0},
                {QStringLiteral("unread"), lastBoundness == QLatin1String("INBOUND") ? 1 : 0},
                {QStringLiteral("jsontextdata"), ConversationDocument::serialise(document)}};
            const int rowId = stored.first().value(QStringLiteral("id")).toInt();
            if (db->updateSqlClean(update, QStringLiteral("conversationsx"), QStringLiteral("id=") + QString::number(rowId))
                && lastBoundness == QLatin1String("INBOUND")
                && sendHistory(db, lastText, item.value(QStringLiteral("title")).toString(), QString(),
                               QStringLiteral("newmessage"), QString::number(rowId), running)
                && running.section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
                emit MessageRefresh(QString::number(rowId));
            continue;
        }
        QMap<QString, QVariant> row{{QStringLiteral("account"), account.value(QStringLiteral("id")).toInt()},
                                    {QStringLiteral("cidlong"), cidlong},
                                    {QStringLiteral("adtitle"), item.value(QStringLiteral("title")).toString()},
                                    {QStringLiteral("adstatus"), QStringLiteral("ACTIVE")},
                                    {QStringLiteral("adid"), itemId},
                                    {QStringLiteral("role"), ownerId == ownId ? QStringLiteral("seller") : QStringLiteral("buyer")},
                                    {QStringLiteral("sellername"), owner.value(QStringLiteral("name")).toString()},
                                    {QStringLiteral("useridseller"), ownerId},
                                    {QStringLiteral("buyername"), askerName},
                                    {QStringLiteral("useridbuyer"), askerId},
                                    {QStringLiteral("unread"), 1},
                                    {QStringLiteral("addescription"), item.value(QStringLiteral("description")).toString()},
                                    {QStringLiteral("boundness"), lastBoundness},
                                    {QStringLiteral("platform"), PlatformId::shpock()},
                                    {QStringLiteral("textshort"), lastText},
                                    {QStringLiteral("receiveddate"), running},
                                    {QStringLiteral("watchcount"), item.value(QStringLiteral("count_likes")).toInt()},
                                    {QStringLiteral("price"), item.value(QStringLiteral("price")).toInt()},
                                    {QStringLiteral("adstotal"),
                                     QString::number(owner.value(QStringLiteral("count_items_selling")).toInt())},
                                    {QStringLiteral("jsontextdata"), ConversationDocument::serialise(document)}};
        const QString picture = shpockPicture(db, item, accountId);
        if (!picture.isEmpty())
            row.insert(QStringLiteral("adimage"), picture);
        const int rowId = db->insertSqlClean(row, QStringLiteral("conversationsx"));
        if (rowId <= 0)
            continue;
        bool answered = false;
        const DbRead<QString> replyRead = autoReply(db, account.value(QStringLiteral("autoresponder")).toString(),
                                                    account.value(QStringLiteral("signtext")).toString(),
                                                    ConversationDocument::serialise(document), DbRows(), rowId);
        if (!replyRead.ok())
            autoReplyUnread(db, account, rowId, replyRead.error());
        const QString reply = replyRead.ok() ? *replyRead : QString();
        if (!reply.isEmpty()) {
            if (sendAutomatic(db, account, client, rowId, QString(), cidlong, reply)) {
                answered = true;
                QJsonObject own{{QStringLiteral("boundness"), QStringLiteral("OUTBOUND")},
                                {QStringLiteral("cid"), QStringLiteral("autoresponder")},
                                {QStringLiteral("type"), QStringLiteral("MESSAGE")},
                                {QStringLiteral("unread"), 0},
                                {QStringLiteral("receivedDate"), now().toString(kTimeFormat)},
                                {QStringLiteral("textShort"), reply},
                                {QStringLiteral("textShortTrimmed"), reply}};
                if (!db->executeSQL(QStringLiteral("UPDATE conversationsx SET boundness='OUTBOUND', jsontextdata=? "
                                                   "WHERE id=?"),
                                    {ConversationDocument::serialise(ConversationDocument::appended(document, own)),
                                     rowId}))
                    qWarning().noquote() << "Conversation" << rowId << "keeps no copy of its automatic answer:"
                                         << db->lastError;
            }
        }
        m_touchedAdNumbers << itemId;
        if (sendHistory(db, lastText, item.value(QStringLiteral("title")).toString(), QString(), QStringLiteral("newmessage"),
                        QString::number(rowId), running)
            && !answered && running.section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
            emit MessageRefresh(QString::number(rowId));
    }
    return allRead;
}

bool MarktDe_Conversations::shpockGroups(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                         const QString &ownId, const QJsonObject &item)
{
    // A group whose answer holds no activities is told and skipped (it may be gone for good);
    // one that failed or got no answer keeps the item's notification for a later round.
    bool again = false;
    const QString display = QStringLiteral("shpock: ") + account.value(QStringLiteral("accountname")).toString();
    const QString title = item.value(QStringLiteral("title")).toString();
    for (const QJsonValue &latestValue : item.value(QStringLiteral("latestActivities")).toArray()) {
        const QJsonObject latest = latestValue.toObject();
        bool followed = false;
        activityType(latest.value(QStringLiteral("kind")).toString(), &followed);
        const QString groupId = textOf(latest.value(QStringLiteral("activityGroupId")));
        if (!followed || groupId.isEmpty())
            continue;
        bool thrown = false;
        readConversation(
            db, display, QStringLiteral("shpock:offer_") + groupId, title.isEmpty() ? groupId : title,
            [&] { return shpockGroup(db, account, client, ownId, item, latest, display, &again); }, &thrown);
        again = again || thrown;
    }
    return !again;
}

bool MarktDe_Conversations::shpockGroup(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                        const QString &ownId, const QJsonObject &item, const QJsonObject &latest,
                                        const QString &display, bool *again)
{
    const QString itemId = textOf(item.value(QStringLiteral("id")));
    const QJsonObject owner = item.value(QStringLiteral("user")).toObject();
    const QString groupId = textOf(latest.value(QStringLiteral("activityGroupId")));
    const QString title = item.value(QStringLiteral("title")).toString();
    const QString key = QStringLiteral("shpock:offer_") + groupId;
    const QString label = title.isEmpty() ? groupId : title;
    QString groupDate = now().toString(kTimeFormat);
    const QString latestDate = millisText(latest.value(QStringLiteral("date")));
    if (!latestDate.isEmpty())
        groupDate = latestDate;
    const QString cidlong = QStringLiteral("offer_") + groupId;
    const DbRead<DbRows> storedRead =
        db->select(QStringLiteral("SELECT id, receiveddate FROM conversationsx WHERE cidlong=?"), {cidlong});
    if (!storedRead.ok()) {
        qWarning().noquote() << "shpock offer" << groupId << "waits for the next round:" << storedRead.error();
        *again = true;
        return false;
    }
    const DbRows &stored = *storedRead;
    if (!stored.isEmpty() && stored.first().value(QStringLiteral("receiveddate")).toString() == groupDate)
        return true;
    bool repaired = false;
    const QString answerText = client->GetActivity(groupId, itemId, &repaired);
    const QJsonDocument answer = QJsonDocument::fromJson(answerText.toUtf8());
    const QJsonObject group = path(answer.object(), {QStringLiteral("data"), QStringLiteral("activityGroup")});
    const QJsonArray activities = group.value(QStringLiteral("activities")).toArray();
    // An error answer holds no activities; it must not replace the stored messages.
    if (!answer.isObject() || activities.isEmpty()) {
        qWarning() << "Reading GetActivity docitem Json failed:" << groupId;
        *again = !client->networkError().isEmpty();
        conversationFailed(db, display, key, label,
                           *again ? client->networkError() : unreadableAnswer(answerText));
        return false;
    }
    if (repaired)
        tellRepaired(db, display, key, label);
    const QJsonObject party = group.value(QStringLiteral("interestedParty")).toObject();
    QString lastBoundness = QStringLiteral("INBOUND");
    QString lastText;
    QJsonArray messages;
    for (const QJsonValue &activityValue : activities) {
        const QJsonObject activity = activityValue.toObject();
        const QString date = millisText(activity.value(QStringLiteral("date")));
        if (!date.isEmpty())
            groupDate = date;
        QString text = activity.value(QStringLiteral("message")).toString();
        if (text.isEmpty() && activity.contains(QStringLiteral("subject")))
            text = activity.value(QStringLiteral("subject")).toString();
        lastBoundness = textOf(activity.value(QStringLiteral("actor")).toObject().value(QStringLiteral("id"))) == ownId
            ? QStringLiteral("OUTBOUND")
            : QStringLiteral("INBOUND");
        lastText = activity.value(QStringLiteral("message")).toString();
        QJsonObject message = messageObject(lastBoundness, activityType(activity.value(QStringLiteral("kind")).toString()),
                                            text, groupDate, textOf(activity.value(QStringLiteral("id"))));
        if (activity.contains(QStringLiteral("offer")))
            message.insert(QStringLiteral("offer"), activity.value(QStringLiteral("offer")).toDouble());
        messages.append(message);
    }
    if (!stored.isEmpty() && stored.first().value(QStringLiteral("receiveddate")).toString() == groupDate)
        return true;
    const QString json = ConversationDocument::serialise(QJsonObject{{QStringLiteral("messages"), messages}});
    int rowId = 0;
    const bool inbound = lastBoundness == QLatin1String("INBOUND");
    if (!stored.isEmpty()) {
        rowId = stored.first().value(QStringLiteral("id")).toInt();
        const QMap<QString, QVariant> update{{QStringLiteral("boundness"), lastBoundness},
                                             {QStringLiteral("archiv"), 0},
                                             {QStringLiteral("textshort"), lastText},
                                             {QStringLiteral("receiveddate"), groupDate},
                                             {QStringLiteral("watchcount"), item.value(QStringLiteral("count_likes")).toInt()},
                                             {QStringLiteral("unread"), inbound ? 1 : 0},
                                             {QStringLiteral("jsontextdata"), json}};
        if (!db->updateSqlClean(update, QStringLiteral("conversationsx"), QStringLiteral("id=") + QString::number(rowId)))
            return false;
    } else {
        QMap<QString, QVariant> row{
            {QStringLiteral("account"), account.value(QStringLiteral("id")).toInt()},
            {QStringLiteral("cidlong"), cidlong},
            {QStringLiteral("cid"), QStringLiteral("OFFER")},
            {QStringLiteral("adtitle"), item.value(QStringLiteral("title")).toString()},
            {QStringLiteral("adstatus"), QStringLiteral("ACTIVE")},
            {QStringLiteral("adid"), itemId},
            {QStringLiteral("role"),
             textOf(owner.value(QStringLiteral("id"))) == ownId ? QStringLiteral("seller") : QStringLiteral("buyer")},
            {QStringLiteral("sellername"), owner.value(QStringLiteral("name")).toString()},
            {QStringLiteral("useridseller"), textOf(owner.value(QStringLiteral("id")))},
            {QStringLiteral("buyername"), party.value(QStringLiteral("name")).toString()},
            {QStringLiteral("useridbuyer"), textOf(party.value(QStringLiteral("id")))},
            {QStringLiteral("unread"), 1},
            {QStringLiteral("addescription"), item.value(QStringLiteral("description")).toString()},
            {QStringLiteral("boundness"), lastBoundness},
            {QStringLiteral("platform"), PlatformId::shpock()},
            {QStringLiteral("textshort"), lastText},
            {QStringLiteral("receiveddate"), groupDate},
            {QStringLiteral("watchcount"), item.value(QStringLiteral("count_likes")).toInt()},
            {QStringLiteral("price"), item.value(QStringLiteral("price")).toInt()},
            {QStringLiteral("adstotal"), QString::number(owner.value(QStringLiteral("count_items_selling")).toInt())},
            {QStringLiteral("jsontextdata"), json}};
        const QString picture = shpockPicture(db, item, account.value(QStringLiteral("id")).toString());
        if (!picture.isEmpty())
            row.insert(QStringLiteral("adimage"), picture);
        rowId = db->insertSqlClean(row, QStringLiteral("conversationsx"));
        if (rowId <= 0)
            return false;
    }
    if (!inbound)
        return true;
    if (stored.isEmpty())
        m_touchedAdNumbers << itemId;
    if (sendHistory(db, lastText, item.value(QStringLiteral("title")).toString(), QString(), QStringLiteral("newmessage"),
                    QString::number(rowId), groupDate)
        && groupDate.section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
        emit MessageRefresh(QString::number(rowId));
    return true;
}
