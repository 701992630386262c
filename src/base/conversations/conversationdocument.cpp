#include "conversations/conversationdocument.h"

#include "common/outsidefield.h"
#include "marketplaces/formserviceclient.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <limits>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kMessages = QStringLiteral("messages");

// A message as the converters write it, before its attachments. A member the answer did not give
// is left out, never written as "".
QJsonObject convertedMessage(const FieldRead<QString> &boundness, const FieldRead<QString> &text,
                             const FieldRead<QString> &received, const FieldRead<QString> &cid)
{
    QJsonObject message{{QStringLiteral("type"), QStringLiteral("MESSAGE")}, {QStringLiteral("unread"), 0}};
    if (boundness.ok())
        message.insert(QStringLiteral("boundness"), boundness.value());
    if (text.ok()) {
        const QString collapsed = ConversationDocument::collapseBlankLines(text.value());
        message.insert(QStringLiteral("textShort"), collapsed);
        message.insert(QStringLiteral("textShortTrimmed"), collapsed);
    }
    if (received.ok())
        message.insert(QStringLiteral("receivedDate"), received.value());
    if (cid.ok())
        message.insert(QStringLiteral("cid"), cid.value());
    return message;
}

QJsonObject attachment(const QString &both)
{
    return QJsonObject{{QStringLiteral("url"), both}, {QStringLiteral("title"), both}};
}

// An id of a message or a thread: its text, or a JSON number's digits; a blank one names nothing.
FieldRead<QString> idOf(const QJsonObject &object, const QString &member)
{
    return OutsideField::text(object, member).then([](const QString &id) {
        return id.trimmed().isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(id);
    });
}

// The last millisecond a stored time can show ("9999-12-31 23:59:59").
constexpr double kLastMillisecond = 253402300799999.0;

// A MarktDe send time (milliseconds since 1970 UTC) in local time, cut to the second; not read
// when it is missing or a number no clock shows.
FieldRead<QString> marktDeDate(const QJsonObject &message)
{
    return OutsideField::decimal(message, QStringLiteral("sendDate")).then([](double milliseconds) {
        if (!(milliseconds >= 0 && milliseconds <= kLastMillisecond))
            return FieldRead<QString>::otherType();
        const QDateTime when = QDateTime::fromSecsSinceEpoch(qint64(milliseconds / 1000.0), Qt::UTC);
        return when.isValid() ? FieldRead<QString>::read(when.toLocalTime().toString(kDateFormat))
                              : FieldRead<QString>::otherType();
    });
}

} // namespace

QString ConversationDocument::collapseBlankLines(QString text)
{
    return text.replace(QLatin1String("\r\n\r\n"), QLatin1String("\r\n"));
}

QString ConversationDocument::serialise(const QJsonObject &document)
{
    return QString::fromUtf8(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

bool ConversationDocument::read(const QString &json, QJsonObject &document)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject() || !parsed.object().value(kMessages).isArray())
        return false;
    document = parsed.object();
    return true;
}

QJsonObject ConversationDocument::appended(QJsonObject document, const QJsonObject &message)
{
    const FieldRead<QJsonArray> stored = OutsideField::array(document, kMessages);
    QJsonArray messages = stored.ok() ? stored.value() : QJsonArray();
    messages.append(message);
    document.insert(kMessages, messages);
    return document;
}

QJsonObject ConversationDocument::ownMessage(const QString &text, const QString &type, const QString &now)
{
    return QJsonObject{{QStringLiteral("boundness"), QStringLiteral("OUTBOUND")},
                       {QStringLiteral("receivedDate"), now},
                       {QStringLiteral("textShort"), text},
                       {QStringLiteral("type"), type}};
}

QString ConversationDocument::ConvertToEbay(const QString &json, const QString &accountId, Dbfunc *db)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return json;

    bool ownKnown = false;
    qint64 ownMailbox = 0;
    if (db) {
        const OptionRead mailbox = db->getOption(QStringLiteral("mailboxId_") + accountId);
        if (!mailbox.ok()) {
            // Unknown, the user's own messages would pass for the partner's.
            qWarning().noquote() << "The messages of a MarktDe thread are not converted: the account's mailbox could "
                                    "not be read:"
                                 << mailbox.error();
            return QString();
        }
        ownMailbox = mailbox.valueOr(QString()).toLongLong(&ownKnown);
    }
    ownKnown = ownKnown && ownMailbox != 0;

    QJsonArray result;
    const FieldRead<QJsonArray> instances = OutsideField::array(
        OutsideField::at(parsed.object(), {QStringLiteral("result"), QStringLiteral("messageInstances")}));
    for (const QJsonValue &instance : instances.ok() ? instances.value() : QJsonArray()) {
        const FieldRead<QJsonObject> messageRead = OutsideField::object(instance).then(
            [](const QJsonObject &object) { return OutsideField::object(object, QStringLiteral("message")); });
        // A message without its text is none to show.
        const FieldRead<QString> text = messageRead.then(
            [](const QJsonObject &message) { return OutsideField::text(message, QStringLiteral("text")); });
        if (!text.ok())
            continue;
        const QJsonObject &message = messageRead.value();
        // A sender we cannot tell is the partner's, never ours.
        const FieldRead<qint64> sender = OutsideField::whole(message, QStringLiteral("senderMailboxId"));
        const bool own = ownKnown && sender.ok() && sender.value() == ownMailbox;
        QJsonObject converted =
            convertedMessage(FieldRead<QString>::read(own ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND")), text,
                             marktDeDate(message), idOf(message, QStringLiteral("threadId")));
        QJsonArray attachments;
        for (const QString &url : FormServiceClient::messagePictureUrls(message))
            attachments.append(attachment(url));
        converted.insert(QStringLiteral("attachments"), attachments);
        result.prepend(converted);
    }
    return serialise(QJsonObject{{kMessages, result}});
}

QString ConversationDocument::isoToLocal(const QString &date)
{
    const QDateTime when = QDateTime::fromString(date, Qt::ISODateWithMs);
    if (when.isValid())
        return when.toLocalTime().toString(kDateFormat);
    const int plus = date.indexOf(QLatin1Char('+'));
    return plus < 0 ? QString() : date.left(plus).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString ConversationDocument::ConvertWillhabenAtToEbay(const QString &json, QString &lastBoundness)
{
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        // Runs on the worker's thread: no window, and the answer stays out of the log.
        qWarning() << "willhaben conversation answer is no JSON:" << error.errorString();
        return json;
    }
    if (!parsed.isObject())
        return json;

    QJsonArray result;
    const FieldRead<QJsonArray> messages =
        OutsideField::array(OutsideField::at(parsed.object(), {QStringLiteral("_embedded"), QStringLiteral("messages")}));
    for (const QJsonValue &value : messages.ok() ? messages.value() : QJsonArray()) {
        const FieldRead<QJsonObject> messageRead = OutsideField::object(value);
        if (!messageRead.ok())
            continue;
        const QJsonObject &message = messageRead.value();
        // A message the answer does not tell as outgoing is the partner's, never ours.
        const FieldRead<bool> outgoing = OutsideField::flag(message, QStringLiteral("outgoing"));
        const FieldRead<QString> boundness = FieldRead<QString>::read(
            outgoing.ok() && outgoing.value() ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND"));
        lastBoundness = boundness.value();
        const FieldRead<QString> received = OutsideField::text(message, QStringLiteral("date")).then([](const QString &date) {
            const QString local = isoToLocal(date);
            return local.isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(local);
        });
        QJsonObject converted = convertedMessage(boundness, OutsideField::text(message, QStringLiteral("text")), received,
                                                 idOf(message, QStringLiteral("id")));
        const FieldRead<QString> clientMessageId = idOf(message, QStringLiteral("clientMessageId"));
        if (clientMessageId.ok())
            converted.insert(QStringLiteral("clientMessageId"), clientMessageId.value());
        QJsonArray attachments;
        const FieldRead<QJsonArray> files = OutsideField::array(message, QStringLiteral("attachments"));
        for (const QJsonValue &file : files.ok() ? files.value() : QJsonArray()) {
            const FieldRead<QString> path = OutsideField::object(file).then(
                [](const QJsonObject &object) { return idOf(object, QStringLiteral("path")); });
            if (path.ok())
                attachments.append(attachment(QStringLiteral("DOLOAD[") + path.value() + QLatin1Char(']')));
        }
        converted.insert(QStringLiteral("attachments"), attachments);
        result.append(converted);
    }
    return serialise(QJsonObject{{kMessages, result}});
}

ConversationDocument::AppendResult ConversationDocument::appendOwnMessage(Dbfunc &db, const QString &id,
                                                                          const QJsonObject &message,
                                                                          const QMap<QString, QVariant> &columns,
                                                                          const std::function<bool()> &alsoInSameWork)
{
    // One append at a time in this process; on the shared server the row lock below keeps
    // other workstations out until the unit of work ends.
    static QMutex appendLock;
    QMutexLocker locker(&appendLock);
    const bool started = db.beginWork();
    QString read = QStringLiteral("SELECT id, jsontextdata FROM conversationsx WHERE id=?");
    if (db.isMysql)
        read += QStringLiteral(" FOR UPDATE");
    const DbRead<DbRows> stored = db.select(read, {Dbfunc::idValue(id)});
    const DbRows rows = stored.ok() ? *stored : DbRows();
    AppendResult result = AppendResult::Appended;
    QJsonObject document;
    if (!stored.ok()) {
        result = AppendResult::Failed;
    } else if (rows.isEmpty()) {
        result = AppendResult::Missing;
    } else if (!ConversationDocument::read(rows.first().value(QStringLiteral("jsontextdata")).toString(), document)) {
        result = AppendResult::Unreadable;
    } else {
        QMap<QString, QVariant> values = columns;
        values.insert(QStringLiteral("jsontextdata"), serialise(appended(document, message)));
        const QString where = QStringLiteral("id=") + QString::number(rows.first().value(QStringLiteral("id")).toLongLong());
        if (!db.updateSqlClean(values, QStringLiteral("conversationsx"), where)
            || (alsoInSameWork && !alsoInSameWork()))
            result = AppendResult::Failed;
    }
    if (!db.endWork(started, result == AppendResult::Appended) && result == AppendResult::Appended)
        result = AppendResult::Failed;
    return result;
}

QString ConversationDocument::legacyDate(const QString &date)
{
    const QDateTime when = QDateTime::fromString(date, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    return when.isValid() ? when.toString(kDateFormat) : QString();
}

QString ConversationDocument::rebuildFromLegacy(Dbfunc &db, const QString &id)
{
    const QString readRow = QStringLiteral("SELECT id, cid, jsontextdata FROM conversationsx WHERE id=?");
    const DbRead<DbRows> rowsRead = db.select(readRow, {Dbfunc::idValue(id)});
    if (!rowsRead.ok()) {
        qWarning().noquote() << "Conversation" << id << "could not be read:" << rowsRead.error();
        return QString();
    }
    const DbRows &rows = *rowsRead;
    if (rows.isEmpty())
        return QString();
    const QString stored = rows.first().value(QStringLiteral("jsontextdata")).toString();
    if (!stored.trimmed().isEmpty())
        return stored;
    const DbRead<DbRows> legacyRead = db.select(QStringLiteral("SELECT * FROM conversationsx_text WHERE cid=? ORDER BY id"),
                                                {rows.first().value(QStringLiteral("cid")).toString()});
    if (!legacyRead.ok()) {
        qWarning().noquote() << "The older messages of conversation" << id << "could not be read:" << legacyRead.error();
        return QString();
    }
    const DbRows &legacy = *legacyRead;
    if (legacy.isEmpty())
        return stored;

    QJsonArray messages;
    for (const DbRow &row : legacy) {
        const auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
        messages.append(QJsonObject{{QStringLiteral("boundness"), text("boundness")},
                                    {QStringLiteral("type"), text("type")},
                                    {QStringLiteral("textShort"), text("textshort")},
                                    {QStringLiteral("textShortTrimmed"), text("textshorttrimmed")},
                                    {QStringLiteral("cid"), text("cid")},
                                    {QStringLiteral("unread"), row.value(QStringLiteral("unread")).toInt()},
                                    {QStringLiteral("receivedDate"), legacyDate(text("receiveddate"))}});
    }
    const QVariant rowId = rows.first().value(QStringLiteral("id"));
    // Other conversations may share the cid; only this row changes, and only while no
    // other writer has filled its document meanwhile.
    const QString rebuilt = serialise(QJsonObject{{kMessages, messages}});
    // Unstored, the document is still shown and rebuilt again the next time.
    if (!db.executeSQL(QStringLiteral("UPDATE conversationsx SET jsontextdata=? WHERE id=? AND "
                                      "(jsontextdata IS NULL OR jsontextdata=?)"),
                       {rebuilt, rowId, stored.isNull() ? QString(QLatin1String("")) : stored})) {
        qWarning().noquote() << "The rebuilt messages of conversation" << id << "were not stored:" << db.lastError;
        return rebuilt;
    }
    const DbRead<DbRows> after = db.select(readRow, {rowId});
    if (!after.ok())
        return rebuilt;
    return after->isEmpty() ? QString() : after->first().value(QStringLiteral("jsontextdata")).toString();
}
