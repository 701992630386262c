#include "adlist/adlistloader.h"

#include "adlist/adlistfiller.h"
#include "adlist/adlistitem.h"
#include "storage/databasedamage.h"
#include "storage/dbfunc.h"
#include "storage/sqlitemapping.h"
#include "storage/sqliterows.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QtDebug>

#include <limits>

#include <sqlite3.h>

struct AdListLoader::Shared
{
    explicit Shared(AdListLoader *owner) : loader(owner) {}
    AdListLoader *const loader; // outlives every load: its destructor waits for them
    std::atomic<quint64> current{0};
};

namespace {

// Rows on their way to the window; freed with the event if the window never takes them.
using Piece = std::shared_ptr<QList<AdListItem *>>;

Piece makePiece(QList<AdListItem *> rows)
{
    return Piece(new QList<AdListItem *>(std::move(rows)), [](QList<AdListItem *> *left) {
        qDeleteAll(*left);
        delete left;
    });
}

} // namespace

AdListLoader::AdListLoader(QObject *parent) : QObject(parent), m_shared(std::make_shared<Shared>(this))
{
    m_feeder.setInterval(0);
    connect(&m_feeder, &QTimer::timeout, this, &AdListLoader::feed);
}

AdListLoader::~AdListLoader()
{
    cancel();
    m_pool.waitForDone();
}

void AdListLoader::start(const Request &request)
{
    dropWaiting();
    m_load = ++m_shared->current;
    m_running = true;
    QtConcurrent::run(&m_pool, &AdListLoader::run, m_shared, m_load, request);
}

void AdListLoader::cancel()
{
    dropWaiting();
    m_load = ++m_shared->current;
    m_running = false;
}

namespace {

// The most of the file a list read maps: the whole file of a million ads and more.
constexpr qint64 kMappedBytes = qint64(1) << 30;

// Only a statement built for the list is cut short: it ends in its sort, which always ends
// with the ad id, so its first rows are the first rows of the whole read.
bool cutsShort(const AdListStatement &statement)
{
    return statement.sql.contains(QLatin1String(" ORDER BY ")) && !statement.sql.contains(QLatin1String(" LIMIT "));
}

// The list statement on a connection of the loader's own: on the local file through SQLite's
// own interface, which costs no QVariant per column and row; on MySQL through Qt's SQL layer.
class ListStatement
{
public:
    explicit ListStatement(Dbfunc &db) : m_db(db), m_query(db.database())
    {
        m_query.setForwardOnly(true);
        if (sqlite3 *connection = SqliteRows::connectionOf(db.database())) {
            // A list read visits the table's pages in the sort's order, far more of them than
            // the page cache holds: read through a mapping of the file, a page costs no system
            // call and no copy. Only reads use it; the connection ends with the load.
            const QByteArray map = "PRAGMA mmap_size=" + QByteArray::number(kMappedBytes);
            sqlite3_exec(connection, map.constData(), nullptr, nullptr, nullptr);
            m_sqlite = std::make_unique<SqliteRows>(connection);
        }
    }

    bool exec(const AdListStatement &statement, const QString &tail = QString())
    {
        const QString sql = statement.sql + tail;
        if (!m_sqlite)
            return m_db.selectQuery(m_query, sql, statement.values);
        if (m_sqlite->exec(sql, statement.values))
            return true;
        failed();
        return false;
    }
    std::unique_ptr<AdListFiller::QueryRows> rows(const AdListFiller &filler, bool soldStage)
    {
        if (m_sqlite)
            return std::make_unique<AdListFiller::QueryRows>(filler, *m_sqlite, soldStage);
        return std::make_unique<AdListFiller::QueryRows>(filler, m_query, soldStage);
    }
    // A failure met while stepping through the rows; damage to the file is reported.
    bool failed()
    {
        if (m_sqlite) {
            if (!m_sqlite->failed())
                return false;
            m_error = m_sqlite->lastError().text();
            qWarning() << "SQL Error: " << m_error;
            DatabaseDamage::meets(m_sqlite->lastError(), m_db.database().driver());
            return true;
        }
        if (!DatabaseDamage::meets(m_query.lastError(), m_query.driver()))
            return false;
        // Damage met while stepping through the rows ends the read as a failure, not a short list.
        m_error = m_query.lastError().text();
        return true;
    }
    QString error() const { return m_error.isEmpty() ? m_db.lastError : m_error; }

private:
    Dbfunc &m_db;
    QSqlQuery m_query;
    std::unique_ptr<SqliteRows> m_sqlite;
    QString m_error;
};

// Runs `read` on a connection of its own; false with `error` when the connection or the statement failed.
template<typename Read>
bool withStatement(const char *name, QString &error, Read read)
{
    bool ok = false;
    QString connection;
    {
        Dbfunc db(true, QLatin1String(name));
        connection = db.connectionName();
        if (!db.lastError.isEmpty()) {
            error = db.lastError;
        } else {
            {
                ListStatement statement(db);
                ok = read(db, statement) && !statement.failed();
                if (!ok)
                    error = statement.error();
            }
            // Closed with its pages mapped, the connection would hold every allocation of the window.
            SqliteMapping::dropPages(SqliteRows::connectionOf(db.database()));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}

} // namespace

QVector<int> AdListLoader::readFirst(const std::shared_ptr<Shared> &shared, quint64 load, const Request &request)
{
    AdListLoader *loader = shared->loader;
    QVector<int> ids;
    QString error;
    withStatement("AdListFirst", error, [&](Dbfunc &db, ListStatement &statement) {
        if (!statement.exec(request.statement, QStringLiteral(" LIMIT %1").arg(kFirstPiece)))
            return false;
        const AdListFiller filler(&db, request.viewStyle, request.accountNames, request.folderId,
                                  request.folderGroup);
        const auto rows = statement.rows(filler, request.soldStage);
        QList<AdListItem *> read = rows->read(std::numeric_limits<int>::max());
        // The cut may fall among the platform rows of the last ad: the whole read brings it.
        if (rows->rowsRead() >= kFirstPiece && !read.isEmpty())
            delete read.takeLast();
        if (read.isEmpty() || shared->current != load) {
            qDeleteAll(read);
            return true;
        }
        for (const AdListItem *item : qAsConst(read))
            ids << item->record().text(13).toInt();
        const Piece piece = makePiece(std::move(read));
        QMetaObject::invokeMethod(
            loader, [loader, load, piece] { loader->deliver(load, piece.get(), false); }, Qt::QueuedConnection);
        return true;
    });
    return ids;
}

void AdListLoader::run(const std::shared_ptr<Shared> &shared, quint64 load, const Request &request)
{
    AdListLoader *loader = shared->loader;
    const bool cut = cutsShort(request.statement);
    QFuture<QVector<int>> first;
    if (cut)
        first = QtConcurrent::run(&loader->m_pool, &AdListLoader::readFirst, shared, load, request);
    int priceTotal = 0;
    QString error;
    const bool ok = withStatement("AdListLoad", error, [&](Dbfunc &db, ListStatement &statement) {
        // The first piece is awaited before this read starts: a running statement holds its
        // SQLite read lock, and a writer's commit waiting for that lock keeps the first
        // piece's next read out, so neither would move until the lock waits run out.
        const QVector<int> shown = cut ? first.result() : QVector<int>();
        if (shared->current != load)
            return true; // a newer load took over: its rows make these void
        if (!statement.exec(request.statement))
            return false;
        const AdListFiller filler(&db, request.viewStyle, request.accountNames, request.folderId,
                                  request.folderGroup);
        auto rows = statement.rows(filler, request.soldStage);
        int sent = shown.size();
        if (!rows->skip(shown)) {
            // The rows shown first are not the top of this read: it is handed over whole, from the top.
            rows.reset();
            if (!statement.exec(request.statement))
                return false;
            rows = statement.rows(filler, request.soldStage);
            sent = 0;
            const Piece none = makePiece({});
            QMetaObject::invokeMethod(
                loader, [loader, load, none] { loader->deliver(load, none.get(), true); }, Qt::QueuedConnection);
        }
        int size = sent > 0 ? qBound(kPiece, sent, kLargestPiece) : kFirstPiece;
        while (!rows->atEnd() && shared->current == load) {
            QList<AdListItem *> read = rows->read(size);
            // The window takes a piece in time that grows with the piece: pieces double the list
            // up to a size it takes in a few milliseconds, so a large list costs few turns.
            sent += read.size();
            size = qBound(kPiece, sent, kLargestPiece);
            if (read.isEmpty())
                continue;
            const Piece piece = makePiece(std::move(read));
            QMetaObject::invokeMethod(
                loader, [loader, load, piece] { loader->deliver(load, piece.get(), false); }, Qt::QueuedConnection);
        }
        priceTotal = rows->priceTotal();
        return true;
    });
    // The end follows the first screenful even when the whole read failed early.
    if (cut)
        first.waitForFinished();
    QMetaObject::invokeMethod(
        loader, [loader, load, ok, error, priceTotal] { loader->end(load, ok, error, priceTotal); },
        Qt::QueuedConnection);
}

void AdListLoader::deliver(quint64 load, QList<AdListItem *> *rows, bool fromTop)
{
    if (load != m_load)
        return;
    if (fromTop)
        dropWaiting();
    m_waiting.append(Waiting());
    m_waiting.last().rows.swap(*rows);
    m_waiting.last().fromTop = fromTop;
    if (!m_feeder.isActive())
        m_feeder.start();
}

// One slice per turn of the event loop: pieces queued meanwhile would otherwise all be
// handed over in one go, and the window would not answer for that long.
void AdListLoader::feed()
{
    if (m_waiting.isEmpty()) {
        m_feeder.stop();
        return;
    }
    const quint64 load = m_load;
    if (m_waiting.first().fromTop) {
        m_waiting.first().fromTop = false;
        emit restarted();
        if (load != m_load || m_waiting.isEmpty())
            return;
    }
    Waiting &front = m_waiting.first();
    const int left = front.rows.size() - m_frontTaken;
    const int take = left < m_sliceRows + kLeastSlice ? left : m_sliceRows;
    const QList<AdListItem *> slice = take == front.rows.size() ? front.rows : front.rows.mid(m_frontTaken, take);
    m_frontTaken += take;
    if (m_frontTaken == front.rows.size()) {
        m_waiting.removeFirst();
        m_frontTaken = 0;
    }
    QElapsedTimer clock;
    clock.start();
    emit rowsRead(slice);
    paceSlices(take, clock.nsecsElapsed());
    if (m_waiting.isEmpty()) {
        m_feeder.stop();
        if (m_ended)
            finish();
    }
}

void AdListLoader::paceSlices(int rows, qint64 ns)
{
    if (rows < kLeastSlice)
        return;
    // Grows at most twofold a turn: one quick turn may have been luck.
    const qint64 fits = qint64(rows) * kSliceNs / qMax<qint64>(ns, 1);
    m_sliceRows = int(qBound<qint64>(kLeastSlice, fits, qMin<qint64>(kLargestSlice, qint64(m_sliceRows) * 2)));
}

void AdListLoader::end(quint64 load, bool ok, const QString &error, int priceTotal)
{
    if (load != m_load)
        return;
    m_ended = true;
    m_ok = ok;
    m_error = error;
    m_priceTotal = priceTotal;
    if (m_waiting.isEmpty())
        finish();
}

void AdListLoader::finish()
{
    m_running = false;
    m_ended = false;
    emit finished(m_ok, m_error, m_priceTotal);
}

void AdListLoader::dropWaiting()
{
    m_feeder.stop();
    for (int i = 0; i < m_waiting.size(); ++i) {
        const QList<AdListItem *> &rows = m_waiting.at(i).rows;
        qDeleteAll(rows.begin() + (i == 0 ? m_frontTaken : 0), rows.end());
    }
    m_waiting.clear();
    m_frontTaken = 0;
    m_ended = false;
}
