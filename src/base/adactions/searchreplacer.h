#pragma once

#include "adactions/adactioncontext.h"

#include <QCoreApplication>
#include <QList>
#include <QStringList>

#include <functional>

// The work of "Suchen und ersetzen" on the ads' text columns: replacing every occurrence,
// replacing up to or from an anchor (the marker "%%%%" at the start or end of the search
// text), or putting the replacement before or after the content. One unit of work.
class SearchReplacer
{
    Q_DECLARE_TR_FUNCTIONS(SearchReplacer)

public:
    struct Field
    {
        QString entry;  // the text the dialog lists
        QString column; // the column of items
        bool online;    // the marketplaces show it
    };
    static QList<Field> fields();
    static QString marker() { return QStringLiteral("%%%%"); }

    enum class Insert { Front, Back };

    explicit SearchReplacer(Dbfunc *db);

    // Changes the columns of the ads and writes the work log; false when the unit failed.
    bool run(const QStringList &ids, const QStringList &columns, const QString &search, const QString &replacement,
             Insert where, const std::function<void()> &columnDone = {});
    // Marks the ads for an update of their postings.
    bool markForUpdate(const QStringList &ids);

    // After a change the marketplaces must see: in the active and paused folders the ads go
    // into the outbox, elsewhere their rows are refreshed.
    static void settle(const AdActionContext &context, const QStringList &ids, int folder);

private:
    bool replaceAll(const QStringList &ids, const QString &column, const QString &search, const QString &replacement);
    bool replaceAtAnchor(const QStringList &ids, const QStringList &columns, const QString &anchor,
                         const QString &replacement, bool upTo);
    bool insert(const QStringList &ids, const QString &column, const QString &text, Insert where);
    bool logAll(const QStringList &ids, const QString &column);

    Dbfunc *m_db;
};
