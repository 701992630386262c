#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

class Dbfunc;

// The stored form of a conversation (`conversationsx.jsontextdata`): one JSON object
// whose array "messages" holds the messages oldest first, in the message form of the
// eBay Kleinanzeigen relay whatever the marketplace. The converters turn MarktDe and
// willhaben answers into it; own messages are appended at its end. Widget-free: the
// conversation worker and the reply worker use it on their own threads.
class ConversationDocument
{
public:
    ConversationDocument() = delete;

    // ---- converters ----
    // A MarktDe thread (getMailboxThreadMessages) in the stored form. The answer lists the
    // newest message first, so the messages come out reversed. A message counts as the
    // user's own only when its sender and the account's mailbox id (option "mailboxId_"
    // + accountId) are both known and equal. Text that is no JSON object comes back unchanged;
    // empty when the mailbox id could not be read.
    static QString ConvertToEbay(const QString &json, const QString &accountId, Dbfunc *db);
    // A willhaben conversation in the stored form; lastBoundness receives the direction of
    // the last message and keeps its value when there is none. Attachments become
    // "DOLOAD[" + path + "]" markers for the worker to resolve.
    static QString ConvertWillhabenAtToEbay(const QString &json, QString &lastBoundness);
    // An ISO time with its offset ("2024-05-01T10:00:00.5+02:00") as the local time of
    // that instant, "yyyy-MM-dd HH:mm:ss". A text that does not read as such a time keeps
    // the part before its "+" with the "T" made a blank (empty without a "+").
    static QString isoToLocal(const QString &date);

    // ---- the document ----
    // False when the text is no JSON object with an array "messages".
    static bool read(const QString &json, QJsonObject &document);
    // Indented, as every writer stores it.
    static QString serialise(const QJsonObject &document);
    // The document with `message` appended to "messages"; every other member stays.
    static QJsonObject appended(QJsonObject document, const QJsonObject &message);
    // Every "\r\n\r\n" becomes "\r\n", in one pass from the left.
    static QString collapseBlankLines(QString text);
    // An own message of the given type, sent at `now` ("yyyy-MM-dd HH:mm:ss").
    static QJsonObject ownMessage(const QString &text, const QString &type, const QString &now);

    enum class AppendResult { Appended, Unreadable, Missing, Failed };
    // Appends an own message to the stored document of conversation `id` and sets
    // `columns` of that row in the same statement; `alsoInSameWork` may add further
    // writes to the same unit of work (false rolls everything back). Appends run one
    // after the other and each re-reads the document inside its unit of work, so two
    // replies to one conversation both stay. Nothing is written unless Appended.
    static AppendResult appendOwnMessage(Dbfunc &db, const QString &id, const QJsonObject &message,
                                         const QMap<QString, QVariant> &columns,
                                         const std::function<bool()> &alsoInSameWork = {});

    // Rebuilds an empty document of conversation `id` from the older message rows of its
    // `cid` and stores it in this row only, and only while its document is still empty.
    // Returns the document the row holds afterwards (empty when there are no such rows, or
    // when the rows could not be read: logged).
    static QString rebuildFromLegacy(Dbfunc &db, const QString &id);
    // A legacy time "dd.MM.yyyy HH:mm:ss" as "yyyy-MM-dd HH:mm:ss"; empty when unreadable.
    static QString legacyDate(const QString &date);
};
