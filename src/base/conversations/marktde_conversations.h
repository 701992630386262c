#pragma once

#include "common/outsidefield.h"
#include "common/refusedpictures.h"
#include "storage/dbread.h"
#include "storage/newsitem.h"

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class Api_Ebay_Kleinanzeigen;
class Api_MarktDe;
class Api_Quoka;
class Api_Willhaben;
class ConversationItem;
struct ConversationAnswer;
class Api_Shpock;
class Dbfunc;
class IApi;
class QJsonArray;
class QJsonDocument;
class QJsonObject;

// The conversation worker: keeps table conversationsx in step with the buyer conversations
// of eBay Kleinanzeigen, willhaben, MarktDe, Quoka and Shpock. A plain object without
// parent, moved onto its own thread by the main window; it runs one endless loop of
// rounds and waits until the program shuts down.
class MarktDe_Conversations : public QObject
{
    Q_OBJECT
public:
    // The argument is not made the parent: the worker lives on another thread.
    explicit MarktDe_Conversations(QObject *mainWindow = nullptr);
    ~MarktDe_Conversations() override;

    // Seams of the loop: the wait step (ThreadHelper::WaitSeconds) and the clock.
    using WaitFunction = std::function<void(int seconds, bool &stop, bool &wake)>;
    using Clock = std::function<QDateTime()>;
    void setWaitFunction(const WaitFunction &wait) { m_wait = wait; }
    void setClock(const Clock &clock) { m_clock = clock; }
    // Called with the key of a conversation, or of a marketplace's pass ("pass:" and its
    // platform), before its step runs (a test makes one fail there).
    using ConversationHook = std::function<void(const QString &key)>;
    void setConversationHook(const ConversationHook &hook) { m_conversationHook = hook; }

    // The pause after a round that ended at `now`: long by night, short by day.
    static int waitSecondsAt(const QDateTime &now);
    // Whether this workstation runs rounds now: not a viewer, no data transfer running.
    static bool maySync();
    // One round on the given connection: spam-filter lines, the refreshers, the message
    // counts of the touched ads, the notification and the messages folder counter.
    void runRound(Dbfunc *db);
    // The receivedDate of the first conversation of a list answer; "none" when there is none.
    QString getLastMessageModifiedDate(const QString &json);

    // Round state, open to tests of the refreshers.
    const QStringList &notificationLines() const { return m_notificationLines; }
    const QStringList &touchedAdNumbers() const { return m_touchedAdNumbers; }
    QDateTime now() const { return m_clock(); }

public slots:
    // The loop; returns only when the program shuts down.
    void CallRefreshConv();
    // Ends the current wait; the argument is not used.
    void DoMessagesNow(bool doit);
    void doWork();
    void RefreshConverations(Dbfunc *_db);
    void RefreshConversationsWillhabenAt(Dbfunc *_db);
    void RefreshConverationsQuoka(Dbfunc *_db);
    void RefreshConverationsEbay(Dbfunc *_db);
    void RefreshShpockStream(Dbfunc *_db);

signals:
    void getStatus(QString text, int totalStat, int detailStat);
    void sendaddNewsItem(NewsItem data);
    void sendNotification(QString what);
    void syncComplete(int active, int pause, int deleted, int outgoing);
    void ChangeFolderCount(int folder, int changevalue, bool setcount);
    void MessageRefresh(QString id);
    void SendAccountStatus(int account, int stat, QString message);
    void finished();

private:
    // The message counts of the ads with that marketplace number; false when a read or a
    // write did not stand.
    bool storeMessageCounts(Dbfunc *db, const QString &number);

    // A field of a marketplace's answer about a conversation, as it was read.
    using Field = FieldRead<QString>;
    // What a refresher gathered about one conversation, for the shared steps. The key was read (a
    // conversation without one is not stored); a field that was not read is left out of the
    // insert (the column keeps its default) and of the update (the stored value stays).
    struct Conversation
    {
        QString platform;
        int account = 0;
        QString keyColumn;        // "cid" or "cidlong"
        QString key;
        Field adId = Field::absent();
        Field adTitle = Field::absent();
        Field adStatus = Field::read(QStringLiteral("ACTIVE"));
        QString adImage;          // the local file of the ad's picture
        Field sellerName = Field::absent();
        Field buyerName = Field::absent();
        Field userIdSeller = Field::absent();
        Field userIdBuyer = Field::absent();
        Field role = Field::read(QStringLiteral("buyer"));
        Field shortText = Field::absent();
        Field boundness = Field::read(QStringLiteral("INBOUND"));
        Field received = Field::absent(); // "yyyy-MM-dd HH:mm:ss"
        QString json;
        Field partnerName = Field::absent();
        QString partnerId;        // tested against the blocked list; empty when not read
    };
    // Whether a field was read and says `text`.
    static bool is(const Field &field, const QString &text) { return field.ok() && field.value() == text; }
    // A field for a label or a notification text: empty where it was not read. Never written.
    static QString shown(const Field &field) { return field.ok() ? field.value() : QString(); }

    // ---- shared steps (marktde_conversations_steps.cpp) ----
    // Runs a step that may throw: its result, or false with the German cause of the exception.
    // A unit of work on `db` the step left open is rolled back.
    static bool guarded(Dbfunc *db, const std::function<bool()> &step, QString *cause);
    // One conversation's step: an exception costs this conversation only and is told once until
    // the conversation is read again (the step returns true). `key` names it across marketplaces.
    bool readConversation(Dbfunc *db, const QString &display, const QString &key, const QString &label,
                          const std::function<bool()> &step, bool *thrown = nullptr);
    // An entry of failure, written once until `key` is read again (its spell ends).
    void tellOnce(Dbfunc *db, const QString &key, const QString &title, const QString &text);
    // A conversation that could not be read: logged, and told once until it is read again.
    void conversationFailed(Dbfunc *db, const QString &display, const QString &key, const QString &label,
                            const QString &cause);
    // A conversation's answer: as it is when `read` (told when bytes were repaired, its missing
    // pictures noted); otherwise told as not read, with the client's error or the answer
    // unreadable, and empty.
    QString conversationText(Dbfunc *db, const QString &display, const QString &key, const QString &label,
                             const QString &answer, bool read, const ConversationAnswer &notes,
                             const QString &clientError);
    // A stored conversation unchanged since it was read: true, but first, when a picture of it
    // could not be fetched, its messages are read again for it and only they are written.
    bool fetchMissingPictures(Dbfunc *db, const QString &key, const QMap<QString, QVariant> &row,
                              const std::function<QString()> &fetchText);
    // Whether the conversation still waits for a picture: its list is read again next round.
    bool picturesMissing(const QString &key) const { return m_picturesMissing.contains(key); }
    // A conversation whose answer held bytes that are no text: told once in the program's run.
    void tellRepaired(Dbfunc *db, const QString &display, const QString &key, const QString &label);
    static QString accountKey(int accountId);
    // The account's list was read: its status says so, and a spell of failures ends.
    void accountChecked(int accountId, const QString &display);
    // The account's round failed: the status, and once per spell an entry naming the cause.
    void accountFailed(Dbfunc *db, int accountId, const QString &status, const QString &entryTitle,
                       const QString &entryText);
    // The usual failure: "(Abruf fehlgeschlagen)" and an entry that the messages could not be fetched, with the cause.
    void accountOffline(Dbfunc *db, int accountId, const QString &display, const QString &cause);
    // The active accounts of a marketplace; `condition` narrows them further. Unreadable, the
    // marketplace's pass is skipped this round (logged here).
    static DbRead<QList<QMap<QString, QVariant>>> activeAccounts(Dbfunc *db, const QString &platform,
                                                                 const QString &condition = QString());
    // Starts one account's pass with its "(wird geprüft …)" status; false once the program shuts down.
    bool startAccount(const QMap<QString, QVariant> &account, const QString &display, int &accountId);
    // A list answer that differs from the account's last one, read as JSON (the account then
    // counts as checked). False when it is the same (checked, nothing to do) or unreadable
    // (logged, the account shown offline and told, read again next round).
    bool readChangedList(Dbfunc *db, int accountId, const QString &list, const QString &user, const QString &display,
                         QJsonDocument &document);
    // The cause told for a list answer that could not be read; its content is personal and stays out.
    static QString unreadableAnswer(const QString &answer);
    static QString displayName(const QMap<QString, QVariant> &account, const QString &suffix);
    QString checkedText(const QString &display) const;
    // The ad rows of a conversation for the price copy (system folders but the templates);
    // a failed read is logged here.
    static DbRead<QList<QMap<QString, QVariant>>> priceRows(Dbfunc *db, const QString &adId);
    static void copyPriceToRow(Dbfunc *db, const QList<QMap<QString, QVariant>> &ads, int rowId);
    static void copyPriceToAd(Dbfunc *db, const QList<QMap<QString, QVariant>> &ads, const QString &adId);
    // A stored conversation whose last message is the one of the list, with its messages kept.
    static bool unchanged(const QMap<QString, QVariant> &row, const Conversation &c);
    // The columns of a conversation that its insert and its update write, those that were read.
    static void putChangedColumns(QMap<QString, QVariant> &row, const Conversation &c);
    // Inserts a new conversation (unread) and gives its row id; 0 after a logged failure.
    static int insertConversation(Dbfunc *db, const Conversation &c, const QMap<QString, QVariant> &extra = {});
    // Writes the changed conversation into the stored row; unread only for a partner's message.
    static bool updateConversation(Dbfunc *db, const Conversation &c, int rowId,
                                   const QMap<QString, QVariant> &extra = {});
    // The reply of an automatic answer, or empty when none is due; a failed read of the
    // conversation's row, whose shortcuts the reply fills, is no reply.
    static DbRead<QString> autoReply(Dbfunc *db, const QString &text, const QString &signature, const QString &json,
                             const QList<QMap<QString, QVariant>> &ads, int rowId);
    // Sends the automatic answer of a new conversation through its marketplace's client when
    // one is due; `text` stands in for the account's answer text when it is not empty.
    // An automatic answer not sent as its conversation's row could not be read: logged, told once.
    void autoReplyUnread(Dbfunc *db, const QMap<QString, QVariant> &account, int rowId, const QString &error);
    void sendAutoReply(Dbfunc *db, const QMap<QString, QVariant> &account, IApi *client, const QString &json,
                       const QList<QMap<QString, QVariant>> &ads, int rowId, const QString &conversationId,
                       const QString &conversationKey, const QString &text = QString());
    // Sends an automatic answer into the conversation of row `rowId`; true when the marketplace
    // took it. One whose answer was lost on the way may have reached the partner: it is kept on
    // the conversation and told once, and nothing sends it again (the answer goes only to new
    // conversations).
    bool sendAutomatic(Dbfunc *db, const QMap<QString, QVariant> &account, IApi *client, int rowId,
                       const QString &conversationId, const QString &conversationKey, const QString &reply);
    // Whether the partner is on the block list (no partner: not blocked); a failed read is logged
    // here. Read before a new conversation is stored: it is judged by it.
    static DbRead<bool> partnerBlocked(Dbfunc *db, const QString &partnerId, const QString &platform);
    // Moves a new conversation into the spam folder when its partner is `blocked` or `text`
    // holds a spam-filter line; true when it did.
    bool spamCheck(Dbfunc *db, int rowId, bool blocked, const QString &text);
    // Whether a time text is of the clock's today.
    bool isToday(const QString &received) const;
    bool isToday(const Field &received) const { return received.ok() && isToday(received.value()); }
    // The activity entry of a conversation, read back and sent; full adds the round's
    // notification line and touched ad number first and the pop-up refresh after.
    void announce(Dbfunc *db, int rowId, const QString &partnerName, const QString &lineText,
                  const QString &historyText, const QString &title, const QString &adNumber, bool full,
                  const QString &platform = QString(), const QString &indate = QString());
    // Inserts an activity entry and sends it; true when it was sent.
    bool sendHistory(Dbfunc *db, const QString &textinfo, const QString &title, const QString &platform,
                     const QString &infotype, const QString &itemid, const QString &indate);
    // A marketplace id as part of a file name: as it is when it is safe, else its MD5.
    static QString safeFilePart(const QString &id);
    // Downloads an ad picture into the message picture folder, once a run; the thumbnail name,
    // else the URL (empty when the picture was refused).
    QString fetchAdPicture(const QString &url, const QString &folder, const QString &fileName);
    // The entry naming the pictures the round refused, when it refused any.
    void tellRefusedPictures(Dbfunc *db);
    // An ISO time with its offset as local time "yyyy-MM-dd HH:mm:ss"; other texts unchanged.
    static QString localTimeText(const QString &iso);
    static QString oneLine(QString text);
    bool appDown() const;

    // ---- marketplace helpers ----
    // One MarktDe thread of the list; false when it was not read (tried again next round).
    bool marktDeThread(Dbfunc *db, const QMap<QString, QVariant> &account, Api_MarktDe *client,
                       const QJsonObject &element, const QString &token, QString &ownMailbox, const QString &folder,
                       const QString &display);
    // One Quoka conversation of the inbox; false when it was not read (tried again next round).
    bool quokaConversation(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Quoka *client,
                           const ConversationItem &item, const QString &folder, const QString &display);
    // One willhaben conversation of the list; false when it was not read (tried again next round).
    bool willhabenConversation(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Willhaben *client,
                               const QJsonObject &element, const FieldRead<QString> &ownUserId, const QString &folder,
                               const QString &display);
    // One conversation of an eBay Kleinanzeigen list page; false when it was skipped.
    bool ebayConversation(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Ebay_Kleinanzeigen *client,
                          const QJsonObject &element, const QString &folder, bool announceOld, const QString &display);
    // The notifications of a Shpock inbox; false once the program shuts down.
    bool shpockNotifications(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                             const QString &ownId, const QJsonArray &entries);
    // Reads an item page and the item's questions, chats and offers; false when it could not be
    // read (its notification waits for a later round). `item` receives the page's item.
    bool shpockPage(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client, const QString &ownId,
                    const QString &itemId, const QString &display, QStringList &processed, QJsonObject *item);
    // The item's watchers, questions and activity groups; false when a group is to be read again.
    bool shpockItem(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                    const QString &ownId, const QJsonObject &item, QStringList &processed);
    // False when a group is to be read again: its step failed, or its answer never came.
    bool shpockGroups(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                      const QString &ownId, const QJsonObject &item);
    // One activity group named by a latest activity of the item; false when it was not read,
    // `again` set when its answer never came.
    bool shpockGroup(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client, const QString &ownId,
                     const QJsonObject &item, const QJsonObject &latest, const QString &display, bool *again);
    // The item's question threads; false when one waits for a later round (a read failed).
    bool shpockQuestions(Dbfunc *db, const QMap<QString, QVariant> &account, Api_Shpock *client,
                         const QString &ownId, const QJsonObject &item);
    QString shpockPicture(Dbfunc *db, const QJsonObject &item, const QString &accountId);

    QStringList m_spamFilterLines;
    QMap<int, QString> m_keptListAnswers;
    QList<int> m_readAccounts;
    // What failed and was told (accounts, conversations, marketplace passes); a success ends the spell.
    QSet<QString> m_toldFailures;
    // Conversations told to have held unreadable bytes.
    QSet<QString> m_repairedConversations;
    // Conversations stored with a picture whose download failed.
    QSet<QString> m_picturesMissing;
    QStringList m_notificationLines;
    QStringList m_touchedAdNumbers;
    // The thumbnails of the ad pictures fetched in this run, by address: the most recently used
    // ones, as a worker runs for months.
    static constexpr int kKeptAdPictures = 2000;
    QCache<QString, QString> m_adPictures{kKeptAdPictures};
    // The pictures (ad pictures, attachments) the round refused.
    RefusedPictures m_refusedPictures;
    bool m_wake = false;
    QMap<QString, QString> m_newestDates;

    WaitFunction m_wait;
    Clock m_clock;
    ConversationHook m_conversationHook;
};
