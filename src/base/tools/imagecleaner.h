#pragma once

#include <QObject>
#include <QString>

class Api_Ebay_Kleinanzeigen;
class Dbfunc;
class QThread;

// The maintenance worker: runs exactly one job, chosen by its mode, on a thread of its
// own and is deleted afterwards. It reports progress through getStatus, its result as a
// notification text (title and message joined by "§§§") and its end through finished().
// It never opens a window.
//   0 moves pictures and logs that nothing names any more into "Adverdo_Trash" on the desktop
//   1 gives the yellow marker to running, paused and ended ads whose main picture file is missing
//   2 links running ads to the shop template whose title begins with theirs (SKU links)
//   3 checks selected search-agent hits for being still online (text: "itemid|||title" entries
//     joined by "§§§")
//   5 marks running ads of one account with the same title as possible duplicates
//   7 copies the templates' categories into their running copies and queues those for an update
// Any other mode does nothing.
class ImageCleaner : public QObject
{
    Q_OBJECT
public:
    enum Mode {
        CleanFiles = 0,
        MarkMissingPictures = 1,
        ConnectSkus = 2,
        CheckAdsRunning = 3,
        CheckDuplicates = 5,
        TakeTemplateCategories = 7
    };

    ImageCleaner(int mode, QString text);
    ~ImageCleaner() override;

    int mode() const { return m_mode; }
    // True for the jobs that change rows of `items`; the ad list is read again after them.
    static bool changesAds(int mode);
    // "Adverdo_Trash" in the user's desktop folder, with "/" separators.
    static QString trashFolder();

    // Moves the worker onto a new thread and runs work() there with the calling thread's
    // priority. After finished() the worker deletes itself and the thread ends and deletes
    // itself. Connect the signals before calling this.
    QThread *startOnThread();

public slots:
    // Runs the job on the calling thread and returns when it is over.
    void work();

signals:
    void getStatus(QString text, int maximum, int value);
    void sendNotification(QString noti);
    // Online check only: one result per checked entry, then setCanCheckAds().
    void setAdIsOk(bool ok, QString itemId, QString price);
    void setCanCheckAds();
    void finished();

protected:
    // The pause of the online check between runs of requests; tests count it instead.
    virtual void sleepSeconds(int seconds);

private:
    void doCleanAds();
    void doMarkAds();
    void doConnectSkus();
    void doCheckAdsRunning();
    void doCheckDub();
    void doUpdateItemsWithCats();

    // Checks one entry of the online check; false when its state could not be learnt or stored.
    bool checkOneAd(Api_Ebay_Kleinanzeigen &client, Dbfunc &db, const QString &itemId);
    // Moves the unused files of one folder; false when the names in use could not be read.
    bool cleanFolder(Dbfunc &db, const QString &folder, const QStringList &patterns, int &moved);
    void notify(const QString &title, const QString &text);
    // Ends a job whose rows could not be read: it changed nothing and says so.
    void endUnread(const QString &title, const QString &what, const QString &error);

    int m_mode;
    QString m_text;
    QString m_trash;
    QString m_todaysLog;
};
