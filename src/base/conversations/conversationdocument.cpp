#include "conversations/conversationdocument.h"

#include "common/numberrange.h"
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

QString nowText()
{
    return QDateTime::currentDateTime().toString(kDateFormat);
}

// A message as the converters write it, before its attachments.
QJsonObject convertedMessage(const QString &boundness, const QString &text, const QString &received,
                             const QString &cid)
{
    const QString collapsed = ConversationDocument::collapseBlankLines(text);
    return QJsonObject{{QStringLiteral("boundness"), boundness},
                       {QStringLiteral("type"), QStringLiteral("MESSAGE")},
                       {QStringLiteral("textShort"), collapsed},
                       {QStringLiteral("textShortTrimmed"), collapsed},
                       {QStringLiteral("receivedDate"), received},
                       {QStringLiteral("cid"), cid},
                       {QStringLiteral("unread"), 0}};
}

QJsonObject attachment(const QString &both)
{
    return QJsonObject{{QStringLiteral("url"), both}, {QStringLiteral("title"), both}};
}

// A whole number of a JSON value; false for anything else.
bool wholeNumber(const QJsonValue &value, qint64 &number)
{
    return value.isDouble() && wholeNumberOf(value.toDouble(), number);
}

// A MarktDe send time (milliseconds since 1970 UTC) in local time, cut to the second; the
// conversion time when it is missing or no number.
QString marktDeDate(const QJsonObject &message)
{
    const QJsonValue sendDate = message.value(QLatin1String("sendDate"));
    if (!sendDate.isDouble())
        return nowText();
    // A time no clock reaches (1e300) counts as missing.
    const qint64 seconds = truncatedOr(sendDate.toDouble() / 1000.0, std::numeric_limits<qint64>::min());
    if (seconds == std::numeric_limits<qint64>::min())
        return nowText();
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return when.isValid() ? when.toLocalTime().toString(kDateFormat) : nowText();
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
    if (error.error != QJsonParseError::NoError || !parsed.isObject() || !parsed.object().contains(kMessages))
        return false;
    document = parsed.object();
    return true;
}

QJsonObject ConversationDocument::appended(QJsonObject document, const QJsonObject &message)
{
    QJsonArray messages = document.value(kMessages).toArray();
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
    const QJsonArray instances = parsed.object()
                                     .value(QLatin1String("result"))
                                     .toObject()
                                     .value(QLatin1String("messageInstances"))
                                     .toArray();
    for (const QJsonValue &instance : instances) {
        const QJsonValue messageValue = instance.toObject().value(QLatin1String("message"));
        if (!messageValue.isObject() || !messageValue.toObject().contains(QLatin1String("text")))
            continue;
        const QJsonObject message = messageValue.toObject();
        qint64 sender = 0;
        // A sender we cannot tell is the partner's, never ours.
        const bool own = ownKnown && wholeNumber(message.value(QLatin1String("senderMailboxId")), sender)
            && sender == ownMailbox;
        const QJsonValue thread = message.value(QLatin1String("threadId"));
        QJsonObject converted = convertedMessage(own ? QStringLiteral("OUTBOUND") : QStringLiteral("INBOUND"),
                                                 message.value(QLatin1String("text")).toString(),
                                                 marktDeDate(message), thread.isString() ? thread.toString() : QString());
        QJsonArray attachments;
        for (const QJsonValue &image : message.value(QLatin1String("images")).toArray()) {
            const QJsonArray formats = image.toObject().value(QLatin1String("formats")).toArray();
            if (!formats.isEmpty())
                attachments.append(attachment(formats.last().toObject().value(QLatin1String("url")).toString()));
        }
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
    const QJsonArray messages =
        parsed.object().value(QLatin1String("_embedded")).toObject().value(QLatin1String("messages")).toArray();
    for (const QJsonValue &value : messages) {
        const QJsonObject message = value.toObject();
        const QString boundness = message.value(QLatin1String("outgoing")).toBool() ? QStringLiteral("OUTBOUND")
                                                                                    : QStringLiteral("INBOUND");
        lastBoundness = boundness;
        const QJsonValue id = message.value(QLatin1String("id"));
        QJsonObject converted =
            convertedMessage(boundness, message.value(QLatin1String("text")).toString(),
                             isoToLocal(message.value(QLatin1String("date")).toString()),
                             id.isString() ? id.toString() : QString());
        if (message.contains(QLatin1String("clientMessageId")))
            converted.insert(QStringLiteral("clientMessageId"),
                             message.value(QLatin1String("clientMessageId")).toVariant().toString());
        QJsonArray attachments;
        for (const QJsonValue &file : message.value(QLatin1String("attachments")).toArray())
            attachments.append(attachment(QStringLiteral("DOLOAD[") + file.toObject().value(QLatin1String("path")).toString()
                                          + QLatin1Char(']')));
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
