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

#include <limits>
#include <memory>

namespace {
// Item pages one pass of an account reads at most.
constexpr int kMaxShpockItemPages = 50;
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// An id of the answer (an item's, a user's, a notification's): its text, or a JSON number's
// digits; a blank one names nothing.
FieldRead<QString> keyOf(const QJsonValue &value)
{
    return OutsideField::text(value).then([](const QString &key) {
        return key.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(key);
    });
}

FieldRead<QString> keyOf(const QJsonObject &object, const QString &member)
{
    return keyOf(object.value(member));
}

FieldRead<QString> textOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member);
}

// A count of the item (likes, items selling): a whole number from 0.
FieldRead<qint64> countOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::whole(object, member).then([](qint64 count) {
        return count >= 0 && count <= std::numeric_limits<int>::max() ? FieldRead<qint64>::read(count)
                                                                       : FieldRead<qint64>::otherType();
    });
}

// The last millisecond a stored time can show ("9999-12-31 23:59:59").
constexpr double kLastMillisecond = 253402300799999.0;

// Milliseconds since the epoch as local time text; a number no clock shows is not read.
FieldRead<QString> millisText(const QJsonValue &value)
{
    return OutsideField::decimal(value).then([](double milliseconds) {
        if (!(milliseconds >= 0 && milliseconds <= kLastMillisecond))
            return FieldRead<QString>::otherType();
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(milliseconds / 1000.0));
        return when.isValid() ? FieldRead<QString>::read(when.toString(kTimeFormat)) : FieldRead<QString>::otherType();
    });
}

// The id of a member object (`user`, `actor`): what names its writer.
FieldRead<QString> idOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::object(object, member).then([](const QJsonObject &inner) { return keyOf(inner, QStringLiteral("id")); });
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

// A message of the stored form; a member the answer did not give is left out, never written as "".
QJsonObject messageObject(const QString &boundness, const QString &type, const FieldRead<QString> &text,
                          const FieldRead<QString> &date, const FieldRead<QString> &cid)
{
    QJsonObject message{{QStringLiteral("boundness"), boundness},
                        {QStringLiteral("type"), type},
                        {QStringLiteral("unread"), 0},
                        {QStringLiteral("attachments"), QJsonArray()}};
    if (text.ok()) {
        message.insert(QStringLiteral("textShort"), text.value());
        message.insert(QStringLiteral("textShortTrimmed"), text.value());
    }
    if (date.ok())
        message.insert(QStringLiteral("receivedDate"), date.value());
    if (cid.ok())
        message.insert(QStringLiteral("cid"), cid.value());
    return message;
}

// What a Shpock thread (questions, or an activity group) read: its messages and what its newest
// message told. Its time is the newest a message gave; without one nothing tells a stored thread changed.
struct Thread
{
    QString json;
    QString boundness = QStringLiteral("INBOUND");
    FieldRead<QString> lastText = FieldRead<QString>::absent();
    FieldRead<QString> date = FieldRead<QString>::absent();
};

// The columns a changed thread writes; a field not read stays out.
QMap<QString, QVariant> changedColumns(const Thread &thread, const QJsonObject &item)
{
    QMap<QString, QVariant> row{{QStringLiteral("boundness"), thread.boundness},
                                {QStringLiteral("archiv"), 0},
                                {QStringLiteral("unread"), thread.boundness == QLatin1String("INBOUND") ? 1 : 0},
                                {QStringLiteral("jsontextdata"), thread.json}};
    if (thread.date.ok())
        row.insert(QStringLiteral("receiveddate"), thread.date.value());
    if (thread.lastText.ok())
        row.insert(QStringLiteral("textshort"), thread.lastText.value());
    const FieldRead<qint64> likes = countOf(item, QStringLiteral("count_likes"));
    if (likes.ok())
        row.insert(QStringLiteral("watchcount"), likes.value());
    return row;
}

// A new thread's row about an item of `owner`, with its partner; a field not read stays out (the
// column's default).
QMap<QString, QVariant> newThreadRow(int account, const QString &cidlong, const QString &itemId, const Thread &thread,
                                     const QJsonObject &item, const QJsonObject &owner, const QString &ownId,
                                     const FieldRead<QString> &buyerName, const FieldRead<QString> &buyerId)
{
    QMap<QString, QVariant> row = changedColumns(thread, item);
    row.insert(QStringLiteral("account"), account);
    row.insert(QStringLiteral("cidlong"), cidlong);
    row.insert(QStringLiteral("adstatus"), QStringLiteral("ACTIVE"));
    row.insert(QStringLiteral("adid"), itemId);
    row.insert(QStringLiteral("unread"), 1);
    row.insert(QStringLiteral("platform"), PlatformId::shpock());
    row.remove(QStringLiteral("archiv"));
    const QList<QPair<QString, FieldRead<QString>>> fields{
        {QStringLiteral("adtitle"), textOf(item, QStringLiteral("title"))},
        {QStringLiteral("addescription"), textOf(item, QStringLiteral("description"))},
        {QStringLiteral("sellername"), textOf(owner, QStringLiteral("name"))},
        {QStringLiteral("useridseller"), keyOf(owner, QStringLiteral("id"))},
        {QStringLiteral("buyername"), buyerName},
        {QStringLiteral("useridbuyer"), buyerId},
        {QStringLiteral("role"), keyOf(owner, QStringLiteral("id")).then([&ownId](const QString &id) {
             return FieldRead<QString>::read(id == ownId ? QStringLiteral("seller") : QStringLiteral("buyer"));
         })}};
    for (const auto &field : fields) {
        if (field.second.ok())
            row.insert(field.first, field.second.value());
    }
    // The column holds whole euros.
    const FieldRead<double> price = OutsideField::decimal(item, QStringLiteral("price"));
    if (price.ok() && price.value() >= 0 && price.value() <= std::numeric_limits<int>::max())
        row.insert(QStringLiteral("price"), qRound(price.value()));
    const FieldRead<qint64> selling = countOf(owner, QStringLiteral("count_items_selling"));
    if (selling.ok())
        row.insert(QStringLiteral("adstotal"), QString::number(selling.value()));
    return row;
}

// A label for an item: its title, or where it has none, its id.
QString itemLabel(const QJsonObject &item, const QString &itemId)
{
    const FieldRead<QString> title = textOf(item, QStringLiteral("title"));
    return title.ok() && !title.value().isEmpty() ? title.value() : itemId;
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

} // namespace

QString MarktDe_Conversations::shpockPicture(Dbfunc *db, const QJsonObject &item, const QString &accountId)
{
    const FieldRead<QJsonArray> media = OutsideField::array(item, QStringLiteral("media"));
    const FieldRead<QString> mediaId = media.ok() && !media.value().isEmpty()
        ? OutsideField::object(media.value().first()).then([](const QJsonObject &first) {
              return keyOf(first, QStringLiteral("id"));
          })
        : FieldRead<QString>::absent();
    const FieldRead<QString> itemId = keyOf(item, QStringLiteral("id"));
    if (!mediaId.ok() || !itemId.ok())
        return QString();
    const QString url = Api_Shpock::imageUrl() + QStringLiteral("/w-i-mgi/") + mediaId.value();
    const QString thumb = fetchAdPicture(url, db->getCurrentMessageImageDir(),
                                         QStringLiteral("M_") + safeFilePart(itemId.value()) + QLatin1Char('_') + accountId
                                             + QStringLiteral(".jpg"));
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
        const FieldRead<QJsonArray> entries = OutsideField::array(
            OutsideField::at(document.object(), {QStringLiteral("data"), QStringLiteral("inbox"), QStringLiteral("entries")}));
        if (!entries.ok()) {
            const FieldRead<QJsonArray> errors = OutsideField::array(document.object(), QStringLiteral("errors"));
            if (!errors.ok() || errors.value().isEmpty()) {
                accountOffline(_db, accountId, display, unreadableAnswer(QString()));
                continue;
            }
            // The first error names the spell; the rest are in the log.
            const FieldRead<QString> messageRead = OutsideField::object(errors.value().first()).then([](const QJsonObject &error) {
                return textOf(error, QStringLiteral("message"));
            });
            const QString message = messageRead.ok() ? messageRead.value() : tr("unbekannter Fehler");
            qWarning().noquote() << "shpock inbox answered errors:" << errors.value().size() << message;
            accountFailed(_db, accountId, display + QLatin1Char(' ') + tr("(Abruf fehlgeschlagen)"), QStringLiteral("shpock Fehler"),
                          message == QLatin1String("Unexpected server error")
                              ? tr("shpock Login für %1 fehlgeschlagen, ungültige Antwort").arg(name)
                              : message + QStringLiteral(": ") + name);
            continue;
        }
        if (!shpockNotifications(_db, account, client.get(), ownId, entries.value()))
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
        const FieldRead<QJsonObject> entryRead = OutsideField::object(entryValue);
        // A notification is known by its id: without one it could be neither found again nor kept apart.
        const FieldRead<QString> idRead =
            entryRead.then([](const QJsonObject &entry) { return keyOf(entry, QStringLiteral("id")); });
        if (!idRead.ok()) {
            qWarning().noquote() << "A shpock notification of" << display << "without a readable id is skipped";
            continue;
        }
        const QJsonObject &entry = entryRead.value();
        const QString platformId = idRead.value();
        // Without its time a notification is known by its id alone (its time stays empty).
        const FieldRead<QString> created = millisText(entry.value(QStringLiteral("date")));
        const DbRead<DbRows> handled = created.ok()
            ? _db->select(QStringLiteral("SELECT id FROM external_push WHERE account=? AND platformid=? AND created_at=?"),
                          {accountId, platformId, created.value()})
            : _db->select(QStringLiteral("SELECT id FROM external_push WHERE account=? AND platformid=? AND "
                                         "created_at IS NULL"),
                          {accountId, platformId});
        if (!handled.ok()) {
            // Unknown whether it was handled: it waits for a later round rather than be told twice.
            qWarning().noquote() << "shpock notification" << platformId << "waits for the next round:" << handled.error();
            ++deferred;
            continue;
        }
        if (!handled->isEmpty())
            continue;
        const FieldRead<QString> link = OutsideField::object(entry, QStringLiteral("action")).then([](const QJsonObject &action) {
            return keyOf(action, QStringLiteral("itemId"));
        });
        const QString actionLink = link.ok() ? link.value() : QString(QLatin1String(""));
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
        const FieldRead<QString> bodyRead = textOf(entry, QStringLiteral("body"));
        FieldRead<QString> title = textOf(entry, QStringLiteral("title"));
        QMap<QString, QVariant> record{{QStringLiteral("account"), accountId},
                                       {QStringLiteral("platformid"), platformId},
                                       {QStringLiteral("actionlink"), actionLink},
                                       {QStringLiteral("important"), 0},
                                       {QStringLiteral("readed"), 1}};
        if (bodyRead.ok())
            record.insert(QStringLiteral("body"), bodyRead.value());
        if (created.ok())
            record.insert(QStringLiteral("created_at"), created.value());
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
                const FieldRead<QString> itemTitle = textOf(page.item, QStringLiteral("title"));
                if (itemTitle.ok())
                    title = itemTitle;
                const FieldRead<QString> itemId = keyOf(page.item, QStringLiteral("id"));
                if (itemId.ok())
                    record.insert(QStringLiteral("actionlink"), itemId.value());
            }
        }
        if (title.ok())
            record.insert(QStringLiteral("title"), title.value());
        const int pushId = _db->insertSqlClean(record, QStringLiteral("external_push"));
        const QString body = bodyRead.ok() ? bodyRead.value() : QString();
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
                sendHistory(_db, body, title.ok() ? title.value() : QString(), QString(), type, QString::number(pushId),
                            created.ok() ? created.value() : QString());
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
    const FieldRead<QJsonValue> result =
        OutsideField::at(document.object(), {QStringLiteral("data"), QStringLiteral("item"), QStringLiteral("result")});
    // No item on the page (gone, or another's): nothing of it is read.
    if (result.state() == FieldState::Absent)
        return true;
    const FieldRead<QJsonObject> itemRead = OutsideField::object(result);
    if (!itemRead.ok()) {
        conversationFailed(_db, display, key, itemId, unreadableAnswer(answer));
        return false;
    }
    *item = itemRead.value();
    const QString label = itemLabel(*item, itemId);
    if (repaired)
        tellRepaired(_db, display, key, label);
    // The item's conversations cost only themselves: a failure leaves the notification for a later round.
    return readConversation(_db, display, key, label,
                            [&] { return shpockItem(_db, account, client, ownId, *item, processed); });
}

bool MarktDe_Conversations::shpockItem(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                       const QString &ownId, const QJsonObject &item, QStringList &processed)
{
    const FieldRead<QString> itemRead = keyOf(item, QStringLiteral("id"));
    // An item without its id keys neither its watchers nor its conversations.
    if (!itemRead.ok()) {
        qWarning() << "A shpock item without a readable id is skipped";
        return true;
    }
    const QString itemId = itemRead.value();
    const FieldRead<qint64> countLikes = countOf(item, QStringLiteral("count_likes"));
    const FieldRead<qint64> numLikes = countOf(item, QStringLiteral("numLikes"));
    // Watchers are kept for the user's own ads only: items of others have no platform row. A count
    // that was not read leaves the stored one and tells nothing.
    if (countLikes.ok() && numLikes.ok()) {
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
        const int count = int(numLikes.value());
        if (!platformRows.isEmpty() && stored != countLikes.value()) {
            // An unstored count would tell the same watchers again next time.
            const bool kept = db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_watchcount=? WHERE "
                                                            "ip_platformtype LIKE 'shpock' AND ip_itemid=?"),
                                             {count, itemId});
            if (!kept)
                qWarning().noquote() << "The watchers of shpock item" << itemId << "were not stored:" << db->lastError;
            if (kept && count != stored) {
                const QString text = count > stored ? CounterText::newWatchers(count - stored, QStringLiteral("shpock"))
                                                    : CounterText::fewerWatchers(stored - count, QStringLiteral("shpock"));
                sendHistory(db, text, itemLabel(item, QString()), QString(), QStringLiteral("watchers"),
                            platformRows.first().value(QStringLiteral("ip_parentid")).toString(), QString());
            }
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
    const FieldRead<QString> itemRead = keyOf(item, QStringLiteral("id"));
    const FieldRead<QJsonArray> questionsRead = OutsideField::array(item, QStringLiteral("questions"));
    if (!itemRead.ok() || !questionsRead.ok())
        return true;
    const QString itemId = itemRead.value();
    const FieldRead<QJsonObject> ownerRead = OutsideField::object(item, QStringLiteral("user"));
    const QJsonObject owner = ownerRead.ok() ? ownerRead.value() : QJsonObject();
    const FieldRead<QString> ownerId = keyOf(owner, QStringLiteral("id"));
    const QJsonArray &questions = questionsRead.value();
    bool allRead = true;
    // A thread is keyed by its questioner: a question whose asker can't be read is left out.
    QStringList questioners;
    for (const QJsonValue &question : questions) {
        const FieldRead<QString> id = OutsideField::object(question).then([](const QJsonObject &object) {
            return idOf(object, QStringLiteral("user"));
        });
        if (id.ok() && !questioners.contains(id.value()))
            questioners << id.value();
    }
    for (const QString &questioner : qAsConst(questioners)) {
        QJsonArray messages;
        Thread thread;
        FieldRead<QString> askerName = FieldRead<QString>::absent();
        const auto add = [&](const QJsonObject &message, const FieldRead<QString> &writer) {
            const FieldRead<QString> id = keyOf(message, QStringLiteral("id"));
            const FieldRead<QString> date = id.then([](const QString &text) {
                const QString when = idTime(text);
                return when.isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(when);
            });
            if (date.ok())
                thread.date = date;
            // A writer not told is the partner.
            thread.boundness = is(writer, ownId) ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND");
            thread.lastText = textOf(message, QStringLiteral("message"));
            messages.append(messageObject(thread.boundness, QStringLiteral("MESSAGE"), thread.lastText, date, id));
        };
        for (const QJsonValue &value : questions) {
            const FieldRead<QJsonObject> questionRead = OutsideField::object(value);
            const FieldRead<QString> asker = questionRead.then(
                [](const QJsonObject &object) { return idOf(object, QStringLiteral("user")); });
            if (!asker.ok() || asker.value() != questioner)
                continue;
            const QJsonObject &question = questionRead.value();
            if (!askerName.ok())
                askerName = OutsideField::text(OutsideField::at(question, {QStringLiteral("user"), QStringLiteral("name")}));
            add(question, asker);
            const FieldRead<QJsonArray> answers = OutsideField::array(question, QStringLiteral("answers"));
            for (const QJsonValue &answer : answers.ok() ? answers.value() : QJsonArray()) {
                const FieldRead<QJsonObject> answerRead = OutsideField::object(answer);
                if (answerRead.ok())
                    add(answerRead.value(), idOf(answerRead.value(), QStringLiteral("user")));
            }
        }
        // Threads of others on items of others are none of this account's business.
        if (!is(ownerId, ownId) && questioner != ownId)
            continue;
        const QJsonObject document{{QStringLiteral("messages"), messages}};
        thread.json = ConversationDocument::serialise(document);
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
            // Without a time nothing tells the thread changed: the stored one stays.
            if (!thread.date.ok() || stored.first().value(QStringLiteral("receiveddate")).toString() == thread.date.value())
                continue;
            const int rowId = stored.first().value(QStringLiteral("id")).toInt();
            if (db->updateSqlClean(changedColumns(thread, item), QStringLiteral("conversationsx"),
                                   QStringLiteral("id=") + QString::number(rowId))
                && thread.boundness == QLatin1String("INBOUND")
                && sendHistory(db, shown(thread.lastText), itemLabel(item, QString()), QString(),
                               QStringLiteral("newmessage"), QString::number(rowId), thread.date.value())
                && thread.date.value().section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
                emit MessageRefresh(QString::number(rowId));
            continue;
        }
        QMap<QString, QVariant> row = newThreadRow(account.value(QStringLiteral("id")).toInt(), cidlong, itemId, thread,
                                                   item, owner, ownId, askerName, FieldRead<QString>::read(questioner));
        const QString picture = shpockPicture(db, item, accountId);
        if (!picture.isEmpty())
            row.insert(QStringLiteral("adimage"), picture);
        const int rowId = db->insertSqlClean(row, QStringLiteral("conversationsx"));
        if (rowId <= 0)
            continue;
        bool answered = false;
        const DbRead<QString> replyRead = autoReply(db, account.value(QStringLiteral("autoresponder")).toString(),
                                                    account.value(QStringLiteral("signtext")).toString(),
                                                    thread.json, DbRows(), rowId);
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
        if (sendHistory(db, shown(thread.lastText), itemLabel(item, QString()), QString(), QStringLiteral("newmessage"),
                        QString::number(rowId), shown(thread.date))
            && !answered && thread.date.ok()
            && thread.date.value().section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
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
    const FieldRead<QJsonArray> latestActivities = OutsideField::array(item, QStringLiteral("latestActivities"));
    for (const QJsonValue &latestValue : latestActivities.ok() ? latestActivities.value() : QJsonArray()) {
        const FieldRead<QJsonObject> latestRead = OutsideField::object(latestValue);
        if (!latestRead.ok())
            continue;
        const QJsonObject &latest = latestRead.value();
        bool followed = false;
        activityType(shown(textOf(latest, QStringLiteral("kind"))), &followed);
        const FieldRead<QString> groupId = keyOf(latest, QStringLiteral("activityGroupId"));
        if (!followed || !groupId.ok())
            continue;
        bool thrown = false;
        readConversation(
            db, display, QStringLiteral("shpock:offer_") + groupId.value(), itemLabel(item, groupId.value()),
            [&] { return shpockGroup(db, account, client, ownId, item, latest, display, &again); }, &thrown);
        again = again || thrown;
    }
    return !again;
}

bool MarktDe_Conversations::shpockGroup(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                                        const QString &ownId, const QJsonObject &item, const QJsonObject &latest,
                                        const QString &display, bool *again)
{
    const FieldRead<QString> itemRead = keyOf(item, QStringLiteral("id"));
    const FieldRead<QString> groupRead = keyOf(latest, QStringLiteral("activityGroupId"));
    if (!itemRead.ok() || !groupRead.ok())
        return true;
    const QString itemId = itemRead.value();
    const QString groupId = groupRead.value();
    const FieldRead<QJsonObject> ownerRead = OutsideField::object(item, QStringLiteral("user"));
    const QJsonObject owner = ownerRead.ok() ? ownerRead.value() : QJsonObject();
    const QString key = QStringLiteral("shpock:offer_") + groupId;
    const QString label = itemLabel(item, groupId);
    // The group's time is its newest activity's that tells one.
    Thread thread;
    thread.date = millisText(latest.value(QStringLiteral("date")));
    const QString cidlong = QStringLiteral("offer_") + groupId;
    const DbRead<DbRows> storedRead =
        db->select(QStringLiteral("SELECT id, receiveddate FROM conversationsx WHERE cidlong=?"), {cidlong});
    if (!storedRead.ok()) {
        qWarning().noquote() << "shpock offer" << groupId << "waits for the next round:" << storedRead.error();
        *again = true;
        return false;
    }
    const DbRows &stored = *storedRead;
    if (!stored.isEmpty() && thread.date.ok()
        && stored.first().value(QStringLiteral("receiveddate")).toString() == thread.date.value())
        return true;
    bool repaired = false;
    const QString answerText = client->GetActivity(groupId, itemId, &repaired);
    const QJsonDocument answer = QJsonDocument::fromJson(answerText.toUtf8());
    const FieldRead<QJsonObject> group = OutsideField::object(
        OutsideField::at(answer.object(), {QStringLiteral("data"), QStringLiteral("activityGroup")}));
    const FieldRead<QJsonArray> activities =
        group.then([](const QJsonObject &object) { return OutsideField::array(object, QStringLiteral("activities")); });
    // An error answer holds no activities; it must not replace the stored messages.
    if (!answer.isObject() || !activities.ok() || activities.value().isEmpty()) {
        qWarning() << "Reading GetActivity docitem Json failed:" << groupId;
        *again = !client->networkError().isEmpty();
        conversationFailed(db, display, key, label,
                           *again ? client->networkError() : unreadableAnswer(answerText));
        return false;
    }
    if (repaired)
        tellRepaired(db, display, key, label);
    const FieldRead<QJsonObject> partyRead = OutsideField::object(group.value(), QStringLiteral("interestedParty"));
    const QJsonObject party = partyRead.ok() ? partyRead.value() : QJsonObject();
    QJsonArray messages;
    for (const QJsonValue &activityValue : activities.value()) {
        const FieldRead<QJsonObject> activityRead = OutsideField::object(activityValue);
        if (!activityRead.ok())
            continue;
        const QJsonObject &activity = activityRead.value();
        const FieldRead<QString> date = millisText(activity.value(QStringLiteral("date")));
        if (date.ok())
            thread.date = date;
        thread.lastText = textOf(activity, QStringLiteral("message"));
        FieldRead<QString> text = thread.lastText;
        if ((!text.ok() || text.value().isEmpty()) && activity.contains(QStringLiteral("subject")))
            text = textOf(activity, QStringLiteral("subject"));
        // An actor not told is the partner.
        thread.boundness = is(idOf(activity, QStringLiteral("actor")), ownId) ? QStringLiteral("OUTBOUND")
                                                                                : QStringLiteral("INBOUND");
        QJsonObject message = messageObject(thread.boundness, activityType(shown(textOf(activity, QStringLiteral("kind")))),
                                            text, date, keyOf(activity, QStringLiteral("id")));
        const FieldRead<double> offer = OutsideField::decimal(activity, QStringLiteral("offer"));
        if (offer.ok())
            message.insert(QStringLiteral("offer"), offer.value());
        messages.append(message);
    }
    // Without a time nothing tells the group changed: a stored one stays.
    if (!stored.isEmpty()
        && (!thread.date.ok() || stored.first().value(QStringLiteral("receiveddate")).toString() == thread.date.value()))
        return true;
    thread.json = ConversationDocument::serialise(QJsonObject{{QStringLiteral("messages"), messages}});
    int rowId = 0;
    const bool inbound = thread.boundness == QLatin1String("INBOUND");
    if (!stored.isEmpty()) {
        rowId = stored.first().value(QStringLiteral("id")).toInt();
        if (!db->updateSqlClean(changedColumns(thread, item), QStringLiteral("conversationsx"),
                                QStringLiteral("id=") + QString::number(rowId)))
            return false;
    } else {
        QMap<QString, QVariant> row =
            newThreadRow(account.value(QStringLiteral("id")).toInt(), cidlong, itemId, thread, item, owner, ownId,
                         textOf(party, QStringLiteral("name")), keyOf(party, QStringLiteral("id")));
        row.insert(QStringLiteral("cid"), QStringLiteral("OFFER"));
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
    if (sendHistory(db, shown(thread.lastText), itemLabel(item, QString()), QString(), QStringLiteral("newmessage"),
                    QString::number(rowId), shown(thread.date))
        && thread.date.ok()
        && thread.date.value().section(QLatin1Char(' '), 0, 0) == now().toString(QStringLiteral("yyyy-MM-dd")))
        emit MessageRefresh(QString::number(rowId));
    return true;
}
