#pragma once

#include "common/refusedpictures.h"
#include "csvimport/reader.h"
#include "storage/newsitem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class Dbfunc;
class MarketplaceClients;
class QSqlQuery;
class SqliteRows;

// What the import dialog collected for one run.
struct CsvImportSettings
{
    QString filePath;
    QString separator; // a tab already stands as the character
    QString textDelimiter;
    bool firstHeaders = true;
    bool removeHtml = true;
    int mode = 0; // 0 all new, 1 update only, 2 update or new
    QString updateField;
    int accountId = 0; // 0: no account chosen
    // CSV column and items column of every assigned column, in the order of the columns.
    QList<QPair<int, QString>> mapping;
    int targetFolderId = -10;
};

// One CSV import into the ads: new ads and updates in units of work, the pictures of
// the rows, and the marketplace actions an updated row asks for. It shows nothing
// itself: questions, messages and progress go through the callbacks.
class CsvImportRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        NotStarted, // the account check refused the run
        Aborted,    // stopped by a row that can't be read; the rows before it stay
        Finished,
        Cancelled,
        Stopped // ended early after a failed write: the user stopped, or the last unit was rolled back
    };

    struct Counts
    {
        int imported = 0;
        int updated = 0;
        int planned = 0;

        int rows() const { return imported + updated + planned; }
    };

    struct Callbacks
    {
        // kind 1 warning, 2 error
        std::function<void(const QString &text, int kind)> message;
        // True when the user answered Yes.
        std::function<bool(const QString &title, const QString &text)> question;
        std::function<void(int value, int maximum)> progress;
        // The text shown on the progress bar; empty for the plain percentage.
        std::function<void(const QString &text)> progressText;
        // Lets the window handle its pending events; called between units of work.
        std::function<void()> keepResponsive;
        std::function<bool()> cancelRequested;
        // Opens a written import log for the user.
        std::function<void(const QString &path)> openLog;
    };

    CsvImportRun(Dbfunc *db, MarketplaceClients *clients, QObject *parent = nullptr);
    ~CsvImportRun() override;

    void setCallbacks(const Callbacks &callbacks) { m_callbacks = callbacks; }
    // Where "now" comes from; tests set a clock of their own.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Rows per unit of work; a unit also closes when it has been open for a while.
    void setUnitSize(int rows) { m_unitSize = rows; }

    Outcome run(const CsvImportSettings &settings);
    Counts counts() const { return m_counts; }
    // "Import abgeschlossen§§§Es wurden ..." for the tray and the history; a run that did not
    // reach the file's end says "Import abgebrochen" with the rows it committed.
    QString summary(bool complete) const;
    // What a run that ended early says: how many rows went in before.
    static QString stopText(const Counts &counts);

    // Takes the pictures named in the row's picture columns into the picture store for the ad.
    // The pictures taken fill the row's picture columns in their order; a column whose picture
    // was refused or missing is left empty, never naming it. `replacing`: the ad is an updated
    // one, whose thumbnail changes only where the row names its first picture, and whose
    // pictures no longer named go at the run's end where no ad names them.
    void copyImages(int itemId, const QMap<QString, QVariant> &row, bool replacing = false);
    // Pauses, resumes or ends the ads of the ids on their marketplaces as their code asks.
    void doPauseAndResume(const QStringList &ids);

    // Writes the distinct "source" texts of a translation file into "transalate.csv" of the data folder.
    static void doTranslateFile(const QString &path, const QString &dataDir);
    // The local file of a CSV fetched from an address: the same for any letter case of the address.
    static QString fetchedFilePath(const QString &dataDir, const QString &url);
    // True for a file that was fetched from an address.
    static bool isFetchedFile(const QString &dataDir, const QString &path);

signals:
    void changeFolderCount(int folder, int amount, bool absolute);
    void sendaddNewsItem(NewsItem item);
    void sendNotification(QString text);

private:
    struct Unit;
    struct AdState
    {
        int id = 0;
        QString title;
        QString desc;
        QString price;
        int folder = 0;
        int folderActive = 0;
        QString itemId;
        QString state;
        int ebayActive = 0;
    };
    // Queued: the new ad waits for its batch, or the row comes again with a unit that was rolled
    // back. Stopped: the user stopped at an earlier row of a batch. Refused: a field of the row
    // says no value its column can hold (m_refusal says which); nothing of the row is written.
    enum class RowResult { Written, Queued, Skipped, Failed, Refused, Abort, Stopped };
    // What follows a failed write that was asked about: the next row, the rows of a unit
    // that was rolled back once more, or the end.
    enum class Next { GoOn, Replay, Stop };

    RowResult importRow(const QStringList &row, int rowNumber, Unit &unit, QString &abortText);
    // Refuses the row for `reason` once the rows before it are written, so the question about it
    // comes in the file's order.
    RowResult refuseRow(const QString &reason, Unit &unit);
    struct NewAdShape;
    RowResult insertAd(const QStringList &values, Unit &unit);
    void prepareNewAds();
    int writeNewAd(const QVariantList &row, bool addFolderOld);
    // Writes the queued new ads and updates; false when the user stopped at one that failed,
    // or cancelled after it. Where a unit is to be written again, the rest waits for that.
    bool writeQueuedAds(Unit &unit);
    bool writeQueuedNewAds(Unit &unit);
    bool writeQueuedUpdates(Unit &unit);
    // Runs `write` inside a savepoint that takes back whatever a failed write left.
    bool inSavepoint(const std::function<bool()> &write);
    // Writes queued rows one by one; a failed one is asked about with its line.
    bool writeEachQueued(const QVector<int> &rows, const std::function<bool(int)> &write, Unit &unit);
    void openUnit(Unit &unit);
    struct UpdateShape;
    void prepareUpdates();
    RowResult updateAds(const QStringList &values, const QVector<int> &ids, Unit &unit);
    // The update of the ads of one row with its reads before and after; false when it failed.
    bool updateOne(const QVariantList &row, const QMap<QString, QVariant> &pictures, const QVector<int> &ids,
                   Unit &unit);
    // What an updated row hands on: its count, its pictures and its marketplace action.
    void countUpdate(const QVariantList &row, const QMap<QString, QVariant> &pictures, const QVector<int> &ids,
                     Unit &unit);
    // The row's values by column name, as the storage's update takes them.
    QMap<QString, QVariant> updateRecord(const QVariantList &row) const;
    QList<AdState> readAds(const QVector<int> &ids);
    // True where an ad of the ids runs on eBay, or where that can't be read.
    bool anyRunningOnEbay(const QVector<int> &ids);
    // The columns of one read ad, in the order readAds selects them; the text columns last.
    static AdState adState(const std::function<QVariant(int)> &value, bool withText);
    bool writeUpdate(const QVariantList &row, const QVector<int> &ids);
    // A running or paused ad on eBay Kleinanzeigen.
    static bool isRunningOnEbay(const AdState &ad);
    void sendBackToOutbox(const AdState &ad, Unit &unit);
    // The plain text of a description held as HTML.
    QString descriptionText(const QString &html);
    // The German message for a file the reader could not read to its end; empty where it could.
    QString readRefusal(const QtCSV::Reader::Status &status) const;
    // Commits the unit and only then hands on what its rows changed; false when it was rolled back.
    bool closeUnit(Unit &unit);
    // What the rows of a committed unit changed: counts, folder counters, follow-up and pictures.
    void handOn(Unit &done);
    bool askToStop(int rowNumber, const QString &error);
    // Asks about a failed write at the line; after No a unit that was rolled back is written again.
    Next afterFailure(int rowNumber, const QString &error);
    // After No: whether the rolled-back unit went in after all, else its rows are to be written again.
    Next takeUpLostUnit(int rowNumber);
    bool replayPending() const { return m_replayFrom >= 0; }
    // The row before the first one to write again; the queued rows are among those.
    int rewind();
    void emitNewAdCounts();
    bool loadKeys();
    QString storedPictureName(const QString &stamp, int itemId, int number, const QString &source) const;
    // The local file of one picture value; empty, the reason noted for the feed, when there is
    // none to take. `download` receives the file fetched for it, if any.
    QString pictureSource(const QString &value, const QString &stamp, QString *download);
    // One entry in the feed for the pictures the run did not take.
    void tellRefusedPictures();
    // Removes the pictures updates replaced, where no ad names them any more.
    void removeReplacedPictures();

    void message(const QString &text, int kind);
    bool question(const QString &title, const QString &text);
    void progress(int value, int maximum);
    void progressText(const QString &text);
    bool cancelRequested();
    QDateTime now() const { return m_clock(); }

    // the follow-up
    void writeHistory(const QString &text, const QString &platform, const QString &title, const QString &infotype,
                      const QString &adId);
    int insertHistory(const QString &text, const QString &platform, const QString &title, const QString &infotype,
                      const QString &adId);
    void announce(int historyId);
    void emitFolderCounts();

    Dbfunc *m_db;
    MarketplaceClients *m_clients;
    std::unique_ptr<MarketplaceClients> m_ownClients;
    Callbacks m_callbacks;
    std::function<QDateTime()> m_clock;
    int m_unitSize = 20000; // the time bound closes most units: each commit syncs the file

    CsvImportSettings m_settings;
    bool m_fetched = false;
    Counts m_counts;
    QStringList m_followUp;
    QStringList m_headers;
    QStringList m_fields; // the mapped columns, in the order of the mapping
    int m_keyIndex = -1;  // the update key's place among them, -1 where it is none
    RefusedPictures m_refusedPictures;
    QStringList m_replacedPictures; // files of the picture folders updates stopped naming
    std::unique_ptr<NewAdShape> m_newAd;
    bool m_queueCancelled = false; // Cancel came while queued ads were written
    // key value -> ads that hold it, for the updates
    QHash<QString, QVector<int>> m_keys;
    bool m_keysLoaded = false;
    std::unique_ptr<QSqlQuery> m_readOne;
    // The columns of the run's updates; on SQLite their statements, prepared once, and the queued rows.
    std::unique_ptr<UpdateShape> m_update;
    std::unique_ptr<SqliteRows> m_readRows;
    struct Savepoint;
    std::unique_ptr<Savepoint> m_savepoint; // around a batch, on SQLite
    QVector<int> m_lines; // the file line of each row
    int m_row = 0;        // the row being imported
    QString m_refusal;    // why the row was refused
    int m_rowCount = 0;   // the rows of the file being imported
    std::unique_ptr<Unit> m_lost; // the unit rolled back last, until the user was asked about it
    int m_replayFrom = -1;        // the first row to write again
};
