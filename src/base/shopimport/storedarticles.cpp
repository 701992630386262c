#include "shopimport/storedarticles.h"

#include "common/releaselater.h"
#include "storage/dbfunc.h"
#include "storage/sqliterows.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>

StoredArticles::StoredArticles() = default;

StoredArticles::~StoredArticles()
{
    if (m_thread)
        m_thread->wait();
    releaseInBackground(m_articles);
    releaseInBackground(m_externalIds);
    releaseInBackground(m_lookedUp);
}

namespace {

const char kColumns[] = "SELECT externalid, folder, folderold, quantity, price, external_change, id FROM items ";

} // namespace

QString StoredArticles::statement()
{
    return QLatin1String(kColumns) + QStringLiteral("WHERE externalid LIKE ? ESCAPE '!' ORDER BY id");
}

void StoredArticles::addRow(QHash<QString, Article> &articles, QStringList *readIds,
                            const std::function<QVariant(int)> &value)
{
    const QString external = value(0).toString();
    Article &article = articles[external];
    const int folder = value(1).toInt();
    const int folderOld = value(2).toInt();
    const int quantity = value(3).toInt();
    if (!article.anyRow) {
        if (readIds)
            *readIds << external;
        article.anyRow = true;
        article.minQuantity = article.maxQuantity = quantity;
    } else {
        article.minQuantity = qMin(article.minQuantity, quantity);
        article.maxQuantity = qMax(article.maxQuantity, quantity);
    }
    if (!article.hasAd && isLocal(folder, folderOld)) {
        article.hasAd = true;
        article.folder = folder;
        article.price = value(4).toInt();
        article.change = value(5).toString();
    }
    if (m_withOnline && (folder == -9 || folder == -7))
        article.online << OnlineAd{value(6).toInt(), folder};
}

void StoredArticles::forget()
{
    m_articles.clear();
    m_externalIds.clear();
}

void StoredArticles::startRead(Dbfunc &db, const QString &prefix, bool withOnline)
{
    m_db = &db;
    m_prefix = Dbfunc::likeLiteral(prefix) + QLatin1Char('%');
    m_withOnline = withOnline;
    // The local file is read on a second connection; a server connection would need its
    // session set up first, so its read waits for wait().
    if (db.isMysql || db.database().driverName() != QLatin1String("QSQLITE"))
        return;
    const QString connection = db.database().connectionName();
    m_thread.reset(QThread::create([this, connection] {
        static std::atomic<int> readers{0};
        const QString name = QStringLiteral("storedarticles_%1").arg(++readers);
        {
            QSqlDatabase clone = QSqlDatabase::cloneDatabase(connection, name);
            bool ok = clone.open();
            QString error = clone.lastError().text();
            if (ok) {
                // Straight through SQLite: Qt's layer would make a UTF-16 copy of every text.
                SqliteRows rows(SqliteRows::connectionOf(clone));
                ok = rows.exec(statement(), {m_prefix});
                const auto value = [&rows](int column) { return rows.value(column); };
                while (ok && rows.next())
                    addRow(m_articles, &m_externalIds, value);
                ok = ok && !rows.failed();
                error = rows.lastError().text();
            }
            if (!ok) {
                qInfo().noquote() << "Stored articles read on the pass's connection instead:" << error;
                forget();
            }
            m_complete = ok;
            clone.close();
        }
        QSqlDatabase::removeDatabase(name);
    }));
    m_thread->start();
}

bool StoredArticles::wait()
{
    if (m_waited)
        return m_complete;
    m_waited = true;
    if (m_thread)
        m_thread->wait();
    if (m_complete || !m_db)
        return m_complete;
    QSqlQuery query(m_db->database());
    if (!m_db->selectQuery(query, statement(), {m_prefix}))
        return false;
    const auto value = [&query](int column) { return query.value(column); };
    while (query.next())
        addRow(m_articles, &m_externalIds, value);
    query.finish();
    m_complete = true;
    return true;
}

bool StoredArticles::lookUp(const QStringList &externalIds)
{
    if (!m_db || externalIds.isEmpty())
        return true;
    QHash<QString, Article> found;
    QStringList marks;
    QVariantList values;
    for (const QString &externalId : externalIds) {
        found.insert(externalId, Article());
        marks << QStringLiteral("?");
        values << externalId;
    }
    // The rows the whole read gives these articles, in the same order.
    QSqlQuery query(m_db->database());
    if (!m_db->selectQuery(query,
                           QLatin1String(kColumns) + QStringLiteral("WHERE externalid IN (") + marks.join(QLatin1Char(','))
                               + QStringLiteral(") ORDER BY id"),
                           values))
        return false;
    const auto value = [&query](int column) { return query.value(column); };
    while (query.next())
        addRow(found, nullptr, value);
    query.finish();
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        m_lookedUp.insert(it.key(), it.value());
    return true;
}

bool StoredArticles::reading() const
{
    return m_thread && !m_waited && !m_thread->isFinished();
}

StoredArticles::Article StoredArticles::take(const QString &externalId)
{
    // A looked-up article comes from its look-up: the whole read may still be filling its set.
    const auto lookedUp = m_lookedUp.find(externalId);
    if (lookedUp != m_lookedUp.end()) {
        const Article article = lookedUp.value();
        m_lookedUp.erase(lookedUp);
        return article;
    }
    return m_articles.take(externalId);
}

bool StoredArticles::anyBeyond(const QSet<QString> &seen) const
{
    return !m_complete
        || std::any_of(m_externalIds.cbegin(), m_externalIds.cend(),
                       [&seen](const QString &external) { return !seen.contains(external); });
}
