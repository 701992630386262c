#pragma once

#include "storage/newsitem.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Dbfunc;
class IApi;

// Sends one reply in one conversation on a thread of its own and records it: completes
// the text (placeholders, text short-cuts, signature), sends it through the marketplace
// client of the conversation's account, appends it to the stored conversation and writes
// the summary columns, a statistics row and an activity entry. Reports by signals only;
// runs once, then finishes.
class MessageTh : public QObject
{
    Q_OBJECT
public:
    // Makes the marketplace client for an account row, or null when its platform has no
    // reply operation. The worker deletes the client.
    using ClientFactory = std::function<IApi *(const QMap<QString, QVariant> &account, Dbfunc *db)>;

    // viewerFlag: the program runs as a viewer workstation of the network edition.
    MessageTh(QString conversationId, QString text, QStringList files, bool viewerFlag);
    ~MessageTh() override;

    // The client of the account's platform: eBay Kleinanzeigen (exact name), MarktDe,
    // Quoka, Shpock and willhaben (any letter case); null for any other.
    static IApi *createClient(const QMap<QString, QVariant> &account, Dbfunc *db);
    // Tests put fakes in place of createClient; an empty factory restores it.
    static void setClientFactory(const ClientFactory &factory);
    // What the seller is told of a message whose request went out and whose answer was lost: it
    // may have arrived. Short enough for a message box to show it whole.
    static QString lostAnswerText();
    // True on a viewer workstation: the property "mysqlsyncworkstation" exists and is false.
    static bool isViewer();
    // Moves the worker onto a new thread at idle priority, wires it (the activity entry to
    // `newsReceiver`'s addNewsItem(NewsItem), blocking) and starts it. Worker and thread
    // delete themselves; the caller connects `done` before.
    static void start(MessageTh *worker, QObject *newsReceiver);

public slots:
    void doWork();

signals:
    // cid is the local conversation id the worker was given.
    void done(bool wasSuccess, QString errorResult, QString cid);
    void sendaddNewsItem(NewsItem data);
    void finished();

private:
    bool send(Dbfunc &db, QString &error);
    void keepError(Dbfunc &db, const QString &error);

    QString m_text;
    QString m_conversationId;
    QStringList m_files;
    bool m_viewer;
};
