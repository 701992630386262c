#include "adlist/adlistrefresh.h"

#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "adlist/listrows.h"
#include "storage/dbfunc.h"

#include <QAbstractItemModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QtDebug>

#include <algorithm>

struct AdListRefresh::Shared
{
    std::atomic<quint64> current{0};
};

namespace {

constexpr int kIdRole = Qt::UserRole + 13;

// The ids the statement holds, sorted, each once (the platform rows of an ad are joined to it).
// As numbers: a list of a hundred thousand ads is compared in a few milliseconds.
bool readIds(const AdListStatement &statement, QVector<qint64> &ids)
{
    bool ok = false;
    QString connection;
    {
        Dbfunc db(true, QStringLiteral("AdListCheck"));
        connection = db.connectionName();
        if (db.lastError.isEmpty()) {
            QSqlQuery query(db.database());
            query.setForwardOnly(true);
            ok = db.selectQuery(query, QStringLiteral("SELECT shown.id FROM (") + statement.sql
                                           + QStringLiteral(") AS shown"),
                                statement.values);
            while (ok && query.next())
                ids.append(query.value(0).toLongLong());
            if (ok && query.lastError().isValid())
                db.lastError = query.lastError().text();
            ok = ok && !query.lastError().isValid();
        }
        if (!ok)
            qWarning().noquote() << "The shown list could not be compared with the database:" << db.lastError;
    }
    QSqlDatabase::removeDatabase(connection);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ok;
}

} // namespace

AdListRefresh::AdListRefresh(ItemListWidget *list, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_shared(std::make_shared<Shared>())
    , m_loader(new AdListLoader(this))
{
    m_pool.setMaxThreadCount(1);
    connect(m_loader, &AdListLoader::restarted, this, &AdListRefresh::dropRows);
    connect(m_loader, &AdListLoader::rowsRead, this, &AdListRefresh::rowsRead);
    connect(m_loader, &AdListLoader::finished, this,
            [this](bool ok, const QString &error, int) { rereadEnded(ok, error); });
    m_collector.setInterval(0);
    connect(&m_collector, &QTimer::timeout, this, &AdListRefresh::collectSome);
    // Ids collected from a list whose rows came, went or moved since are collected anew.
    const QAbstractItemModel *model = m_list->model();
    const auto listChanged = [this] { ++m_listChanges; };
    connect(model, &QAbstractItemModel::rowsInserted, this, listChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, listChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, listChanged);
    connect(model, &QAbstractItemModel::modelReset, this, listChanged);
    connect(model, &QAbstractItemModel::layoutChanged, this, listChanged);
    // A row whose values change while the rows are read anew may be older in the new rows.
    connect(m_list->model(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                if (!m_loader->isRunning())
                    return;
                for (int row = from.row(); row <= to.row() && row < m_list->topLevelItemCount(); ++row)
                    m_changed.insert(m_list->topLevelItem(row)->data(0, kIdRole).toString());
            });
}

AdListRefresh::~AdListRefresh()
{
    cancel();
    m_pool.waitForDone();
}

void AdListRefresh::start(const AdListLoader::Request &request)
{
    cancel();
    m_request = request;
    m_running = true;
    m_load = ++m_shared->current;
    const quint64 load = m_load;
    const std::shared_ptr<Shared> shared = m_shared;
    const AdListStatement statement = request.statement;
    QtConcurrent::run(&m_pool, [this, shared, load, statement] {
        if (shared->current != load)
            return;
        QVector<qint64> ids;
        const bool ok = readIds(statement, ids);
        // Delivered to the window's thread; dropped with this object.
        QMetaObject::invokeMethod(
            this, [this, load, ok, ids] { idsRead(load, ok, ids); }, Qt::QueuedConnection);
    });
}

void AdListRefresh::cancel()
{
    ++m_shared->current;
    m_loader->cancel();
    dropRows();
    m_changed.clear();
    m_listedAtStart.clear();
    m_collector.stop();
    m_read.clear();
    m_listed.clear();
    m_running = false;
}

void AdListRefresh::idsRead(quint64 load, bool ok, const QVector<qint64> &ids)
{
    if (load != m_load || !m_running)
        return;
    if (!ok) {
        m_running = false;
        return;
    }
    m_read = ids;
    m_listed.clear();
    m_nextRow = 0;
    m_collectStarts = 0;
    m_collectedSince = m_listChanges;
    m_collector.start();
}

void AdListRefresh::collectSome()
{
    // A million rows take a while to visit: a slice per turn keeps the window answering.
    constexpr int kRowsPerTurn = 50000;
    // A list that keeps changing under the collection is read anew rather than collected for good.
    constexpr int kMostStarts = 3;
    const quint64 load = m_load;
    if (m_listChanges != m_collectedSince) {
        m_collectedSince = m_listChanges;
        m_listed.clear();
        m_nextRow = 0;
        if (++m_collectStarts >= kMostStarts) {
            m_collector.stop();
            m_read.clear();
            compared(load, false);
            return;
        }
    }
    const int count = m_list->topLevelItemCount();
    m_listed.reserve(count);
    for (const int end = qMin(count, m_nextRow + kRowsPerTurn); m_nextRow < end; ++m_nextRow) {
        qint64 id = 0;
        m_listed.append(m_list->topLevelItem(m_nextRow)->wholeNumber(kIdRole, &id) ? id : -1);
    }
    if (m_nextRow < count)
        return;
    m_collector.stop();
    // A million ids take a while to sort: not on the window's thread.
    const std::shared_ptr<Shared> shared = m_shared;
    QtConcurrent::run(&m_pool, [this, shared, load, listed = std::exchange(m_listed, {}),
                                ids = std::exchange(m_read, {})]() mutable {
        if (shared->current != load)
            return;
        std::sort(listed.begin(), listed.end());
        const bool same = listed == ids;
        QMetaObject::invokeMethod(
            this, [this, load, same] { compared(load, same); }, Qt::QueuedConnection);
    });
}

void AdListRefresh::compared(quint64 load, bool same)
{
    if (load != m_load || !m_running)
        return;
    // Each ad listed once, and those the statement holds: nothing to read.
    if (same) {
        m_running = false;
        return;
    }
    m_listedAtStart = ListRows::keysOf(m_list, kIdRole);
    m_changed.clear();
    m_loader->start(m_request);
}

void AdListRefresh::rowsRead(const QList<AdListItem *> &rows)
{
    m_rows << rows;
}

void AdListRefresh::rereadEnded(bool ok, const QString &error)
{
    m_running = false;
    if (!ok) {
        qWarning().noquote() << "The shown list could not be read anew:" << error;
        dropRows();
        return;
    }
    QSet<QString> changed = std::exchange(m_changed, {});
    const QSet<QString> listedNow = ListRows::keysOf(m_list, kIdRole);
    changed += QSet<QString>(listedNow).subtract(m_listedAtStart);
    changed += m_listedAtStart.subtract(listedNow);
    m_listedAtStart.clear();
    emit reread(std::exchange(m_rows, {}), changed.values());
}

void AdListRefresh::dropRows()
{
    qDeleteAll(m_rows);
    m_rows.clear();
}
