#include "adlist/adlistloader.h"

#include "adlist/adlistfiller.h"
#include "adlist/adlistitem.h"
#include "storage/dbfunc.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtConcurrent>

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

void AdListLoader::run(const std::shared_ptr<Shared> &shared, quint64 load, const Request &request)
{
    AdListLoader *loader = shared->loader;
    bool ok = false;
    QString error;
    int priceTotal = 0;
    QString connection;
    {
        Dbfunc db(true, QStringLiteral("AdListLoad"));
        connection = db.connectionName();
        if (!db.lastError.isEmpty()) {
            error = db.lastError;
        } else {
            QSqlQuery query(db.database());
            ok = db.selectQuery(query, request.statement.sql, request.statement.values);
            if (!ok) {
                error = db.lastError;
            } else {
                const AdListFiller filler(&db, request.viewStyle, request.accountNames, request.folderId,
                                          request.folderGroup);
                AdListFiller::QueryRows rows(filler, query, request.soldStage);
                int size = kFirstPiece;
                int sent = 0;
                while (!rows.atEnd() && shared->current == load) {
                    QList<AdListItem *> read = rows.read(size);
                    // The view lays out all its rows again for every piece: pieces grow with the list,
                    // so a large list costs a few such passes, not one per two thousand rows.
                    sent += read.size();
                    size = qBound(kPiece, sent, kLargestPiece);
                    if (read.isEmpty())
                        continue;
                    const Piece piece = makePiece(std::move(read));
                    QMetaObject::invokeMethod(
                        loader, [loader, load, piece] { loader->deliver(load, piece.get()); }, Qt::QueuedConnection);
                }
                priceTotal = rows.priceTotal();
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    QMetaObject::invokeMethod(
        loader, [loader, load, ok, error, priceTotal] { loader->end(load, ok, error, priceTotal); },
        Qt::QueuedConnection);
}

void AdListLoader::deliver(quint64 load, QList<AdListItem *> *rows)
{
    if (load != m_load)
        return;
    m_waiting.append(QList<AdListItem *>());
    m_waiting.last().swap(*rows);
    if (!m_feeder.isActive())
        m_feeder.start();
}

// One piece per turn of the event loop: pieces queued meanwhile would otherwise all be
// handed over in one go, and the window would not answer for that long.
void AdListLoader::feed()
{
    if (m_waiting.isEmpty()) {
        m_feeder.stop();
        return;
    }
    const QList<AdListItem *> piece = m_waiting.takeFirst();
    emit rowsRead(piece);
    if (m_waiting.isEmpty()) {
        m_feeder.stop();
        if (m_ended)
            finish();
    }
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
    for (const QList<AdListItem *> &piece : qAsConst(m_waiting))
        qDeleteAll(piece);
    m_waiting.clear();
    m_ended = false;
}
