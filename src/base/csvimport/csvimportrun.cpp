#include "csvimport/csvimportrun.h"

#include "adactions/addeleter.h"
#include "adactions/marketplaceclients.h"
#include "adlist/foldertotals.h"
#include "common/counttext.h"
#include "common/loggableurl.h"
#include "common/picturecheck.h"
#include "common/picturestore.h"
#include "common/requestwatch.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "csvimport/htmltext.h"
#include "csvimport/reader.h"
#include "marketplaces/iapi.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"
#include "storage/sqliterows.h"
#include "storage/tablecolumns.h"
#include "workers/queuedaction.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlQuery>
#include <QUrl>
#include <QXmlStreamReader>

#include <sqlite3.h>

#include <utility>

namespace {

const QString kStamp = QStringLiteral("yyyyMMddHHmmss");
const QString kDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// A unit of work also closes after this long, so the window gets its turn.
constexpr qint64 kUnitMs = 200;
constexpr int kPictureColumns = 20;
constexpr int kPictureTimeoutSeconds = 60;
constexpr int kSuffixLength = 5;
// What tells whether an ad runs on eBay, in the order adState takes them.
const QString kStateColumns = QStringLiteral("id, folder, folderactive, itemid, state, ebay_active");

// Asked for every updated row: the names are made once.
const QString &pictureColumn(int number)
{
    static const QStringList names = [] {
        QStringList all{QStringLiteral("image")};
        for (int n = 2; n <= kPictureColumns; ++n)
            all << QStringLiteral("image") + QString::number(n);
        return all;
    }();
    return names.at(number - 1);
}

bool isPictureColumn(const QString &column)
{
    for (int n = 1; n <= kPictureColumns; ++n) {
        if (column == pictureColumn(n))
            return true;
    }
    return false;
}

// A stored picture name: a file of the picture folder, not a path or an address.
bool isPlainName(const QString &value)
{
    return !value.isEmpty() && !value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\'))
        && value != QLatin1String(".") && value != QLatin1String("..");
}

bool isIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

bool isWebAddress(const QString &value)
{
    const QString scheme = QUrl(value).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A stored suffix keeps a few letters and digits: it becomes part of a file name.
QString cleanSuffix(const QString &suffix)
{
    QString clean;
    for (const QChar c : suffix) {
        if (c.unicode() < 128 && c.isLetterOrNumber())
            clean += c;
        if (clean.size() == kSuffixLength)
            break;
    }
    return clean;
}

// Removes every inline attribute of this name (" style=\"...\""), the first one found each time.
QString withoutAttribute(QString text, const QString &opening)
{
    for (int round = 0; round < 100; ++round) {
        const int start = text.indexOf(opening);
        if (start < 0)
            break;
        const int end = text.indexOf(QLatin1Char('"'), start + opening.size());
        if (end < 0)
            break;
        text.remove(text.mid(start, end - start + 1));
    }
    return text;
}

// One write prepared on SQLite's own interface: Qt's value layer cost more than the
// statement itself on the wide table. Values are bound as the storage binds them.
class SqliteWrite
{
public:
    SqliteWrite(sqlite3 *connection, const QString &sql)
        : m_connection(connection)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(connection, text.constData(), text.size(), &m_statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            m_statement = nullptr;
        }
        // A UTF-8 file takes the text as UTF-8: SQLite would otherwise convert every value itself.
        sqlite3_stmt *encoding = nullptr;
        if (sqlite3_prepare_v2(connection, "PRAGMA encoding", -1, &encoding, nullptr) == SQLITE_OK
            && sqlite3_step(encoding) == SQLITE_ROW)
            m_utf8 = qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(encoding, 0)), "UTF-8") == 0;
        sqlite3_finalize(encoding);
    }
    ~SqliteWrite() { sqlite3_finalize(m_statement); }
    SqliteWrite(const SqliteWrite &) = delete;
    SqliteWrite &operator=(const SqliteWrite &) = delete;

    bool isValid() const { return m_statement != nullptr; }

    // False when SQLite refused the row; the statement is ready again either way.
    bool run(const QVariantList &row, const QVector<bool> &integer) { return run(&row, 1, integer); }

    // The rows one after the other on the statement's places, each as `integer` tells.
    bool run(const QVariantList *rows, int count, const QVector<bool> &integer)
    {
        int result = SQLITE_OK;
        int place = 0;
        for (int r = 0; r < count && result == SQLITE_OK; ++r) {
            const QVariantList &row = rows[r];
            for (int i = 0; i < row.size() && result == SQLITE_OK; ++i)
                result = bind(place++, row.at(i), integer.at(i));
        }
        if (result == SQLITE_OK)
            result = sqlite3_step(m_statement);
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return result == SQLITE_DONE;
    }

    // The new row's id, or 0 when SQLite refused it.
    qint64 insert(const QVariantList &row, const QVector<bool> &integer)
    {
        return run(row, integer) ? sqlite3_last_insert_rowid(m_connection) : 0;
    }

private:
    int bind(int i, const QVariant &value, bool integer)
    {
        if (value.type() == QVariant::Int)
            return sqlite3_bind_int(m_statement, i + 1, value.toInt());
        if (value.type() == QVariant::LongLong)
            return sqlite3_bind_int64(m_statement, i + 1, value.toLongLong());
        const QString text = value.toString();
        // As the storage binds it: empty text is 0 in an integer column, text is never null.
        if (integer && text.isEmpty())
            return sqlite3_bind_int(m_statement, i + 1, 0);
        if (!m_utf8)
            return sqlite3_bind_text16(m_statement, i + 1,
                                       text.isNull() ? static_cast<const void *>(u"") : text.utf16(),
                                       int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
        // Kept until the step: SQLite reads the bytes in place.
        if (m_bytes.size() <= i)
            m_bytes.resize(i + 1);
        m_bytes[i] = text.toUtf8();
        return sqlite3_bind_text(m_statement, i + 1, m_bytes.at(i).constData(), m_bytes.at(i).size(), SQLITE_STATIC);
    }

    sqlite3 *m_connection;
    sqlite3_stmt *m_statement = nullptr;
    bool m_utf8 = false;
    QVector<QByteArray> m_bytes; // the text bound to each place of the running step
};

// The run's connection keeps more pages in memory while the run lasts: a unit of ads touches
// pages of the table and of each of its indexes, and where they outgrow the cache SQLite
// writes them out, syncing the journal first, before the unit commits. The journal of each
// statement inside a unit stays in memory too: in a temporary file it cost a write per page.
class RunPageCache
{
public:
    explicit RunPageCache(sqlite3 *connection)
    {
        const QByteArray cacheSize = pragma(connection, "cache_size");
        const QByteArray tempStore = pragma(connection, "temp_store");
        if (cacheSize.isEmpty() || tempStore.isEmpty())
            return;
        m_connection = connection;
        m_before = "PRAGMA cache_size=" + cacheSize + ";PRAGMA temp_store=" + tempStore;
        // KiB; more did not pay
        sqlite3_exec(m_connection, "PRAGMA cache_size=-16384;PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
    }
    ~RunPageCache()
    {
        if (m_connection)
            sqlite3_exec(m_connection, m_before.constData(), nullptr, nullptr, nullptr);
    }
    RunPageCache(const RunPageCache &) = delete;
    RunPageCache &operator=(const RunPageCache &) = delete;

private:
    // The setting's number as text, empty where it can't be read.
    static QByteArray pragma(sqlite3 *connection, const char *name)
    {
        QByteArray value;
        sqlite3_stmt *statement = nullptr;
        if (connection
            && sqlite3_prepare_v2(connection, QByteArray("PRAGMA ").append(name).constData(), -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QByteArray::number(sqlite3_column_int(statement, 0));
        sqlite3_finalize(statement);
        return value;
    }

    sqlite3 *m_connection = nullptr;
    QByteArray m_before;
};

// "text, text, ..." of `count` times the text.
QString repeated(const QString &text, int count)
{
    QStringList all;
    all.reserve(count);
    for (int i = 0; i < count; ++i)
        all << text;
    return all.join(QStringLiteral(", "));
}

QString joinedIds(const QVector<int> &ids)
{
    QStringList texts;
    texts.reserve(ids.size());
    for (int id : ids)
        texts << QString::number(id);
    return texts.join(QLatin1Char(','));
}

} // namespace

struct CsvImportRun::Savepoint
{
    explicit Savepoint(sqlite3 *connection)
        : open(connection, QStringLiteral("SAVEPOINT csv_batch"))
        , rollback(connection, QStringLiteral("ROLLBACK TO csv_batch"))
        , release(connection, QStringLiteral("RELEASE csv_batch"))
    {
    }
    SqliteWrite open;
    SqliteWrite rollback;
    SqliteWrite release;
};

struct CsvImportRun::Unit
{
    bool open = false;
    bool started = false;
    int first = -1; // the lowest row written in it
    int lastNewId = 0; // the last new ad it wrote one by one: tells whether a lost commit went in
    int rows = 0;
    QElapsedTimer age;
    Counts counts;
    QStringList followUp;
    struct Pictures
    {
        int id;
        QMap<QString, QVariant> row;
        bool replacing; // an update: the ad's pictures before may be replaced
    };
    QList<Pictures> pictures;
    QList<QPair<int, int>> counters; // folder, change
};

// The columns of a new ad, worked out once per file: which mapped value each one takes,
// and on SQLite the insert prepared once for all rows.
struct CsvImportRun::NewAdShape
{
    QStringList columns; // in name order, like a column map
    QVector<int> source; // per column: the mapped value it takes, or -1
    QVector<bool> integer;
    int folder = -1;
    int account = -1;
    int categoryId = -1;
    int price = -1;
    int desc = -1;
    int planning = -1;
    int folderOld = -1;
    int key = -1;
    QVector<int> pictures;
    QVariant folderText;  // the target folder and the chosen account as every row takes them
    QVariant accountText;
    std::unique_ptr<SqliteWrite> insert;
    // Several new ads per statement: SQLite starts and ends each statement at a cost of its own.
    std::unique_ptr<SqliteWrite> batchInsert;
    int batchRows = 0;
    QVector<QVariantList> queued; // the new ads waiting for the batch, with their rows
    QVector<int> queuedRows;
    QVector<bool> queuedPlanned;

    int indexOf(const QString &column) const { return columns.indexOf(column); }
};

// The columns an update sets, worked out once per file, in name order like its column map;
// on SQLite the update of one ad and that of a batch of ads, each prepared once.
struct CsvImportRun::UpdateShape
{
    enum Kind : char { Plain, Category, Desc, Price };
    QStringList columns;
    QVector<int> source; // per column: the mapped value it takes; a later mapping of a column wins
    QVector<Kind> kind;
    // The picture columns are set after the commit, once their pictures are taken: the names
    // they held until then tell which pictures were replaced.
    QStringList pictureColumns;
    QVector<int> pictureSource;
    int canextend = -1;
    bool setsRunningState = false; // sets a column that tells whether an ad runs on eBay
    QVector<bool> integer; // per bound value, the id last
    std::unique_ptr<SqliteWrite> statement;
    // Several ads per statement: SQLite starts and ends each statement at a cost of its own.
    std::unique_ptr<SqliteWrite> batch;
    int batchRows = 0;
    QString stateSql; // the states of a batch's ads
    std::unique_ptr<SqliteRows> states;
    QVector<QVariantList> queued; // the values of each waiting row, its ad's id last
    QVector<int> queuedIds;
    QVector<int> queuedRows;
    QVector<QMap<QString, QVariant>> queuedPictures;
};

CsvImportRun::CsvImportRun(Dbfunc *db, MarketplaceClients *clients, QObject *parent)
    : QObject(parent)
    , m_db(db)
    , m_clients(clients)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    if (!m_clients) {
        m_ownClients = std::make_unique<MarketplaceClientFactory>();
        m_clients = m_ownClients.get();
    }
}

CsvImportRun::~CsvImportRun() = default;

QString CsvImportRun::summary(bool complete) const
{
    return Statics::NotificationText(complete ? tr("Import abgeschlossen") : tr("Import abgebrochen"),
                                     countText(m_counts.imported,
                                               tr("Es wurde %1 Anzeige importiert, %2 aktualisiert und %3 geplant"),
                                               tr("Es wurden %1 Anzeigen importiert, %2 aktualisiert und %3 geplant"))
                                         .arg(m_counts.updated)
                                         .arg(m_counts.planned));
}

QString CsvImportRun::stopText(const Counts &counts)
{
    return countText(counts.rows(), tr("Der Import wurde abgebrochen. %1 Zeile wurde übernommen, die übrigen nicht."),
                     tr("Der Import wurde abgebrochen. %1 Zeilen wurden übernommen, die übrigen nicht."));
}

QString CsvImportRun::fetchedFilePath(const QString &dataDir, const QString &url)
{
    return dataDir + Statics::HashString(url.toLower()) + QStringLiteral(".csv");
}

bool CsvImportRun::isFetchedFile(const QString &dataDir, const QString &path)
{
    static const QRegularExpression name(QStringLiteral("^[0-9a-f]{32}\\.csv$"));
    const QFileInfo file(path);
    return name.match(file.fileName()).hasMatch()
        && QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(QDir(dataDir).absolutePath());
}

QString CsvImportRun::descriptionText(const QString &html)
{
    return plainTextOfHtml(html);
}

// ---- the run ----

CsvImportRun::Outcome CsvImportRun::run(const CsvImportSettings &settings)
{
    m_settings = settings;
    m_counts = Counts();
    m_followUp.clear();
    m_keys.clear();
    m_keysLoaded = false;
    m_queueCancelled = false;
    m_fetched = isFetchedFile(m_db->getCurrentDataDir(), settings.filePath);

    bool accountMapped = false;
    for (const auto &column : settings.mapping)
        accountMapped = accountMapped || column.second == QLatin1String("account");
    if (settings.accountId <= 0 && settings.mode != 1 && !accountMapped) {
        message(tr("Es wurde kein Konto zugewiesen, außerdem ist auch kein Feld als Konto zugeordnet. Vorlagen müssen "
                   "ein Konto beinhalten"),
                1);
        return Outcome::NotStarted;
    }

    const QtCSV::Reader::Table table = QtCSV::Reader::readTable(settings.filePath, settings.separator,
                                                                settings.textDelimiter);
    // A file that can't be read to its end imports nothing.
    if (const QString refusal = readRefusal(table.status); !refusal.isEmpty()) {
        message(refusal, 2);
        // The history holds every run, also one that took nothing.
        emit sendNotification(summary(false));
        return Outcome::Aborted;
    }
    const QList<QStringList> &rows = table.rows;
    m_headers.clear();
    if (!rows.isEmpty()) {
        if (settings.firstHeaders) {
            m_headers = rows.first();
        } else {
            for (int i = 0; i < rows.first().size(); ++i)
                m_headers << QString::number(i);
        }
    }
    m_fields.clear();
    for (const auto &column : settings.mapping)
        m_fields << column.second;
    m_keyIndex = isIdentifier(settings.updateField) ? m_fields.indexOf(settings.updateField) : -1;
    m_refusedPictures.clear();
    m_replacedPictures.clear();
    prepareNewAds();
    prepareUpdates();
    // The prepared statements end with the run, before the connection can.
    const auto endShape = qScopeGuard([this] {
        m_newAd.reset();
        m_update.reset();
        m_readRows.reset();
        m_savepoint.reset();
    });
    m_rowCount = rows.size();
    progress(0, rows.size());
    const RunPageCache pageCache(m_db->isMysql ? nullptr : SqliteRows::connectionOf(m_db->database()));

    Outcome outcome = Outcome::Finished;
    bool stopped = false; // a failed write ended the run early
    Unit unit;
    m_lines = table.lines;
    m_lost.reset();
    m_replayFrom = -1;
    int rowNumber = 0;
    // The row after the last one also runs through the loop: the end's unit may be rolled back
    // and written again like any other.
    for (int i = 0;; ++i) {
        const bool atEnd = i >= rows.size();
        if (!atEnd)
            rowNumber = table.lines.at(i);
        if (atEnd || cancelRequested()) {
            if (!atEnd)
                outcome = Outcome::Cancelled;
            if (!writeQueuedAds(unit)) {
                stopped = true;
                break;
            }
            if (!replayPending() && !closeUnit(unit)) {
                const Next next = afterFailure(rowNumber, m_db->lastError);
                if (next == Next::Stop)
                    stopped = true;
                if (next != Next::Replay)
                    break;
            }
            if (!replayPending())
                break;
            i = rewind();
            continue;
        }
        if (i == 0 && settings.firstHeaders)
            continue;
        m_row = i;
        openUnit(unit);
        QString abortText;
        const RowResult result = importRow(rows.at(i), rowNumber, unit, abortText);
        if (result == RowResult::Stopped) {
            stopped = true;
            break;
        }
        if (result == RowResult::Abort) {
            // A stop at a queued row ends the run before it reaches this row.
            if (!writeQueuedAds(unit)) {
                stopped = true;
                break;
            }
            // The rows before the fatal one are written again where their unit was rolled back.
            if (!replayPending() && !closeUnit(unit))
                afterFailure(rowNumber, m_db->lastError);
            if (replayPending()) {
                i = rewind();
                continue;
            }
            // The rows before stay, and so the folders show them. The message and the history
            // name the committed ones: a mended file is imported again knowing what is in.
            emitNewAdCounts();
            tellRefusedPictures();
            removeReplacedPictures();
            message(abortText + QStringLiteral("\n\n") + stopText(m_counts), 2);
            emit sendNotification(summary(false));
            return Outcome::Aborted;
        }
        // A failed statement changed nothing; the rows before it are committed before the
        // question, so that no transaction waits for the user.
        bool failed = result == RowResult::Failed || result == RowResult::Refused;
        QString error;
        if (failed) {
            error = result == RowResult::Refused ? m_refusal : m_db->lastError;
            if (!closeUnit(unit))
                error = m_db->lastError;
        } else if (unit.rows >= m_unitSize || unit.age.elapsed() >= kUnitMs) {
            if (!writeQueuedAds(unit)) {
                stopped = true;
                break;
            }
            if (!closeUnit(unit)) {
                failed = true;
                error = m_db->lastError;
            }
            progress(i + 1, rows.size());
            if (m_callbacks.keepResponsive)
                m_callbacks.keepResponsive();
        }
        if (failed && afterFailure(rowNumber, error) == Next::Stop) {
            stopped = true;
            break;
        }
        if (replayPending())
            i = rewind();
    }
    // A stop leaves no unit open; should one be, what it holds still goes in.
    if (!closeUnit(unit))
        stopped = true;
    m_lost.reset();
    if (m_queueCancelled)
        outcome = Outcome::Cancelled;
    else if (stopped && outcome != Outcome::Cancelled)
        outcome = Outcome::Stopped;
    progress(rows.size(), rows.size());

    // Ads without the mark keep showing as before; the next run sets it.
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET folderactive=0 WHERE folderactive IS NULL")))
        qWarning().noquote() << "CSV import: the folder mark of new ads was not set:" << m_db->lastError;
    doPauseAndResume(m_followUp);
    emitNewAdCounts();
    tellRefusedPictures();
    removeReplacedPictures();
    emit sendNotification(summary(outcome == Outcome::Finished));
    return outcome;
}

QString CsvImportRun::readRefusal(const QtCSV::Reader::Status &status) const
{
    switch (status.error) {
    case QtCSV::Reader::Error::UnterminatedQuote:
        return tr("Die Datei wurde nicht importiert: Das Feld, das in Zeile %1 mit %2 beginnt, wird nie "
                  "geschlossen.")
            .arg(status.line)
            .arg(m_settings.textDelimiter);
    case QtCSV::Reader::Error::FieldTooLarge:
        return tr("Die Datei wurde nicht importiert: Das Feld, das in Zeile %1 beginnt, ist länger als %2 Zeichen.")
            .arg(status.line)
            .arg(QtCSV::Reader::kMaxFieldLength);
    case QtCSV::Reader::Error::None:
    case QtCSV::Reader::Error::CannotOpen:
        break;
    }
    return QString();
}

void CsvImportRun::emitNewAdCounts()
{
    if (m_counts.imported != 0)
        emit changeFolderCount(m_settings.targetFolderId, m_counts.imported, false);
    if (m_counts.planned != 0)
        emit changeFolderCount(-3, m_counts.planned, false);
}

CsvImportRun::RowResult CsvImportRun::importRow(const QStringList &row, int rowNumber, Unit &unit, QString &abortText)
{
    QStringList values;
    values.reserve(m_settings.mapping.size());
    for (const auto &column : m_settings.mapping) {
        if (column.first >= row.size()) {
            abortText = tr("Schwerer Fehler! Die Spaltenanzahl der Zeile %1 stimmen nicht mit der Kopfzeile "
                           "überein.\nSpalten Zeile: %2, Zugriffsversuch auf Spalte: %3, Spalten Kopf: %4")
                            .arg(rowNumber)
                            .arg(row.size())
                            .arg(column.first + 1)
                            .arg(m_headers.size());
            return RowResult::Abort;
        }
        values << row.at(column.first);
    }
    if (row.size() > m_headers.size()) {
        abortText = tr("Schwerer Fehler! Die Zeile %1 hat mehr Spalten als die Kopfzeile.\nSpalten Zeile: %2, "
                       "Spalten Kopf: %3")
                        .arg(rowNumber)
                        .arg(row.size())
                        .arg(m_headers.size());
        return RowResult::Abort;
    }

    QVector<int> matches;
    if (m_settings.mode != 0) {
        const int keyIndex = m_keyIndex;
        if (keyIndex < 0) {
            abortText = tr("Das zu aktualisierende Feld wurde nicht gefunden");
            return RowResult::Abort;
        }
        const QString key = values.at(keyIndex);
        if (!key.trimmed().isEmpty()) {
            if (!m_keysLoaded)
                m_keysLoaded = loadKeys();
            matches = m_keys.value(key);
        }
    }
    ++unit.rows;
    if (!matches.isEmpty())
        return updateAds(values, matches, unit);
    if (m_settings.mode == 1)
        return RowResult::Skipped;
    return insertAd(values, unit);
}

CsvImportRun::RowResult CsvImportRun::refuseRow(const QString &reason, Unit &unit)
{
    if (!writeQueuedAds(unit))
        return RowResult::Stopped;
    if (replayPending())
        return RowResult::Queued;
    m_refusal = reason;
    return RowResult::Refused;
}

// The key column of every ad, read once: each row then finds its ads by exact comparison
// without a scan of the table, also where the column has no index.
bool CsvImportRun::loadKeys()
{
    m_keys.clear();
    const QString sql = QStringLiteral("SELECT id, `%1` FROM items").arg(m_settings.updateField);
    if (sqlite3 *connection = m_db->isMysql ? nullptr : SqliteRows::connectionOf(m_db->database())) {
        SqliteRows rows(connection);
        if (rows.exec(sql, {})) {
            while (rows.next())
                m_keys[rows.value(1).toString()].append(int(rows.integer(0)));
            if (!rows.failed())
                return true;
            m_keys.clear();
        }
    }
    QSqlQuery query(m_db->database());
    if (!m_db->selectQuery(query, sql, {}))
        return false;
    while (query.next())
        m_keys[query.value(1).toString()].append(query.value(0).toInt());
    return true;
}

void CsvImportRun::prepareNewAds()
{
    m_newAd = std::make_unique<NewAdShape>();
    NewAdShape &shape = *m_newAd;
    // column -> mapped value; a later mapping of a column wins, as in a column map
    QMap<QString, int> sources;
    sources.insert(QStringLiteral("folder"), -1);
    for (int i = 0; i < m_fields.size(); ++i) {
        // New ads always get a new id.
        if (m_fields.at(i) != QLatin1String("id"))
            sources.insert(m_fields.at(i), i);
    }
    // A chosen account stands for a mapped one.
    if (m_settings.accountId > 0)
        sources.insert(QStringLiteral("account"), -1);
    shape.columns = sources.keys();
    shape.source = sources.values().toVector();
    shape.folder = shape.indexOf(QStringLiteral("folder"));
    shape.account = m_settings.accountId > 0 ? shape.indexOf(QStringLiteral("account")) : -1;
    shape.folderText = QString::number(m_settings.targetFolderId);
    shape.accountText = QString::number(m_settings.accountId);
    shape.categoryId = shape.indexOf(QStringLiteral("categoryid"));
    shape.price = shape.indexOf(QStringLiteral("price"));
    shape.desc = shape.indexOf(QStringLiteral("desc"));
    shape.planning = shape.indexOf(QStringLiteral("planning"));
    shape.folderOld = shape.indexOf(QStringLiteral("folderold"));
    shape.key = shape.indexOf(m_settings.updateField);
    for (int n = 1; n <= kPictureColumns; ++n) {
        const int column = shape.indexOf(pictureColumn(n));
        if (column >= 0)
            shape.pictures << column;
    }
    if (m_db->isMysql)
        return;

    // The names go into the statement: each must be a column of the ads' table.
    TableColumns::Kept kept;
    const TableColumns::Columns *known = TableColumns::read(kept, m_db->database(), QStringLiteral("items"));
    if (!known)
        return;
    QStringList quoted;
    for (const QString &column : qAsConst(shape.columns)) {
        if (!isIdentifier(column) || !known->contains(column))
            return;
        shape.integer << known->value(column);
        quoted << QLatin1Char('`') + column + QLatin1Char('`');
    }
    sqlite3 *connection = SqliteRows::connectionOf(m_db->database());
    if (!connection)
        return;
    const QString head = QStringLiteral("INSERT INTO items (") + quoted.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES ");
    const QString values = QLatin1Char('(') + repeated(QStringLiteral("?"), shape.columns.size()) + QLatin1Char(')');
    auto insert = std::make_unique<SqliteWrite>(connection, head + values);
    if (!insert->isValid())
        return;
    shape.insert = std::move(insert);
    constexpr int kBatchRows = 64;
    const int places = sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const int batchRows = qMin(kBatchRows, places / qMax(1, int(shape.columns.size())));
    if (batchRows < 2)
        return;
    auto batch = std::make_unique<SqliteWrite>(connection, head + repeated(values, batchRows));
    if (batch->isValid()) {
        shape.batchInsert = std::move(batch);
        shape.batchRows = batchRows;
    }
}

void CsvImportRun::openUnit(Unit &unit)
{
    if (unit.open)
        return;
    unit.open = true;
    unit.first = m_row;
    unit.started = m_db->beginWork();
    unit.age.start();
}

bool CsvImportRun::writeQueuedAds(Unit &unit)
{
    // Only one of them holds rows: updates queue only where new ads go alone.
    return writeQueuedNewAds(unit) && writeQueuedUpdates(unit);
}

bool CsvImportRun::inSavepoint(const std::function<bool()> &write)
{
    if (DatabaseDamage::writesStopped())
        return false;
    // Prepared once: a batch is written every few milliseconds.
    if (!m_savepoint) {
        sqlite3 *connection = SqliteRows::connectionOf(m_db->database());
        if (!connection)
            return false;
        m_savepoint = std::make_unique<Savepoint>(connection);
    }
    const QVector<bool> none;
    if (!m_savepoint->open.isValid() || !m_savepoint->rollback.isValid() || !m_savepoint->release.isValid()
        || !m_savepoint->open.run(QVariantList(), none))
        return false;
    const bool written = write();
    if (!written)
        m_savepoint->rollback.run(QVariantList(), none);
    m_savepoint->release.run(QVariantList(), none);
    return written;
}

bool CsvImportRun::writeEachQueued(const QVector<int> &rows, const std::function<bool(int)> &write, Unit &unit)
{
    for (int i = 0; i < rows.size(); ++i) {
        openUnit(unit);
        unit.first = qMin(unit.first, rows.at(i));
        if (write(i))
            continue;
        // As the run does for a failed row: the rows before are committed before the question.
        QString error = m_db->lastError;
        if (!closeUnit(unit))
            error = m_db->lastError;
        const Next next = afterFailure(m_lines.at(rows.at(i)), error);
        if (next == Next::Stop)
            return false;
        // The rows still queued come again with the unit's.
        if (next == Next::Replay)
            return true;
        // The run looks for Cancel before the row after a question.
        if (i + 1 < rows.size() && cancelRequested()) {
            m_queueCancelled = true;
            return false;
        }
    }
    return true;
}

// A full batch goes in one statement inside a savepoint, so that a refused batch leaves
// nothing behind; otherwise, and after a refusal, the ads go one by one and a failed one
// is asked about with its line as the run asks about any failed row.
bool CsvImportRun::writeQueuedNewAds(Unit &unit)
{
    if (!m_newAd || m_newAd->queued.isEmpty())
        return true;
    NewAdShape &shape = *m_newAd;
    const QVector<QVariantList> rows = std::exchange(shape.queued, {});
    const QVector<int> queuedRows = std::exchange(shape.queuedRows, {});
    const QVector<bool> planned = std::exchange(shape.queuedPlanned, {});
    const auto count = [&unit, &planned](int i) { ++(planned.at(i) ? unit.counts.planned : unit.counts.imported); };
    if (rows.size() == shape.batchRows
        && inSavepoint([&] { return shape.batchInsert->run(rows.constData(), rows.size(), shape.integer); })) {
        if (unit.open)
            unit.first = qMin(unit.first, queuedRows.first());
        for (int i = 0; i < rows.size(); ++i)
            count(i);
        return true;
    }
    return writeEachQueued(
        queuedRows,
        [&](int i) {
            const int id = writeNewAd(rows.at(i), false);
            if (id <= 0)
                return false;
            unit.lastNewId = id;
            count(i);
            return true;
        },
        unit);
}

CsvImportRun::RowResult CsvImportRun::insertAd(const QStringList &values, Unit &unit)
{
    NewAdShape &shape = *m_newAd;
    QVariantList row;
    row.reserve(shape.columns.size());
    for (int source : shape.source)
        row.append(source >= 0 ? QVariant(values.at(source)) : QVariant());
    if (shape.folder >= 0 && shape.source.at(shape.folder) < 0)
        row[shape.folder] = shape.folderText;
    if (shape.account >= 0)
        row[shape.account] = shape.accountText;
    if (shape.categoryId >= 0)
        row[shape.categoryId] = row.at(shape.categoryId).toString().remove(QStringLiteral("categoryId="), Qt::CaseInsensitive);
    if (shape.price >= 0) {
        const QString text = row.at(shape.price).toString();
        const PriceRead price = Statics::ReadPrice(text, true, false);
        if (!price.ok())
            return refuseRow(price.reason(text), unit);
        row[shape.price] = QString::number(price.units());
    }
    if (shape.desc >= 0) {
        QString desc = row.at(shape.desc).toString();
        if (desc.contains(QLatin1Char('%')))
            desc.remove(QStringLiteral("%0d%0a"));
        if (desc.contains(QLatin1Char('"'))) {
            desc = withoutAttribute(desc, QStringLiteral(" style=\""));
            desc = withoutAttribute(desc, QStringLiteral(" class=\""));
        }
        if (m_settings.removeHtml)
            desc = descriptionText(desc);
        row[shape.desc] = desc;
    }
    bool planned = false;
    const QString planning = shape.planning >= 0 ? row.at(shape.planning).toString() : QString();
    if (!planning.isEmpty()) {
        QDateTime start;
        if (planning.contains(QLatin1Char('.')) && planning.contains(QLatin1Char(':'))) {
            start = QDateTime::fromString(planning, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            if (!start.isValid())
                start = QDateTime::fromString(planning, QStringLiteral("dd.MM.yyyy HH:mm"));
        } else {
            start = QDateTime::fromString(planning, kDateTime);
        }
        if (start.isValid()) {
            row[shape.planning] = start.toString(kDateTime);
            row[shape.folder] = -3;
            if (shape.folderOld >= 0)
                row[shape.folderOld] = m_settings.targetFolderId;
            planned = true;
        } else {
            row[shape.planning] = QString(QLatin1String(""));
        }
    }
    // A planned ad keeps its target folder even where the file does not map one.
    const bool addFolderOld = planned && shape.folderOld < 0;

    // Only where every row is a new ad; pictures need the ad's id at once, such a row goes alone.
    bool alone = m_settings.mode != 0 || addFolderOld;
    for (int column : shape.pictures)
        alone = alone || !row.at(column).toString().isEmpty();
    if (shape.batchInsert && !alone) {
        shape.queued.append(row);
        shape.queuedRows.append(m_row);
        shape.queuedPlanned.append(planned);
        if (shape.queued.size() == shape.batchRows && !writeQueuedAds(unit))
            return RowResult::Stopped;
        return RowResult::Queued;
    }
    // The rows before are written first, so the ads keep the file's order.
    if (!writeQueuedAds(unit))
        return RowResult::Stopped;
    // This row comes again with those of a unit that was rolled back.
    if (replayPending())
        return RowResult::Queued;
    openUnit(unit);
    const int id = writeNewAd(row, addFolderOld);
    if (id < 1)
        return RowResult::Failed;
    unit.lastNewId = id;
    ++(planned ? unit.counts.planned : unit.counts.imported);
    for (int column : shape.pictures) {
        if (row.at(column).toString().isEmpty())
            continue;
        QMap<QString, QVariant> record;
        for (int i = 0; i < shape.columns.size(); ++i)
            record.insert(shape.columns.at(i), row.at(i));
        unit.pictures.append({id, record, false});
        break;
    }
    if (m_settings.mode == 2 && m_keysLoaded) {
        const QString key = shape.key >= 0 ? row.at(shape.key).toString()
            : addFolderOld && m_settings.updateField == QLatin1String("folderold")
            ? QString::number(m_settings.targetFolderId)
            : QString();
        m_keys[key].append(id);
    }
    return RowResult::Written;
}

// The new ad's id, or 0. On SQLite the statement prepared for the file runs; anything
// else, and a row that fails there, goes the storage's full way with its waits for a
// lock and its log.
int CsvImportRun::writeNewAd(const QVariantList &row, bool addFolderOld)
{
    NewAdShape &shape = *m_newAd;
    if (shape.insert && !addFolderOld && !DatabaseDamage::writesStopped()) {
        const qint64 id = shape.insert->insert(row, shape.integer);
        if (id > 0)
            return int(id);
    }
    QMap<QString, QVariant> record;
    for (int i = 0; i < shape.columns.size(); ++i)
        record.insert(shape.columns.at(i), row.at(i));
    if (addFolderOld)
        record.insert(QStringLiteral("folderold"), m_settings.targetFolderId);
    return m_db->insertSqlClean(record, QStringLiteral("items"));
}

// The columns of the updates, from the mapping; on SQLite their statements.
void CsvImportRun::prepareUpdates()
{
    m_update = std::make_unique<UpdateShape>();
    UpdateShape &shape = *m_update;
    // column -> mapped value; the key finds the ads, an id from the file never overwrites one
    QMap<QString, int> sources;
    QMap<QString, int> pictures;
    for (int i = 0; i < m_fields.size(); ++i) {
        if (isPictureColumn(m_fields.at(i)))
            pictures.insert(m_fields.at(i), i);
        else if (m_fields.at(i) != QLatin1String("id"))
            sources.insert(m_fields.at(i), i);
    }
    shape.columns = sources.keys();
    shape.source = sources.values().toVector();
    shape.pictureColumns = pictures.keys();
    shape.pictureSource = pictures.values().toVector();
    for (const QString &column : qAsConst(shape.columns)) {
        shape.kind << (column.size() == 10 && column.toLower() == QLatin1String("categoryid") ? UpdateShape::Category
                       : column == QLatin1String("desc")                                    ? UpdateShape::Desc
                       : column == QLatin1String("price")                                   ? UpdateShape::Price
                                                                                            : UpdateShape::Plain);
        for (const char *telling : {"ebay_active", "folder", "itemid", "state"})
            shape.setsRunningState = shape.setsRunningState || column == QLatin1String(telling);
    }
    shape.canextend = shape.columns.indexOf(QStringLiteral("canextend"));
    sqlite3 *connection = m_db->isMysql ? nullptr : SqliteRows::connectionOf(m_db->database());
    if (m_settings.mode == 0 || !connection)
        return;

    // The names go into the statement: each must be a column of the ads' table.
    TableColumns::Kept kept;
    const TableColumns::Columns *known = TableColumns::read(kept, m_db->database(), QStringLiteral("items"));
    if (!known)
        return;
    QStringList assignments;
    QStringList fromValues;
    for (int i = 0; i < shape.columns.size(); ++i) {
        const QString &column = shape.columns.at(i);
        if (!isIdentifier(column) || !known->contains(column))
            return;
        shape.integer << known->value(column);
        assignments << QLatin1Char('`') + column + QStringLiteral("`=?");
        fromValues << QLatin1Char('`') + column + QStringLiteral("`=v.column") + QString::number(i + 1);
    }
    shape.integer << true;
    auto statement = std::make_unique<SqliteWrite>(connection, QStringLiteral("UPDATE items SET ")
                                                       + assignments.join(QStringLiteral(", "))
                                                       + QStringLiteral(" WHERE `id`=?"));
    if (!statement->isValid())
        return;
    shape.statement = std::move(statement);
    // A batch is for rows that can't send an ad back to the outbox unless it ran before.
    if (shape.columns.isEmpty() || shape.setsRunningState)
        return;
    constexpr int kBatchRows = 64;
    const int places = sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    const int batchRows = qMin(kBatchRows, places / int(shape.integer.size()));
    if (batchRows < 2)
        return;
    const QString one = QLatin1Char('(') + repeated(QStringLiteral("?"), shape.integer.size()) + QLatin1Char(')');
    auto batch = std::make_unique<SqliteWrite>(
        connection, QStringLiteral("UPDATE items SET ") + fromValues.join(QStringLiteral(", "))
                        + QStringLiteral(" FROM (VALUES ") + repeated(one, batchRows)
                        + QStringLiteral(") AS v WHERE items.`id`=v.column") + QString::number(shape.integer.size()));
    if (!batch->isValid())
        return;
    shape.batch = std::move(batch);
    shape.batchRows = batchRows;
    // Only an ad whose folder may read as -9 or -7 comes back to be looked at.
    shape.stateSql = QStringLiteral("SELECT ") + kStateColumns + QStringLiteral(" FROM items WHERE id IN (")
        + repeated(QStringLiteral("?"), batchRows)
        + QStringLiteral(") AND NOT (typeof(folder) = 'integer' AND folder BETWEEN -2147483648 AND 2147483647 "
                         "AND folder NOT IN (-9, -7))");
    shape.states = std::make_unique<SqliteRows>(connection);
}

// A row for one ad waits for its batch where one is prepared; any other row writes the
// rows before it first, so that the ads change in the file's order.
CsvImportRun::RowResult CsvImportRun::updateAds(const QStringList &values, const QVector<int> &ids, Unit &unit)
{
    UpdateShape &shape = *m_update;
    QVariantList row;
    row.reserve(shape.columns.size() + 1);
    for (int i = 0; i < shape.columns.size(); ++i) {
        QString value = values.at(shape.source.at(i));
        switch (shape.kind.at(i)) {
        case UpdateShape::Category:
            value.remove(QStringLiteral("categoryId="), Qt::CaseInsensitive);
            break;
        case UpdateShape::Desc:
            value.remove(QStringLiteral("%0d%0a"));
            if (m_settings.removeHtml)
                value = descriptionText(value);
            break;
        case UpdateShape::Price: {
            const PriceRead price = Statics::ReadPrice(value, true, false);
            if (!price.ok())
                return refuseRow(price.reason(value), unit);
            value = QString::number(price.units());
            break;
        }
        case UpdateShape::Plain:
            break;
        }
        row.append(value);
    }
    QMap<QString, QVariant> pictures;
    for (int i = 0; i < shape.pictureColumns.size(); ++i)
        pictures.insert(shape.pictureColumns.at(i), values.at(shape.pictureSource.at(i)));
    if (shape.batch && ids.size() == 1) {
        // A second row for the same ad comes after the first.
        if (shape.queuedIds.contains(ids.first()) && !writeQueuedUpdates(unit))
            return RowResult::Stopped;
        if (replayPending())
            return RowResult::Queued;
        row.append(qlonglong(ids.first()));
        shape.queued.append(row);
        shape.queuedIds.append(ids.first());
        shape.queuedRows.append(m_row);
        shape.queuedPictures.append(pictures);
        if (shape.queued.size() == shape.batchRows && !writeQueuedUpdates(unit))
            return RowResult::Stopped;
        return RowResult::Queued;
    }
    if (!writeQueuedAds(unit))
        return RowResult::Stopped;
    if (replayPending())
        return RowResult::Queued;
    openUnit(unit);
    return updateOne(row, pictures, ids, unit) ? RowResult::Written : RowResult::Failed;
}

// A full batch of ads none of which runs on eBay goes in one statement: none of them can
// go back to the outbox, so no ad needs a read of its own. Otherwise the rows go one by one.
bool CsvImportRun::writeQueuedUpdates(Unit &unit)
{
    if (!m_update || m_update->queued.isEmpty())
        return true;
    UpdateShape &shape = *m_update;
    const QVector<QVariantList> rows = std::exchange(shape.queued, {});
    const QVector<int> ids = std::exchange(shape.queuedIds, {});
    const QVector<int> queuedRows = std::exchange(shape.queuedRows, {});
    const QVector<QMap<QString, QVariant>> pictures = std::exchange(shape.queuedPictures, {});
    if (rows.size() == shape.batchRows && !anyRunningOnEbay(ids)
        && inSavepoint([&] { return shape.batch->run(rows.constData(), rows.size(), shape.integer); })) {
        if (unit.open)
            unit.first = qMin(unit.first, queuedRows.first());
        for (int i = 0; i < rows.size(); ++i)
            countUpdate(rows.at(i), pictures.at(i), {ids.at(i)}, unit);
        return true;
    }
    return writeEachQueued(
        queuedRows,
        [&](int i) { return updateOne(rows.at(i).mid(0, shape.columns.size()), pictures.at(i), {ids.at(i)}, unit); },
        unit);
}

bool CsvImportRun::updateOne(const QVariantList &row, const QMap<QString, QVariant> &pictures, const QVector<int> &ids,
                             Unit &unit)
{
    QHash<int, AdState> before;
    for (const AdState &ad : readAds(ids))
        before.insert(ad.id, ad);
    if (!row.isEmpty() && !writeUpdate(row, ids))
        return false;
    countUpdate(row, pictures, ids, unit);
    // Only a running ad goes back to the outbox: where none was running and the row sets
    // none of the columns that tell, the ads need no second read.
    bool mayGoBack = m_update->setsRunningState;
    for (const AdState &ad : qAsConst(before))
        mayGoBack = mayGoBack || isRunningOnEbay(ad);
    if (!mayGoBack)
        return true;
    for (const AdState &ad : readAds(ids)) {
        const auto old = before.constFind(ad.id);
        if (old != before.constEnd()
            && (old->title != ad.title || old->desc != ad.desc || old->price != ad.price))
            sendBackToOutbox(ad, unit);
    }
    return true;
}

void CsvImportRun::countUpdate(const QVariantList &row, const QMap<QString, QVariant> &pictures,
                               const QVector<int> &ids, Unit &unit)
{
    ++unit.counts.updated;
    const UpdateShape &shape = *m_update;
    const QString code = shape.canextend >= 0 ? row.at(shape.canextend).toString() : QString();
    const bool followUp = code == QLatin1String("10") || code == QLatin1String("11") || code == QLatin1String("55");
    for (int id : ids) {
        // Also a row without any picture: its empty cells empty the columns.
        if (!pictures.isEmpty())
            unit.pictures.append({id, pictures, true});
        if (followUp)
            unit.followUp << QString::number(id);
    }
}

QMap<QString, QVariant> CsvImportRun::updateRecord(const QVariantList &row) const
{
    QMap<QString, QVariant> record;
    for (int i = 0; i < m_update->columns.size(); ++i)
        record.insert(m_update->columns.at(i), row.at(i));
    return record;
}

// On SQLite one ad is updated by the statement prepared for the run; several ads, another
// edition, and a row that fails there go the storage's full way with its waits and its log.
bool CsvImportRun::writeUpdate(const QVariantList &row, const QVector<int> &ids)
{
    const UpdateShape &shape = *m_update;
    if (ids.size() == 1 && shape.statement && !DatabaseDamage::writesStopped()) {
        QVariantList bound = row;
        bound.append(qlonglong(ids.first()));
        if (shape.statement->run(bound, shape.integer))
            return true;
    }
    const QString condition = ids.size() == 1 ? QStringLiteral("id=") + QString::number(ids.first())
                                              : QStringLiteral("id IN (") + joinedIds(ids) + QLatin1Char(')');
    return m_db->updateSqlClean(updateRecord(row), QStringLiteral("items"), condition);
}

bool CsvImportRun::anyRunningOnEbay(const QVector<int> &ids)
{
    UpdateShape &shape = *m_update;
    QVariantList bound;
    bound.reserve(ids.size());
    for (int id : ids)
        bound << id;
    if (!shape.states || !shape.states->exec(shape.stateSql, bound))
        return true;
    bool running = false;
    while (shape.states->next())
        running = running || isRunningOnEbay(adState([&shape](int column) { return shape.states->value(column); }, false));
    return running || shape.states->failed();
}

// What an update compares and what decides a trip back to the outbox, read once before
// and once after the update; one ad is read with a statement prepared once.
QList<CsvImportRun::AdState> CsvImportRun::readAds(const QVector<int> &ids)
{
    static const QString columns = QStringLiteral("SELECT ") + kStateColumns
        + QStringLiteral(", title, `desc`, price FROM items WHERE ");
    static const QString one = columns + QStringLiteral("id=?");
    if (ids.size() == 1 && !m_db->isMysql) {
        if (!m_readRows) {
            if (sqlite3 *connection = SqliteRows::connectionOf(m_db->database()))
                m_readRows = std::make_unique<SqliteRows>(connection);
        }
        if (m_readRows && m_readRows->exec(one, {ids.first()})) {
            QList<AdState> ads;
            while (m_readRows->next())
                ads << adState([this](int column) { return m_readRows->value(column); }, true);
            if (!m_readRows->failed())
                return ads;
        }
    }
    QSqlQuery list(m_db->database());
    QSqlQuery *query = &list;
    if (ids.size() == 1) {
        if (!m_readOne || m_readOne->driver() != m_db->database().driver()) {
            m_readOne = std::make_unique<QSqlQuery>(m_db->database());
            m_readOne->setForwardOnly(true);
            if (!m_readOne->prepare(one))
                m_readOne.reset();
        }
        if (m_readOne) {
            m_readOne->bindValue(0, ids.first());
            if (m_readOne->exec())
                query = m_readOne.get();
        }
    }
    if (query == &list
        && !m_db->selectQuery(list, columns + QStringLiteral("id IN (") + joinedIds(ids) + QLatin1Char(')'), {}))
        return {};
    QList<AdState> ads;
    while (query->next())
        ads << adState([query](int column) { return query->value(column); }, true);
    query->finish();
    return ads;
}

CsvImportRun::AdState CsvImportRun::adState(const std::function<QVariant(int)> &value, bool withText)
{
    AdState ad;
    ad.id = value(0).toInt();
    ad.folder = value(1).toInt();
    ad.folderActive = value(2).toInt();
    ad.itemId = value(3).toString();
    ad.state = value(4).toString();
    ad.ebayActive = value(5).toInt();
    if (withText) {
        ad.title = value(6).toString();
        ad.desc = value(7).toString();
        ad.price = value(8).toString();
    }
    return ad;
}

// A running eBay Kleinanzeigen ad whose text or price changed goes back to the outbox, so
// that the listing worker posts the change.
bool CsvImportRun::isRunningOnEbay(const AdState &ad)
{
    return (ad.folder == -9 || ad.folder == -7) && !ad.itemId.isEmpty()
        && (ad.state.contains(QLatin1String("ACTIVE")) || ad.state.contains(QLatin1String("PAUSED")))
        && ad.ebayActive == 1;
}

void CsvImportRun::sendBackToOutbox(const AdState &ad, Unit &unit)
{
    if (!isRunningOnEbay(ad))
        return;
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET folder=-2, pcname=?, folderold=?, do_update_ebay=1, "
                                         "is_edit=0 WHERE id=?"),
                          {Statics::GetComputerNameFromPC(), ad.folder, ad.id}))
        return;
    unit.counters.append({-2, 1});
    unit.counters.append({ad.folder == -9 && ad.folderActive != 0 ? ad.folderActive : ad.folder, -1});
}

bool CsvImportRun::closeUnit(Unit &unit)
{
    if (!unit.open)
        return true;
    const bool committed = m_db->endWork(unit.started, true);
    Unit done = std::move(unit);
    unit = Unit();
    if (!committed) {
        qWarning().noquote() << "CSV import: a unit of" << done.rows << "rows was rolled back:" << m_db->lastError;
        // The keys may name ads that are gone now: read them again when next needed.
        m_keysLoaded = false;
        // Kept until the user answers: going on writes its rows again.
        const int first = m_lost ? qMin(m_lost->first, done.first) : done.first;
        m_lost = std::make_unique<Unit>(std::move(done));
        m_lost->first = first;
        return false;
    }
    handOn(done);
    return true;
}

void CsvImportRun::handOn(Unit &done)
{
    m_counts.imported += done.counts.imported;
    m_counts.updated += done.counts.updated;
    m_counts.planned += done.counts.planned;
    m_followUp << done.followUp;
    for (const auto &counter : done.counters)
        emit changeFolderCount(counter.first, counter.second, false);
    // Pictures are fetched after the commit: no download runs inside a transaction.
    for (const Unit::Pictures &pictures : done.pictures)
        copyImages(pictures.id, pictures.row, pictures.replacing);
}

bool CsvImportRun::askToStop(int rowNumber, const QString &error)
{
    // The rows before the failing one are committed: the bar shows them while the question waits.
    progress(m_row, m_rowCount);
    return question(tr("Importfehler"),
                    tr("Beim Import sind Fehler aufgetreten, aktuell in der Zeile %1 (%2), soll ich abbrechen?")
                        .arg(rowNumber)
                        .arg(shownError(Dbfunc::failureCause(error))));
}

CsvImportRun::Next CsvImportRun::afterFailure(int rowNumber, const QString &error)
{
    if (askToStop(rowNumber, error)) {
        m_lost.reset();
        return Next::Stop;
    }
    return takeUpLostUnit(rowNumber);
}

CsvImportRun::Next CsvImportRun::takeUpLostUnit(int rowNumber)
{
    if (!m_lost)
        return Next::GoOn;
    // A server connection that broke at the commit leaves open whether the commit went in:
    // a new ad of the unit tells, and the unit must not be written twice. SQLite keeps
    // nothing of a commit that failed.
    while (m_db->isMysql && m_lost->lastNewId > 0) {
        QSqlQuery query(m_db->database());
        if (m_db->selectQuery(query, QStringLiteral("SELECT id FROM items WHERE id=?"), {m_lost->lastNewId})) {
            const bool committed = query.next();
            query.finish();
            if (!committed)
                break;
            qInfo() << "CSV import: the unit whose commit failed is stored";
            const std::unique_ptr<Unit> done = std::move(m_lost);
            handOn(*done);
            return Next::GoOn;
        }
        // The server is not back yet: the user is asked again and may stop.
        if (askToStop(rowNumber, m_db->lastError)) {
            m_lost.reset();
            return Next::Stop;
        }
    }
    m_replayFrom = m_lost->first;
    m_lost.reset();
    return Next::Replay;
}

int CsvImportRun::rewind()
{
    const int from = std::exchange(m_replayFrom, -1);
    if (m_newAd) {
        m_newAd->queued.clear();
        m_newAd->queuedRows.clear();
        m_newAd->queuedPlanned.clear();
    }
    if (m_update) {
        m_update->queued.clear();
        m_update->queuedIds.clear();
        m_update->queuedRows.clear();
        m_update->queuedPictures.clear();
    }
    qInfo() << "CSV import: the rows from line" << m_lines.value(from) << "are written again";
    return from - 1;
}

// ---- pictures ----

QString CsvImportRun::storedPictureName(const QString &stamp, int itemId, int number, const QString &source) const
{
    const QString suffix = cleanSuffix(QFileInfo(source).completeSuffix());
    return stamp + QLatin1Char('_') + QString::number(itemId) + QLatin1Char('_') + QString::number(number)
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

QString CsvImportRun::pictureSource(const QString &value, const QString &stamp, QString *download)
{
    QString path;
    if (isWebAddress(value)) {
        progressText(QStringLiteral("Download . ") + value);
        const QString suffix = cleanSuffix(QFileInfo(QUrl(value).path()).suffix());
        const QString folder = m_db->getImageTempPath();
        if (folder.isEmpty())
            return QString();
        const QString name = Statics::HashString(stamp + value) + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
        // Judged before it is written: a refused download leaves nothing in the folder.
        const PictureStore::Stored stored =
            PictureStore::download(value, folder, name, PictureStore::Naming::Kept, &m_refusedPictures,
                                   PictureStore::plainFetch(QString(), kPictureTimeoutSeconds));
        if (!stored.ok()) {
            // The import names every picture it did not take, one refused before without a new fetch.
            if (stored.remembered)
                m_refusedPictures.note(value, RefusedPictures::rememberedReason(value));
            else if (!stored.refused)
                m_refusedPictures.note(value, tr("Das Bild konnte nicht geladen werden"));
            return QString();
        }
        *download = folder + stored.file;
        return *download;
    }
    if (m_fetched) {
        // A file from an address names its pictures by address only, never a file of this computer.
        qWarning().noquote() << "CSV import: picture" << value << "of a fetched file is no web address, skipped";
        m_refusedPictures.note(value, tr("Eine Datei aus dem Netz nennt nur Bilder mit Webadresse"));
        return QString();
    }
    path = value;
    if (!value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\'))) {
        const QString beside = QFileInfo(m_settings.filePath).absolutePath() + QLatin1Char('/') + value;
        if (!m_settings.filePath.isEmpty() && QFile::exists(beside))
            path = beside;
    }
    if (!QFileInfo(path).isFile()) {
        m_refusedPictures.note(value, tr("Die Datei fehlt"));
        return QString();
    }
    // Judged as a download is: a picture that does not decode whole is not copied.
    PictureCheck::Reader reader(path);
    QString why;
    if (PictureCheck::judge(reader, &why).isEmpty()) {
        qWarning().noquote() << "CSV import:" << path << "is no fit picture, not copied";
        m_refusedPictures.note(value, why);
        return QString();
    }
    return path;
}

void CsvImportRun::copyImages(int itemId, const QMap<QString, QVariant> &row, bool replacing)
{
    progressText(QString());
    const QString stamp = now().toString(kStamp);
    const QString folder = m_db->getCurrentAdImageDir();
    if (folder.isEmpty())
        return;
    // The row's picture columns in their order, and the pictures to fill them.
    QVector<int> columns;
    QStringList values;
    for (int n = 1; n <= kPictureColumns; ++n) {
        const auto value = row.constFind(pictureColumn(n));
        if (value == row.constEnd())
            continue;
        columns << n;
        values << value->toString();
    }
    // What an updated ad named before: the thumbnail and the pictures of the row's columns.
    QStringList before;
    if (replacing) {
        QStringList selected{QStringLiteral("image_thumb")};
        for (int n : qAsConst(columns))
            selected << pictureColumn(n);
        const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT ") + selected.join(QStringLiteral(", "))
                                                     + QStringLiteral(" FROM items WHERE id=?"),
                                                 {itemId});
        if (!rows.ok()) {
            // Without what the ad names now, a picture it keeps could be taken for one to replace.
            qWarning().noquote() << "CSV import: the pictures of ad" << itemId << "are not taken:" << rows.error();
            for (const QString &value : qAsConst(values))
                if (!value.isEmpty())
                    m_refusedPictures.note(value, tr("Die Anzeige konnte nicht gelesen werden (%1)")
                                                      .arg(Dbfunc::failureCause(rows.error())));
            return;
        }
        if (rows->isEmpty())
            return;
        for (const QString &column : qAsConst(selected))
            before << rows->first().value(column).toString();
    }
    QStringList names;
    const auto take = [&](const QString &source) {
        const int number = columns.at(names.size());
        const QString name = storedPictureName(stamp, itemId, number, source);
        const QString target = folder + name;
        if (QFile::exists(target))
            QFile::remove(target);
        if (!QFile::copy(source, target)) {
            qWarning().noquote() << "Copy" << source << "to" << target << "fails";
            return false;
        }
        names << name;
        return true;
    };
    for (int i = 0; i < values.size(); ++i) {
        const QString &value = values.at(i);
        if (value.isEmpty())
            continue;
        // The name the ad holds in this column already: its picture stays as it is.
        if (replacing && value == before.at(i + 1) && isPlainName(value) && QFileInfo(folder + value).isFile()) {
            names << value;
            continue;
        }
        QString download;
        const QString source = pictureSource(value, stamp, &download);
        // What was fetched for a picture not taken stays nowhere.
        if (!source.isEmpty() && !take(source) && !download.isEmpty())
            QFile::remove(download);
    }
    progressText(QString());
    // The row wrote its values as they were: every picture column is set anew, so that none
    // names a picture that was not taken.
    QMap<QString, QVariant> stored;
    bool changed = false;
    for (int i = 0; i < columns.size(); ++i) {
        const QString name = i < names.size() ? names.at(i) : QString(QLatin1String(""));
        changed = changed || name != (replacing ? before.at(i + 1) : values.at(i));
        stored.insert(pictureColumn(columns.at(i)), name);
    }
    // The thumbnail is made of the ad's first picture: of an updated ad only where the row
    // names it, of a new ad from the first picture taken.
    const bool first = !columns.isEmpty() && (columns.first() == 1 || !replacing);
    if (first && names.isEmpty() && columns.first() == 1) {
        // The ad's first picture is gone: so is the thumbnail made of it.
        stored.insert(QStringLiteral("image_thumb"), QString(QLatin1String("")));
    } else if (first && !names.isEmpty()) {
        const QString thumbs = m_db->getCurrentAdImageDirThumbs();
        const QString source = folder + names.first();
        const QString thumb = thumbs.isEmpty() ? QString() : Statics::CreateThumb(source, thumbs);
        if (!thumb.isEmpty() && thumb != source)
            stored.insert(QStringLiteral("image_thumb"), thumb);
    }
    if (!changed && !stored.contains(QStringLiteral("image_thumb")))
        return;
    if (!m_db->updateSqlClean(stored, QStringLiteral("items"), QStringLiteral("id=") + QString::number(itemId))) {
        qWarning().noquote() << "CSV import: the pictures of ad" << itemId << "were not stored:" << m_db->lastError;
        for (const QString &name : qAsConst(names))
            m_refusedPictures.note(name, tr("Das Bild konnte nicht gespeichert werden (%1)")
                                             .arg(Dbfunc::failureCause(m_db->lastError)));
        return;
    }
    if (!replacing)
        return;
    // The pictures the ad named before and names no more go at the run's end, where no ad names them.
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
    for (int i = 0; i < columns.size(); ++i) {
        const QString &old = before.at(i + 1);
        if (isPlainName(old) && !names.contains(old)) {
            m_replacedPictures << folder + old;
            if (!thumbs.isEmpty())
                m_replacedPictures << thumbs + QStringLiteral("thumb_") + old;
        }
    }
    const QString oldThumb = before.first();
    if (stored.contains(QStringLiteral("image_thumb")) && isPlainName(oldThumb)
        && stored.value(QStringLiteral("image_thumb")).toString() != oldThumb) {
        m_replacedPictures << folder + oldThumb;
        if (!thumbs.isEmpty())
            m_replacedPictures << thumbs + oldThumb;
    }
}

void CsvImportRun::removeReplacedPictures()
{
    if (m_replacedPictures.isEmpty())
        return;
    QStringList files = std::exchange(m_replacedPictures, {});
    files.removeDuplicates();
    AdActionContext context;
    context.db = m_db;
    AdDeleter(context).removePictures(files);
}

void CsvImportRun::tellRefusedPictures()
{
    const int count = m_refusedPictures.count();
    const QString text = m_refusedPictures.take();
    if (text.isEmpty())
        return;
    qInfo() << "CSV import:" << count << "pictures not taken";
    announce(m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,"
                                            "platform,infotype,itemid) VALUES (0,0,?,?,?,'','warning','')"),
                             {now().toString(kDateTime), text, tr("CSV-Import")}));
}

// ---- the marketplace follow-up ----

void CsvImportRun::doPauseAndResume(const QStringList &ids)
{
    struct Action
    {
        const char *folder;
        int code;
        std::function<bool(IApi &, const QString &)> call;
        const char *state;
        const char *statistics;
        QString success;
        QString failure;
        QString failureHistory;
        const char *infotype;
        const char *failInfotype;
    };
    const QList<Action> actions = {
        {"-9", 10, [](IApi &api, const QString &id) { return api.PauseAd(id); }, "PAUSED", "pause",
         tr("Die Anzeige wurde auf %1 pausiert"), tr("Die Anzeige konnte auf %1 nicht pausiert werden"),
         tr("Die Anzeige konnte nicht auf %1 pausiert werden"), "pause", "pausefail"},
        {"-7", 11, [](IApi &api, const QString &id) { return api.ResumeAd(id); }, "ACTIVE", "resume",
         tr("Die Anzeige wurde auf %1 fortgesetzt"), tr("Die Anzeige konnte auf %1 nicht fortgesetzt werden"),
         tr("Die Anzeige konnte nicht auf %1 fortgesetzt werden"), "resume", "resumefail"},
        {"-9", 55, [](IApi &api, const QString &id) { return api.DeleteAd(id); }, "DELETED", "stop",
         tr("Die Anzeige wurde auf %1 beendet"), tr("Die Anzeige konnte auf %1 nicht beendet werden"),
         tr("Die Anzeige konnte nicht auf %1 beendet werden"), "end", "endfail"},
    };

    // At the end of the program a running call is cancelled, not waited for: its action
    // stays queued for the next start, like those not started yet.
    const RequestWatch::CancelScope cancelAtEnd;
    progress(0, ids.size());
    int successes = 0;
    QStringList failures;
    int done = 0;
    for (const QString &id : ids) {
        if (ThreadHelper::isAppDown())
            break;
        const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        progress(++done, ids.size());
        if (!rows.ok()) {
            // Still queued: the action is not taken, it waits for the next run.
            failures << id + QStringLiteral(": ")
                    + tr("Die Anzeige konnte nicht gelesen werden (%1)").arg(Dbfunc::failureCause(rows.error()));
            continue;
        }
        if (rows->isEmpty())
            continue;
        const auto &ad = rows->first();
        const int code = ad.value(QStringLiteral("canextend")).toInt();
        if (code < 10)
            continue;
        const QString folder = ad.value(QStringLiteral("folder")).toString();
        const QString adId = ad.value(QStringLiteral("id")).toString();
        const QString title = ad.value(QStringLiteral("title")).toString();
        // Taken only while still queued as read: the listing worker may have started it since.
        if (!QueuedAction::take(m_db, Dbfunc::idValue(adId), code))
            continue;

        // account id -> marketplace ad id; a later marketplace on the same account wins
        QMap<int, QString> listed;
        const auto text = [&ad](const char *column) { return ad.value(QLatin1String(column)).toString(); };
        if (text("account").toInt() > 0 && text("ebay_active").toInt() == 1 && !text("itemid").isEmpty())
            listed.insert(text("account").toInt(), text("itemid"));
        if (text("account_marktde").toInt() > 0 && text("marktde_active").toInt() == 1 && !text("marktdeid").isEmpty())
            listed.insert(text("account_marktde").toInt(), text("marktdeid"));
        if (text("account_quoka").toInt() > 0 && text("quoka_active").toInt() == 1 && !text("quokaid").isEmpty())
            listed.insert(text("account_quoka").toInt(), text("quokaid") + QStringLiteral("|||") + text("quokaidmod"));

        const Action *action = nullptr;
        for (const Action &candidate : actions) {
            if (folder == QLatin1String(candidate.folder) && code == candidate.code)
                action = &candidate;
        }
        const auto fail = [&](const QString &line) {
            failures << title + QStringLiteral(" (") + adId + QStringLiteral("): ") + line;
        };
        // The program's end cut the action short: a cancelled call is no answer of the marketplace.
        bool cut = false;
        for (auto entry = listed.constBegin(); entry != listed.constEnd(); ++entry) {
            if (ThreadHelper::isAppDown()) {
                cut = true;
                break;
            }
            const DbRead<DbRows> accountsRead =
                m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {entry.key()});
            if (!accountsRead.ok()) {
                fail(tr("Das Konto zur Anzeige konnte nicht gelesen werden (%1)")
                         .arg(Dbfunc::failureCause(accountsRead.error())));
                continue;
            }
            const DbRows &accounts = *accountsRead;
            if (accounts.isEmpty()) {
                fail(tr("Das Konto zur Anzeige ist nicht mehr vorhanden"));
                continue;
            }
            const auto &account = accounts.first();
            const QString platform = account.value(QStringLiteral("platform")).toString();
            const Marketplace marketplace = MarketplaceClients::marketplaceOf(platform);
            const QString stateColumn = marketplace == Marketplace::EbayKleinanzeigen ? QStringLiteral("state")
                : marketplace == Marketplace::MarktDe                                 ? QStringLiteral("marktdestate")
                : marketplace == Marketplace::Quoka                                   ? QStringLiteral("quokastate")
                                                                                      : QString();
            // The client is made only for a call: making the MarktDe client asks the time service.
            std::unique_ptr<IApi> client;
            if (!stateColumn.isEmpty() && action)
                client = m_clients->create(marketplace, account, m_db);
            if (stateColumn.isEmpty() || (action && !client)) {
                fail(tr("Fehlende Plattform") + QLatin1Char('-')
                     + tr("Die Plattform %1 wird derzeit nicht unterstützt").arg(platform));
                writeHistory(tr("Die Anzeige konnte nicht auf %1 pausiert werden"), platform, title,
                             QStringLiteral("pausefail"), adId);
                continue;
            }
            if (!action) {
                fail(tr("Die Anzeige hat nicht den richtigen Status"));
                writeHistory(tr("Der Status der Anzeige konnte nicht auf %1 geändert werden"), platform, title,
                             QStringLiteral("pausefail"), adId);
                continue;
            }
            const bool ok = action->call(*client, entry.value());
            client.reset();
            if (!ok && ThreadHelper::isAppDown()) {
                cut = true;
                break;
            }
            if (!ok) {
                fail(action->failure.arg(platform));
                writeHistory(action->failureHistory, platform, title, QLatin1String(action->failInfotype), adId);
                continue;
            }
            ++successes;
            // The Quoka key after the number is the ad's password: the statistics keep the number.
            const QString marketplaceId = entry.value().section(QStringLiteral("|||"), 0, 0);
            const bool started = m_db->beginWork();
            bool stateSet = m_db->addStat(QString::number(entry.key()), marketplaceId, QLatin1String(action->statistics),
                                          now().toString(kDateTime));
            stateSet = stateSet
                && m_db->executeSQL(QStringLiteral("UPDATE items SET ") + stateColumn + QStringLiteral("=? WHERE id=?"),
                                    {QLatin1String(action->state), Dbfunc::idValue(adId)});
            const int entryId = insertHistory(action->success, platform, title, QLatin1String(action->infotype), adId);
            if (m_db->endWork(started, stateSet && entryId > 0)) {
                announce(entryId);
            } else {
                qWarning().noquote() << "CSV import: the new state of ad" << adId << "was not stored:" << m_db->lastError;
                // Done on the marketplace, but not stored: the seller hears it in the import's log.
                fail(tr("Die Anzeige wurde auf %1 geändert, der neue Status konnte aber nicht gespeichert werden (%2)")
                         .arg(platform, Dbfunc::failureCause(m_db->lastError)));
            }
        }
        // Queued again for the listing worker, which passes over the marketplaces done here by their state.
        if (cut)
            QueuedAction::putBack(m_db, Dbfunc::idValue(adId), code);
    }

    if (!Statics::MoveAdsToCorrectFolders(m_db, false, false, {}, false) && !ThreadHelper::isAppDown())
        failures << tr("Die Anzeigen konnten nicht in die Ordner ihres Status verschoben werden (%1)")
                        .arg(Dbfunc::failureCause(m_db->lastError));
    emitFolderCounts();
    progress(ids.size(), ids.size());

    if (failures.isEmpty())
        return;
    const QString logDir = m_db->getCurrentLogDir();
    if (logDir.isEmpty())
        return;
    const QString path = logDir + QStringLiteral("importlog_") + now().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
        + QStringLiteral(".log");
    QStringList lines = {QStringLiteral("Success: ") + QString::number(successes),
                         QStringLiteral("Fails: ") + QString::number(failures.size()), QString(),
                         QStringLiteral("List of fails"), QString(55, QLatin1Char('='))};
    lines << failures;
    Statics::WriteLogFile(path, lines.join(QStringLiteral("\r\n")));
    if (m_callbacks.openLog)
        m_callbacks.openLog(path);
}

void CsvImportRun::writeHistory(const QString &text, const QString &platform, const QString &title,
                                const QString &infotype, const QString &adId)
{
    announce(insertHistory(text, platform, title, infotype, adId));
}

int CsvImportRun::insertHistory(const QString &text, const QString &platform, const QString &title,
                                const QString &infotype, const QString &adId)
{
    return m_db->insertSql(QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,"
                                          "infotype,itemid) VALUES (0,0,?,?,?,'',?,?)"),
                           {now().toString(kDateTime), text.arg(platform), title, infotype, adId});
}

// Hands the stored activity entry to the window.
void CsvImportRun::announce(int historyId)
{
    if (historyId <= 0)
        return;
    // Unread, the entry shows when the activity list is next read.
    const DbRead<QList<NewsItem>> news = m_db->selectNews(QStringLiteral("id=") + QString::number(historyId));
    if (news.ok() && !news->isEmpty())
        emit sendaddNewsItem(news->first());
}

void CsvImportRun::emitFolderCounts()
{
    const QMap<int, int> system = FolderTotals::systemFolders(*m_db);
    if (!system.isEmpty()) {
        for (int folder : {-9, -8, -7})
            emit changeFolderCount(folder, system.value(folder), true);
    }
    // The re-filing may have taken the last ads out of a user folder of "Aktiv".
    const QMap<int, int> userFolders = FolderTotals::activeUserFolders(*m_db);
    for (auto it = userFolders.cbegin(); it != userFolders.cend(); ++it)
        emit changeFolderCount(it.key(), it.value(), true);
}

// ---- the translation-file tool ----

void CsvImportRun::doTranslateFile(const QString &path, const QString &dataDir)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QFile target(dataDir + QStringLiteral("transalate.csv"));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QXmlStreamReader xml(&source);
    QSet<QString> seen;
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("source"))
            continue;
        const QString text = xml.readElementText();
        if (xml.hasError() || seen.contains(text))
            continue;
        seen.insert(text);
        target.write((QLatin1Char('"') + QString(text).replace(QLatin1String("\""), QLatin1String("\"\""))
                      + QStringLiteral("\";\n"))
                         .toUtf8());
    }
}

// ---- the callbacks ----

void CsvImportRun::message(const QString &text, int kind)
{
    if (m_callbacks.message)
        m_callbacks.message(text, kind);
}

bool CsvImportRun::question(const QString &title, const QString &text)
{
    return m_callbacks.question && m_callbacks.question(title, text);
}

void CsvImportRun::progress(int value, int maximum)
{
    if (m_callbacks.progress)
        m_callbacks.progress(value, maximum);
}

void CsvImportRun::progressText(const QString &text)
{
    if (m_callbacks.progressText)
        m_callbacks.progressText(text);
}

bool CsvImportRun::cancelRequested()
{
    return m_callbacks.cancelRequested && m_callbacks.cancelRequested();
}
