#pragma once

#include "storage/dbfunc.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// One conversation as an action takes it: what its list row (or pop-up) knows of it.
struct ConversationRef
{
    QString id;
    QString account;
    QString cid;
    int folder = 0;
    int unread = 0;
    // The date text the row shows; part of the trash key of a deleted conversation.
    QString dateText;
};

// What an action on conversations did.
struct ConversationOutcome
{
    // False when the store refused the unit of work, or what it acts on could not be read:
    // nothing was changed then.
    bool stored = true;
    QString storeError;
    // Ids of the conversations the action finished with (they leave the list), in the given order.
    QStringList finished;
    // Folder counter changes: folder id to amount.
    QMap<int, int> counters;
    // Conversations whose marketplace call failed: a readable name and the client's error text.
    QList<QPair<QString, QString>> refused;
};

// The work of the actions on conversations (archive, delete, block, markers, notes,
// rating, re-reading texts), on conversation ids rather than on a list selection, so
// that the conversations page and the conversation pop-up share it. Widget-free: the
// caller asks the questions and applies the outcome to its list and the folder counters.
// Marketplace calls come first, one conversation after the other; then all writes run
// in one unit of work, so the caller changes its view only after the store did.
class ConversationActions
{
public:
    explicit ConversationActions(Dbfunc *db);

    // The conversation as the store holds it, for callers without a list row; the
    // date text is left to the caller (the form its list shows). Empty id when it is gone.
    DbRead<ConversationRef> refFor(const QString &id);

    // Archives conversations (their marketplace deletes them first), or with `restore`
    // brings archived ones back without any marketplace call.
    ConversationOutcome archive(const QList<ConversationRef> &rows, bool restore);
    // Deletes conversations for good. Archived ones were deleted on their marketplace
    // already, so `archived` skips that call and the counters.
    ConversationOutcome deletePermanently(const QList<ConversationRef> &rows, bool archived);
    // Blocks the partners and moves the conversations into the spam folder. When the
    // marketplace refuses, `blockAnyway(error)` decides whether it is blocked here all the same.
    ConversationOutcome block(const QList<ConversationRef> &rows, bool report,
                              const std::function<bool(const QString &error)> &blockAnyway);

    bool setMarker(const QStringList &ids, int value);
    // One note per conversation; the ids of the new notes, empty when the store refused.
    QList<int> addNote(const QStringList &ids, const QString &text);
    bool changeNote(const QString &noteId, const QString &text);
    bool deleteNote(const QString &noteId);
    // The fixed note is at most 255 characters; longer text is cut.
    bool setFixedNote(const QStringList &ids, const QString &text);
    static constexpr int kFixedNoteLength = 255;
    // Marks the texts as outdated, so the conversation worker fetches them again.
    bool rereadTexts(const QStringList &ids);

    enum class Grade { Excellent, Middling, Bad };
    struct Rating
    {
        bool sent = false;
        // What went wrong, for the user; empty on success.
        QString error;
        int httpCode = 0;
        bool missingConversation = false;
        bool missingAccount = false;
    };
    // Rates the partner of an eBay Kleinanzeigen conversation; on success the rating is no longer offered.
    Rating rate(const QString &id, Grade grade);
    static QString gradeText(Grade grade);

    // The marketplace web address of a conversation's ad; empty when none can be made.
    static QString adAddress(const QString &platform, const QString &adId);

    // The partner of a conversation row: user id and name, as the block list keeps them.
    static QPair<QString, QString> partnerOf(const DbRow &conversation);

private:
    enum class Call { Delete, Block };
    // One marketplace call for a conversation: true when it succeeded or no call applies.
    bool marketplaceCall(Call call, const DbRow &account, const ConversationRef &row, const QString &cidLong,
                         bool report, QString &error);
    // Empty rows when gone.
    DbRead<DbRow> accountOf(const QString &accountId);
    DbRead<DbRow> conversationRow(const QString &id);
    // An action that could not read what it acts on does nothing: the outcome says why.
    static ConversationOutcome unread(const QString &error);
    static QString label(const DbRow &conversation);
    // Runs the writes in one unit of work and fills stored/storeError.
    bool inOneUnit(ConversationOutcome &outcome, const std::function<bool()> &writes);

    Dbfunc *m_db;
};
