#include "shopimport/storedarticles.h"

#include "storage/dbfunc.h"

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
}

QString StoredArticles::statement()
{
    return QStringLiteral("SELECT externalid, folder, folderold, quantity, price, external_change, id FROM items "
                          "WHERE externalid LIKE ? ESCAPE '!' ORDER BY id");
}

void StoredArticles::addRow(const QSqlQuery &query)
{
    const QString external = query.value(0).toString();
    Article &article = m_articles[external];
    const int folder = query.value(1).toInt();
    const int folderOld = query.value(2).toInt();
    const int quantity = query.value(3).toInt();
    if (!article.anyRow) {
        m_externalIds << external;
        article.anyRow = true;
        article.minQuantity = article.maxQuantity = quantity;
    } else {
        article.minQuantity = qMin(article.minQuantity, quantity);
        article.maxQuantity = qMax(article.maxQuantity, quantity);
    }
    if (!article.hasAd && isLocal(folder, folderOld)) {
        article.hasAd = true;
        article.folder = folder;
        article.price = query.value(4).toInt();
        article.change = query.value(5).toString();
    }
    if (m_withOnline && (folder == -9 || folder == -7))
        article.online << OnlineAd{query.value(6).toInt(), folder};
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
            if (ok) {
                QSqlQuery query(clone);
                query.setForwardOnly(true);
                ok = query.prepare(statement());
                query.addBindValue(m_prefix);
                ok = ok && query.exec();
                while (ok && query.next())
                    addRow(query);
                ok = ok && !query.lastError().isValid();
            }
            if (!ok) {
                qInfo().noquote() << "Stored articles read on the pass's connection instead:" << clone.lastError().text();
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
    while (query.next())
        addRow(query);
    query.finish();
    m_complete = true;
    return true;
}

bool StoredArticles::reading() const
{
    return m_thread && !m_waited && !m_thread->isFinished();
}

StoredArticles::Article StoredArticles::take(const QString &externalId)
{
    return m_articles.take(externalId);
}

bool StoredArticles::anyBeyond(const QSet<QString> &seen) const
{
    return !m_complete
        || std::any_of(m_externalIds.cbegin(), m_externalIds.cend(),
                       [&seen](const QString &external) { return !seen.contains(external); });
}
