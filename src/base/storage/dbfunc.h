#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "storage/dbread.h"

#include <functional>
#include <limits>

class AdItem;
class FolderNode;
class NewsItem;
class RefusedPictures;
class QSqlQuery;

using DbRow = QMap<QString, QVariant>;
using DbRows = QList<QMap<QString, QVariant>>;

// The database object: one named connection to the program's database (the local
// SQLite file or the shared MySQL server of the network edition), the data folder
// and its sub-folders, the SQL helpers, and the schema set-up of the main object.
// Each thread makes its own object; an object is used only on the thread that made it.
class Dbfunc : public QObject
{
    Q_OBJECT
public:
    // Main object: settles the data folder, reads "mysql.setup", opens
    // "mainconnection" and brings the schema up to date.
    explicit Dbfunc(QString dataPath, QObject *parent = nullptr);
    // Per-thread object, made from the settings the main object published.
    Dbfunc(bool unused, const QString &name);
    ~Dbfunc() override;

    // The data folder the main object settles on for `dataPath`, with a trailing "/":
    // a portable "data" folder beside the program, else the given path, else the
    // application-data folder. Known before anything opens the database.
    static QString dataFolderFor(QString dataPath, bool *portable = nullptr);

    // ---- data folder (dbfunc.cpp) ----
    static QString getDatabaseName();
    QString getCurrentDataDir();
    QString getCurrentLogDir();
    QString getCurrentProfilImagesDir();
    QString getCurrentPdfDir();
    QString getImageTempPath();
    QString getCurrentAdImageDirThumbs();
    QString getCurrentAdImageDir();
    QString getCurrentMessageImageDir();
    QString getCurrentAgentImageDir();
    bool ColumnExists(QString table, QString column);
    static void Close();
    QString connectionName() const { return m_connectionName; }
    QSqlDatabase &database() { return m_db; }
    bool isPortable() const { return m_portable; }
    // The start skipped the full damage check of the local file (unchanged since a clean end).
    bool damageCheckSkipped() const { return m_checkSkipped; }
    // With the check skipped, the schema step and its repairs wait as well: nothing is written
    // into the file before the check in the background has passed. Runs the step once.
    void runDeferredSchemaStep();

    // ---- SQL helpers (dbfunc_sql.cpp) ----
    // Statements are written in the SQLite dialect; on MySQL they are rewritten.
    // The overloads with a value list bind the values to the "?" placeholders.
    // Every write tells whether it stands; its result is for the caller to look at.
    [[nodiscard]] bool executeSQL(QString sql);
    [[nodiscard]] bool executeSQL(const QString &sql, const QVariantList &values);
    // Also tells how many rows the statement changed. MySQL counts a row whose values
    // stay as they were as unchanged (the connection does not ask for found rows).
    [[nodiscard]] bool executeSQL(const QString &sql, const QVariantList &values, int *changed);
    [[nodiscard]] bool executeSQLOnDb(QString sql, QSqlDatabase &db);
    // The new row's id, 0 when the row was not written.
    [[nodiscard]] int insertSql(QString sql);
    [[nodiscard]] int insertSql(const QString &sql, const QVariantList &values);
    // A read waits for a lock as a write does, within the bound in force. Each tells a read that
    // ran (with or without a row) from one that could not run: busy past the bound, or failed.
    // The first column of the first row, empty when there is none.
    DbRead<QString> selectOne(const QString &sql, const QVariantList &values = QVariantList());
    // The number of rows.
    DbRead<int> selectCount(const QString &sql, const QVariantList &values = QVariantList());
    DbRead<DbRows> select(const QString &sql, const QVariantList &values = QVariantList());
    DbRead<DbRows> selectFromDb(const QString &sql, QSqlDatabase &db);
    // Runs a SELECT like select() and leaves the result in `query`, to be read by
    // column index: large lists skip the per-row map.
    [[nodiscard]] bool selectQuery(QSqlQuery &query, const QString &sql, const QVariantList &values);
    QString escapeString(QString text);

    // A unit of work: nested calls join the outermost transaction. endWork commits (or,
    // with ok false or a failed commit, rolls back) what beginWork opened and tells
    // whether the work stands. A connection lost inside the unit fails the whole unit, and so
    // does a write lock not had within the bound: every statement of the unit fails at once.
    // The waits of a whole unit (its lock, its statements, its commit) share one kLockWaitMs.
    [[nodiscard]] bool beginWork(); // true when this call opened a transaction
    [[nodiscard]] bool endWork(bool started, bool ok);
    // endWork for a unit given up: nothing of it stands, so there is no outcome to look at.
    void rollbackWork(bool started);
    // How many units are open on this object, nested calls counted.
    int workDepth() const { return m_workDepth; }
    // Ends the units above `depth` whose endWork never ran (an exception skipped it) without
    // their work: the outermost is rolled back; inside a unit that stays open, that unit fails,
    // as part of its work is done. UnitUnwind calls it when its scope is left.
    void abandonWork(int depth);

    // The rewrites the helpers apply on MySQL (exposed for tests and callers that
    // build statements for another connection).
    static QString mysqlDateRewrite(QString sql, bool fullTimeForStartAndPlanning, bool fullTimeAlways = false);
    static QString doubleBackslashes(QString sql);
    // A row id given as text, as a value to bind (a number when it reads as one).
    static QVariant idValue(const QString &id);
    // The text as a LIKE pattern that matches it literally, for "LIKE ? ESCAPE '!'".
    static QString likeLiteral(QString text);

    // ---- options, statistics and rows (dbfunc_options.cpp) ----
    // True when the value is stored; false (nothing written) when the write was refused or the
    // stored rows could not be read first.
    [[nodiscard]] bool setOption(QString name, QString value);
    // The stored value, none stored, or why it could not be read (logged).
    OptionRead getOption(const QString &name);
    // True when the row is stored.
    [[nodiscard]] bool addStat(QString account, QString itemId, QString action, QString dateTime);
    static QString fixDateTime(QString text);
    static QString calcEbayEndTime(QString text);
    [[nodiscard]] bool addInfoToClients(const QString &action);
    [[nodiscard]] bool mysqlAddRemoveInfo(int number, const QString &text);
    DbRead<bool> isBlackListed(const QString &userId, const QString &platform);
    // The folder and every folder below it, each once (parent links that form a cycle end),
    // parents before their sub-folders: with a `kind`, only sub-folders of that group, as the
    // tree shows them. `ok` is false when the folders could not be read.
    static constexpr int kAnyKind = std::numeric_limits<int>::min();
    QList<int> folderWithChilds(int folderId, int kind, bool *ok);
    // Deletes the folder, every folder below it, their ads and their category links; false
    // when a statement failed (nothing of it stands then).
    [[nodiscard]] bool deleteFolderWithChilds(QString folderId);
    [[nodiscard]] int DuplicateRow(QString table, QString keyColumn, QString keyValue, QString setColumn, QString setValue);

    // ---- map-based writes (dbfunc_mapwrite.cpp) ----
    [[nodiscard]] int insertSqlClean(const QMap<QString, QVariant> &values, const QString &table);
    [[nodiscard]] int insertSqlCleanToDb(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db);
    [[nodiscard]] bool updateSqlClean(const QMap<QString, QVariant> &values, const QString &table, const QString &condition);
    [[nodiscard]] bool addToBlackList(const QString &userId, const QString &platform, const QString &userName);

    // ---- JTL-Wawi database (shopimport/jtlreader.cpp) ----
    // A second connection, over ODBC, to the merchandise database of a JTL-Wawi
    // installation; it is only read. Every statement on it goes through jtlQuery.
    using JtlQueryFunction = std::function<DbRead<DbRows>(Dbfunc &db, const QString &sql)>;
    // Tests replace how a statement runs on the JTL connection; empty restores selectFromDb.
    static void setJtlQueryFunction(JtlQueryFunction function);
    // Opens the connection (an empty name is "DefaultConnection"); on failure the driver's
    // text, with the password of the connection string masked, is left in externalError.
    bool connectToJtl(const QString &connectionString, const QString &connectionName);
    void closeJtl();
    // Runs one statement on the JTL connection; a failure sets jtlFailed and jtlError.
    DbRows jtlQuery(const QString &sql);

    QMap<int, QString> getJTLShopAccounts();
    QMap<int, QString> getJTLPlattforms();
    QMap<int, QString> getJTLeBayAccounts();
    int getJtlLanguage();
    // "id!!!name" entries of the free fields (numeric: price sources, with the customer groups).
    QStringList getJtlIndividualFieldNames(int languageId, bool numeric);
    // The category tree from the root category (0: all), depth first; `categoryIds` receives
    // the ids of every category of the database. The caller deletes the nodes.
    QList<FolderNode *> getJtlCategories(int rootCategory, QStringList &categoryIds);
    void getJtlChildFolders(QList<FolderNode *> &nodes, int parentCategory, int languageId);
    QStringList getJtlArticleCat(const QString &articleId);

    // The interface's settings for the article reader.
    struct JtlArticleQuery
    {
        int priceSource = -10;
        int descriptionSource = -10;
        int titleSource = 0;
        bool roundDown = false;
        int noVariants = 0;
        QString lastImportDay;
        QString directives;
    };
    // What the article reader could not read: per article id the names of the fields its item
    // holds nothing for (title, price, stock), and how many articles had no readable id.
    struct JtlUnread
    {
        QHash<QString, QStringList> fields;
        int withoutId = 0;
    };
    // One page of every batch of 31 category ids; `more` tells whether to call again.
    // The caller owns the items.
    QList<AdItem *> getJtlArticles(const JtlArticleQuery &query, const QList<int> &categoryIds,
                                   QMap<QString, int> &cursors, const QMap<QString, QString> &knownStamps,
                                   bool &more, const QMap<int, int> &stock, JtlUnread *unread = nullptr);
    void getJtlArticlesWithThisCats(QList<AdItem *> &result, const JtlArticleQuery &query, const QList<int> &batch,
                                    QMap<QString, int> &cursors, const QMap<QString, QString> &knownStamps,
                                    bool &more, const QMap<int, int> &stock, JtlUnread *unread = nullptr);
    // Writes the article's pictures into the ad picture folder and lists them on the item.
    // The article's pictures from the JTL database, judged and stored; refusals noted in `refused`.
    void getJtlImages(int articleId, AdItem &item, const QString &prefix, int platform, int account,
                      RefusedPictures *refused = nullptr);
    bool getJtlStock(int &cursor, QMap<int, int> &stock);
    int getJTLStockCount();
    int getJtlArticlesTotalCount(const QList<int> &categoryIds, const QString &directives);

    bool jtlFailed = false; // a JTL statement failed since the flag was last cleared
    QString jtlError;

    // ---- schema (dbfunc_schema.cpp) ----
    void GetUserInfosAsMessage();
    QStringList userInfos() const { return m_userInfos; }

    // ---- activity entries and clean-up (dbfunc_news.cpp, dbfunc_clean.cpp) ----
    DbRead<QList<NewsItem>> selectNews(const QString &filter);
    void CleanDb();
    static QString sizeText(qint64 bytes);

    // State that other code reads directly.
    bool isMysql = false;
    QString readOnlyReason; // why the local database file or its folder can't be written
    QString lastError;
    QString externalError;
    QSqlDatabase externalDb;

    // The one bound of a wait for a locked SQLite file: a statement of the helpers, or a whole
    // unit of work, waits at most this long in all, then fails. Once the program's end has
    // begun every wait ends within LockWaits::kEndGraceMs.
    static constexpr int kLockWaitMs = 10000;
    static constexpr int kMaxReconnects = 2;
    // The busy time-out of statements run outside the helpers.
    static constexpr int kSqliteBusyTimeoutMs = 1000;
    // A connection that held the write lock through its units this long leaves it free for
    // kUnitGapMs before its next unit: longer than the 100 ms steps of SQLite's busy wait, so
    // another process waiting with a busy time-out of a second gets in.
    static constexpr int kHoldBeforeGapMs = 500;
    static constexpr int kUnitGapMs = 150;
    // A server connection that could not be opened again is tried at most this often, so
    // statements fail at once while the server is down.
    static constexpr int kReopenPauseMs = 2000;
    static constexpr int kConnectTimeoutSeconds = 5;

    // Why a change failed, in the user's words: "Datenträger voll", "Datenbankserver nicht
    // erreichbar", "Datenbank belegt", "Datenbank schreibgeschützt", "Datenbankdatei
    // beschädigt", or else the database's own text (a rule or constraint of the schema).
    static QString failureCause(const QString &error);

    // How often a statement or commit of any connection of this process met a locked database
    // so far: a long writer leaves the lock free for a while once it grew.
    static int lockWaitsSeen();

private:
    enum class Rewrite { None, Backslashes, Dates, SelectDates };
    enum class FailLog { ExecWarning, InsertDebug, SelectOneDebug, CountWarning, SelectDebug, FromDbDebug };
    struct Policy
    {
        Rewrite rewrite;
        bool reconnect2006;
        bool waitLocked;
        bool logLocked;
        bool reconnectLost;
        bool warnAtFirstFailure;
        FailLog failLog;
    };
    struct Binding
    {
        QVariantList positional;
        QList<QPair<QString, QVariant>> named;
    };

    // Closes and opens a connection; for the object's own server connection the attempt
    // is timed and its outcome reported to ServerReachability.
    bool reopen(QSqlDatabase &db);
    // False while the object's own connection failed to open again less than a pause ago.
    bool mayReopen(const QSqlDatabase &db) const;
    bool reopenIfClosed(QSqlDatabase &db);
    static void noteLockWait();
    bool run(QSqlQuery &query, QSqlDatabase &db, const QString &sql, const Binding &binding, const Policy &policy);
    bool runOnce(QSqlQuery &query, QSqlDatabase &db, const QString &statement, const Binding &binding,
                 const Policy &policy, bool inUnit);
    bool closeWork(bool started, bool ok);
    bool commitWork();
    void leaveGapForOthers();
    QString rewritten(const QString &sql, Rewrite rewrite) const;
    DbRead<DbRows> readRows(QSqlQuery &query);
    bool rowsEndedByDamage(const QSqlQuery &query);
    int insertClean(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db);
    bool checkColumns(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db,
                      QSet<QString> *integerColumns);
    static QVariant bindValue(const QVariant &value, bool integerColumn);
    void openConnection(const QString &driver);
    bool localFileWritable(const QString &databaseFile);
    bool localFileSound();
    static void runSessionStatements(QSqlDatabase &db);
    QString folderGetter(const QString &base, const QString &name);
    QString pictureFolder(const QString &name);

    // schema set-up (dbfunc_schema.cpp)
    void createAndUpgradeSchema(bool syncWorkstation);
    void runDirect(const QString &sql, bool logFailure);
    void createTable(const QString &table);
    void runColumnChecks(const QString &table);
    void createIndex(int number);
    void createTriggers();
    bool runVersionSteps(int storedVersion);
    bool scramblePlainPasswords();
    bool removeAccountsOfPlatform(const QString &platform, bool dropPlatformRows, const QString &catsFile);

    bool m_portable = false;
    bool m_checkSkipped = false;
    bool m_schemaDeferred = false;
    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_dataDir;
    QStringList m_userInfos;
    QStringList m_indexNames;
    QStringList m_triggerNames;
    int m_workDepth = 0;
    bool m_workLost = false; // the server connection dropped inside the open unit
    bool m_workRefused = false; // the open unit did not get the write lock
    QString m_workRefusal;
    int m_unitWaitLeftMs = 0; // what the open unit may still wait for locks
    QElapsedTimer m_unitClock;
    QElapsedTimer m_sinceUnitEnd;
    qint64 m_heldSinceGapMs = 0;
    QElapsedTimer m_lastReopen;
    bool m_reopenFailed = false;
    QString m_reopenError;
    QHash<QString, QHash<QString, bool>> m_columnCache; // table -> column -> integer type
};
