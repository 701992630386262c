#include "dbfunc.h"

#include "common/secretvalues.h"
#include "storage/busydatabase.h"
#include "storage/cleanendrecord.h"
#include "storage/cryptkeys.h"
#include "storage/privatefiles.h"
#include "storage/serverreachability.h"
#include "storage/serverwatch.h"
#include "storage/databasedamage.h"
#include "storage/simplecrypt.h"
#include "storage/lockwaits.h"
#include "storage/textfold.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QSysInfo>
#include <QMutex>
#include <QSet>
#include <QThread>

#include <optional>

#include <sqlite3.h>

namespace {
const char kDatabaseFile[] = "adverdov2.sqlite";
// SQLite's result codes for a damaged file and for a file that is no database at all.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

QString normalisedPath(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (path.contains(QLatin1String("//")))
        path.replace(QLatin1String("//"), QLatin1String("/"));
    return path;
}

QVariant appProperty(const char *name)
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property(name) : QVariant();
}

// SQLite's memory statistics take one lock for the whole process on every allocation:
// connections reading side by side on their threads (the start reads folders, counters
// and the list at once) queue up on it. Nothing here asks for the statistics. Only
// takes effect before SQLite's first use in the process.
void leaveSqliteMemoryUncounted()
{
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    Q_UNUSED(done)
}
// Every object alive, so Close() can end the connections they still hold open. Never freed: an
// object may outlive the statics at exit.
QMutex &liveMutex()
{
    static QMutex mutex;
    return mutex;
}

QSet<Dbfunc *> &liveObjects()
{
    static auto *objects = new QSet<Dbfunc *>;
    return *objects;
}

void addLive(Dbfunc *db)
{
    QMutexLocker lock(&liveMutex());
    liveObjects().insert(db);
}

} // namespace

QString Dbfunc::dataFolderFor(QString dataPath, bool *portable)
{
    if (portable)
        *portable = false;
    const QString appDir = QCoreApplication::applicationDirPath();
    if (QDir(appDir + QLatin1String("/data")).exists()
        && QFile::exists(appDir + QLatin1String("/data/") + QLatin1String(kDatabaseFile))) {
        if (portable)
            *portable = true;
        return normalisedPath(appDir + QLatin1String("/data/"));
    }
    if (!dataPath.isEmpty()) {
        dataPath = normalisedPath(dataPath);
        if (!dataPath.endsWith(QLatin1Char('/')))
            dataPath += QLatin1Char('/');
        return dataPath;
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    PrivateFiles::makeFolder(location);
    return location + QLatin1Char('/');
}

Dbfunc::Dbfunc(QString dataPath, QObject *parent)
    : QObject(parent)
{
    addLive(this);
    // A database opened by the main object is checked afresh: what stopped writing before is past.
    DatabaseDamage::reset();
    m_dataDir = dataFolderFor(dataPath, &m_portable);
    const QString databaseFile = m_dataDir + QLatin1String(kDatabaseFile);
    const QString appDir = QCoreApplication::applicationDirPath();
    if (m_portable)
        qInfo() << "Use portable Version " << m_dataDir;

    QCoreApplication::instance()->setProperty("datadir", m_dataDir);
    qInfo() << "App path:" << appDir;
    qInfo() << "Init datpath: " << databaseFile;
    qInfo() << "OS:" << QString(QStringLiteral("Linux ") + QSysInfo::productVersion());

    m_connectionName = QStringLiteral("mainconnection");

    bool syncWorkstation = false;
    const QString setupFile = QCoreApplication::instance()->property("datadir").toString() + QLatin1String("mysql.setup");
    // Older versions left these readable by everyone.
    PrivateFiles::tighten(m_dataDir);
    PrivateFiles::tighten(setupFile);
    PrivateFiles::tighten(databaseFile);
    if (QFile::exists(setupFile)) {
        QSettings setup(setupFile, QSettings::IniFormat);
        const bool active = setup.value(QStringLiteral("active"), false).toBool();
        syncWorkstation = setup.value(QStringLiteral("syncworkstation"), false).toBool();
        if (active) {
            SimpleCrypt crypt(CryptKeys::settingsKey());
            isMysql = true;
            QCoreApplication::instance()->setProperty("mysqlhostname", setup.value(QStringLiteral("hostname"), QString()).toString());
            QCoreApplication::instance()->setProperty("mysqlport", setup.value(QStringLiteral("port"), 3306).toInt());
            QCoreApplication::instance()->setProperty("mysqldatabase", setup.value(QStringLiteral("database"), QString()).toString());
            QCoreApplication::instance()->setProperty("mysqlusername", setup.value(QStringLiteral("username"), QString()).toString());
            const QString password = crypt.decryptToString(setup.value(QStringLiteral("password"), QString()).toString());
            SecretValues::addSecret(password);
            QCoreApplication::instance()->setProperty("mysqlpassword", password);
            QCoreApplication::instance()->setProperty("mysqlsyncworkstation", syncWorkstation);
            const QString imagePath = setup.value(QStringLiteral("imagepath"), QString()).toString();
            QCoreApplication::instance()->setProperty("mysqlimagepath", imagePath);
            if (!imagePath.isEmpty())
                qInfo() << "Imagepath is now" << imagePath;
        } else {
            syncWorkstation = false;
        }
    }

    if (isMysql) {
        qInfo() << "connecting to" << QCoreApplication::instance()->property("mysqlhostname").toString() << "on port"
                << QCoreApplication::instance()->property("mysqlport").toInt() << "...";
        openConnection(QStringLiteral("QMYSQL"), false);
    } else {
        leaveSqliteMemoryUncounted();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        m_db.setDatabaseName(databaseFile);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    }

    if (!isMysql && !localFileWritable(databaseFile))
        return;
    const bool unchangedSinceCleanEnd = !isMysql && CleanEndRecord::take(databaseFile);
    if (!m_db.open()) {
        m_open = DbOutcome::failed(QStringLiteral("Dabase open error, ") + m_db.lastError().text());
        return;
    }
    qInfo() << "connected";
    if (!isMysql)
        PrivateFiles::tighten(databaseFile); // a new file takes the process's default rights
    m_checkSkipped = unchangedSinceCleanEnd;
    TextFold::registerOn(m_db);
    LockWaits::installOn(m_db, kSqliteBusyTimeoutMs);
    if (isMysql)
        runSessionStatements(m_db);
    else if (unchangedSinceCleanEnd)
        qInfo() << "Database check skipped: the file is unchanged since the last clean end";
    else if (!localFileSound())
        return;
    // The same build left the file at its clean end, so its layout is current: what the step
    // would still write waits for the check.
    m_schemaDeferred = unchangedSinceCleanEnd;
    if (m_schemaDeferred)
        return;
    // A step refused because another holds the database is no fault of the file: the caller
    // hears of it and may open again once the database is free.
    BusyDatabase::clearMet();
    createAndUpgradeSchema(syncWorkstation);
    if (!BusyDatabase::met().isEmpty()) {
        qWarning() << "The database layout step met a database in use:" << BusyDatabase::met();
        m_open = DbOutcome::failed(BusyDatabase::met());
    }
}

void Dbfunc::runDeferredSchemaStep()
{
    if (!m_schemaDeferred)
        return;
    m_schemaDeferred = false;
    createAndUpgradeSchema(false); // the step is deferred on the local file only
}

Dbfunc::Dbfunc(bool unused, const QString &name)
    : QObject(nullptr)
{
    addLive(this);
    Q_UNUSED(unused)
    isMysql = !appProperty("mysqlhostname").isNull();
    m_dataDir = appProperty("datadir").toString();
    const qint32 threadId = qint32(quint32(quintptr(QThread::currentThreadId()) & 0xFFFFFFFFu));
    m_connectionName = name + QLatin1Char('_') + QString::number(threadId);

    if (QSqlDatabase::contains(m_connectionName)) {
        {
            QSqlDatabase old = QSqlDatabase::database(m_connectionName, false);
            if (old.isOpen())
                old.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }

    if (isMysql) {
        openConnection(QStringLiteral("QMYSQL"), true);
        // Opening waits for the server's greeting: the window's thread opens only where the
        // server answers.
        if (watchedOnThisThread(m_db) && !ServerWatch::answersNow()) {
            lastError = ServerWatch::goneText();
            return;
        }
    } else {
        leaveSqliteMemoryUncounted();
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // Before the main object published "datadir" this is the application-data
        // folder, never a stray file in the working folder.
        m_db.setDatabaseName(getCurrentDataDir() + QLatin1String(kDatabaseFile));
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
    }
    const bool opened = m_db.isOpen() || m_db.open();
    if (isMysql)
        ServerReachability::instance()->report(opened, m_db.lastError().text());
    if (!opened) {
        lastError = m_db.lastError().text();
        return;
    }
    TextFold::registerOn(m_db);
    LockWaits::installOn(m_db, kSqliteBusyTimeoutMs);
    if (isMysql)
        runSessionStatements(m_db);
}

Dbfunc::~Dbfunc()
{
    {
        QMutexLocker lock(&liveMutex());
        liveObjects().remove(this);
    }
    BusyDatabase::unitHeld(this, false);
    closeJtl();
    if (m_db.isOpen())
        m_db.close();
}

// SQLite would open a file it can't write read-only and fail only at the first write;
// say so before the schema step starts, with the system's reason.
bool Dbfunc::localFileWritable(const QString &databaseFile)
{
    if (!QFileInfo(m_dataDir).isDir())
        return true; // opening tells then
    QString reason;
    QTemporaryFile probe(m_dataDir + QLatin1String("adverdo_probe_XXXXXX"));
    if (!probe.open())
        reason = probe.errorString();
    if (reason.isEmpty() && QFile::exists(databaseFile)) {
        QFile file(databaseFile);
        if (!file.open(QIODevice::ReadWrite))
            reason = file.errorString();
    }
    if (reason.isEmpty())
        return true;
    readOnlyReason = reason;
    m_open = DbOutcome::failed(QStringLiteral("attempt to write a readonly database: %1 (%2)").arg(m_dataDir, reason));
    qWarning() << "Database folder not writable:" << m_open.error();
    return false;
}

// A damaged file stays exactly as it is: no schema step, no repair, no write.
bool Dbfunc::localFileSound()
{
    QSqlQuery query(m_db);
    QString problem;
    if (!query.exec(QLatin1String(DatabaseDamage::checkStatement))) {
        const int code = query.lastError().nativeErrorCode().toInt();
        m_open = DbOutcome::failed(query.lastError().text());
        if (code != kSqliteCorrupt && code != kSqliteNotADatabase)
            return false;
        problem = m_open.error();
    } else if (query.next() && query.value(0).toString() != QLatin1String("ok")) {
        problem = query.value(0).toString();
    }
    query.finish();
    if (problem.isEmpty())
        return true;
    m_open = DbOutcome::failed(QStringLiteral("database disk image is malformed: ") + problem);
    DatabaseDamage::report(problem);
    return false;
}

bool Dbfunc::watchedOnThisThread(const QSqlDatabase &db) const
{
    return isMysql && db.driverName() == QLatin1String("QMYSQL") && LockWaits::onTurnBudget()
        && ServerWatch::running();
}

bool Dbfunc::refusedWhileServerGone(const QSqlDatabase &db, bool inUnit)
{
    if (!watchedOnThisThread(db) || ServerWatch::answering())
        return false;
    lastError = ServerWatch::goneText();
    if (inUnit)
        m_workLost = true;
    return true;
}

bool Dbfunc::watchedCall(const QSqlDatabase &db, bool &cut, const std::function<bool()> &call) const
{
    std::optional<ServerWatch::Statement> watched;
    if (watchedOnThisThread(db))
        watched.emplace(db);
    const bool ok = call();
    cut = watched && watched->cut();
    return ok;
}

void Dbfunc::openConnection(const QString &driver, bool answerBound)
{
    m_db = QSqlDatabase::addDatabase(driver, m_connectionName);
    m_db.setHostName(appProperty("mysqlhostname").toString());
    m_db.setDatabaseName(appProperty("mysqldatabase").toString());
    m_db.setUserName(appProperty("mysqlusername").toString());
    m_db.setPassword(appProperty("mysqlpassword").toString());
    m_db.setPort(appProperty("mysqlport").toInt());
    // An unreachable host must not hold the caller for the system's TCP time-out.
    QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(kConnectTimeoutSeconds);
    // A server that stops answering leaves the connection open: without a bound a statement
    // would wait as long as it hangs.
    if (answerBound)
        options += QStringLiteral(";MYSQL_OPT_READ_TIMEOUT=%1;MYSQL_OPT_WRITE_TIMEOUT=%1").arg(kServerAnswerSeconds);
    m_db.setConnectOptions(options);
}

// The server's own lock waits follow the program's bound: a worker's session waits as long as a
// statement may (the server's default for a table lock is a day). The window's session waits
// for none: the server's waits are whole seconds, and max_statement_time would also cut a
// statement that reads long rather than waits; the window retries a refused lock within its
// turn instead.
void Dbfunc::runSessionStatements(QSqlDatabase &db)
{
    const int lockWaitSeconds = LockWaits::onTurnBudget() ? 0 : kLockWaitMs / 1000;
    QSqlQuery query(db);
    for (const QString &statement :
         {QStringLiteral("SET wait_timeout = 3600"), QStringLiteral("SET CHARACTER SET 'utf8mb4'"),
          QStringLiteral("SET autocommit=1"),
          QStringLiteral("SET SESSION lock_wait_timeout = %1, innodb_lock_wait_timeout = %1").arg(lockWaitSeconds)}) {
        if (!query.exec(statement))
            qWarning() << "Session statement refused:" << statement << query.lastError().text();
    }
}

QString Dbfunc::getDatabaseName()
{
    return QLatin1String(kDatabaseFile);
}

QString Dbfunc::getCurrentDataDir()
{
    m_dataDir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!m_dataDir.isEmpty()) {
        if (!m_dataDir.endsWith(QLatin1Char('/')))
            m_dataDir += QLatin1Char('/');
        return m_dataDir;
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    PrivateFiles::makeFolder(location);
    return location + QLatin1Char('/');
}

QString Dbfunc::folderGetter(const QString &base, const QString &name)
{
    // mkpath, not mkdir: another thread making the same folder at the same moment is no failure.
    if (!QDir(base).mkpath(name))
        return QString();
    return base + name + QLatin1Char('/');
}

QString Dbfunc::getCurrentLogDir() { return folderGetter(getCurrentDataDir(), QStringLiteral("logs")); }
QString Dbfunc::getCurrentProfilImagesDir() { return folderGetter(getCurrentDataDir(), QStringLiteral("profil_images")); }
QString Dbfunc::getCurrentPdfDir() { return folderGetter(getCurrentDataDir(), QStringLiteral("pdf")); }
QString Dbfunc::getImageTempPath() { return folderGetter(getCurrentDataDir(), QStringLiteral("tmpimages")); }
QString Dbfunc::getCurrentAdImageDirThumbs() { return folderGetter(getCurrentDataDir(), QStringLiteral("thumbnails")); }

QString Dbfunc::pictureFolder(const QString &name)
{
    QString base;
    const QVariant shared = appProperty("mysqlimagepath");
    if (!shared.isNull() && !shared.toString().isEmpty() && QFileInfo(shared.toString()).isDir()) {
        base = shared.toString();
        base.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
    } else {
        base = getCurrentDataDir();
    }
    return folderGetter(base, name);
}

QString Dbfunc::getCurrentAdImageDir() { return pictureFolder(QStringLiteral("adimages")); }
QString Dbfunc::getCurrentMessageImageDir() { return pictureFolder(QStringLiteral("messagesimages")); }
QString Dbfunc::getCurrentAgentImageDir() { return pictureFolder(QStringLiteral("agentimages")); }

bool Dbfunc::ColumnExists(QString table, QString column)
{
    QSqlQuery query(m_db);
    const bool ok = isMysql ? query.exec(QStringLiteral("SHOW COLUMNS FROM ") + table)
                            : query.exec(QStringLiteral("PRAGMA table_info(") + table + QLatin1Char(')'));
    if (!ok)
        return false;
    const int field = isMysql ? 0 : 1;
    while (query.next()) {
        if (query.value(field).toString() == column)
            return true;
    }
    return false;
}

void Dbfunc::Close()
{
    // The watch's own connection goes with the others.
    ServerWatch::stop();
    {
        // Removed while open, a connection that an object still holds loses its driver unclosed:
        // the server session and its socket would stay. Those of this thread are closed first;
        // another thread's connection is its own to close.
        QMutexLocker lock(&liveMutex());
        for (Dbfunc *db : qAsConst(liveObjects())) {
            if (db->thread() == QThread::currentThread() && db->m_db.isOpen())
                db->m_db.close();
        }
    }
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString &name : names) {
        qInfo() << "Close " << name;
        QSqlDatabase::removeDatabase(name);
    }
}
