#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class Dbfunc;
class QSqlQuery;
class QThread;

// What the stored rows of an interface's articles hold, read once for a pass: each article
// is taken once in a pass, so what its own rows hold is read before any of them is written.
// An unchanged article is then recognised from memory, without a statement of its own.
class StoredArticles
{
public:
    struct OnlineAd
    {
        int id = 0;
        int folder = 0;
    };
    struct Article
    {
        // The article's ad offline: its own folders, no folder, scheduled, or queued without
        // having been online. The first such row by id.
        bool hasAd = false;
        int folder = 0;
        int price = 0;
        QString change; // external_change
        // The quantities of all its rows.
        bool anyRow = false;
        int minQuantity = 0;
        int maxQuantity = 0;
        QList<OnlineAd> online; // only when read with them

        // Whether some row of the article holds another quantity.
        bool quantityDiffers(int quantity) const
        {
            return anyRow && (minQuantity != quantity || maxQuantity != quantity);
        }
    };

    StoredArticles();
    ~StoredArticles();

    // Starts reading the rows whose external id starts with `prefix` (with `withOnline` the
    // online ads, folders -9 and -7, too) on a connection and thread of their own, so the read
    // runs while the first page is fetched. Nothing may be written before wait() returned.
    void startRead(Dbfunc &db, const QString &prefix, bool withOnline);
    // Waits for the read; where the read of its own could not run, reads on `db`.
    // False on a database error.
    bool wait();
    // Whether the read of its own still runs.
    bool reading() const;
    // Reads the stored state of these articles now, on the pass's connection, for a page that
    // comes while the read of its own still runs: take() gives them from here, and the page need
    // not wait for the whole read. Reads only. False on a database error.
    bool lookUp(const QStringList &externalIds);
    // The article's stored state, removed from the set: empty when none is stored.
    Article take(const QString &externalId);
    // Whether the read went through and found rows of an article not among `seen`; true when
    // it did not go through, as then nobody knows.
    bool anyBeyond(const QSet<QString> &seen) const;

    static bool isLocal(int folder, int folderOld)
    {
        return folder >= 0 || folder == -3 || (folder == -2 && folderOld != -9 && folderOld != -7);
    }

private:
    static QString statement();
    // One row of statement(), its columns by number, into `articles`; a new article's id also
    // into `readIds` when given.
    void addRow(QHash<QString, Article> &articles, QStringList *readIds, const std::function<QVariant(int)> &value);
    void forget();

    Dbfunc *m_db = nullptr;
    QString m_prefix;
    bool m_withOnline = false;
    std::unique_ptr<QThread> m_thread;
    bool m_waited = false;
    bool m_complete = false;
    QHash<QString, Article> m_articles;
    QStringList m_externalIds; // every article read, also those taken since
    QHash<QString, Article> m_lookedUp; // by lookUp(), not taken yet; empty where nothing is stored
};

// Pages that arrive while the stored state is still read wait for it, and then go in in the
// order they came. A page that fails drops the ones behind it.
class WaitingPages
{
public:
    using Import = std::function<bool(const QJsonArray &)>;

    explicit WaitingPages(Import import)
        : m_import(std::move(import))
    {
    }

    bool add(const QJsonArray &page, const StoredArticles &stored)
    {
        m_pages << page;
        return stored.reading() || flush();
    }

    bool flush()
    {
        while (!m_pages.isEmpty()) {
            if (!m_import(m_pages.takeFirst())) {
                m_pages.clear();
                return false;
            }
        }
        return true;
    }

private:
    Import m_import;
    QList<QJsonArray> m_pages;
};
