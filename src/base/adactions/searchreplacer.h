#pragma once

#include <QCoreApplication>
#include <QList>
#include <QMap>
#include <QStringList>

#include <functional>

class Dbfunc;

// The work of "Suchen und ersetzen" on the ads' text columns: replacing every occurrence,
// replacing up to or from an anchor (the marker "%%%%" at the start or end of the search
// text), or putting the replacement before or after the content. Only fields whose text
// really changes are written and logged; the update marks and the move into the outbox
// follow for the ads with a changed marketplace field. One unit of work.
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

    struct Request
    {
        QStringList columns;
        QString search;
        QString replacement;
        Insert where = Insert::Front;
        bool ignoreCase = false;
    };

    struct Outcome
    {
        QStringList changed;   // ads with at least one changed field, in the order asked for
        QStringList moved;     // of those, the ads moved into the outbox
        QMap<int, int> counts; // folder counter changes of the move
    };

    // The field's text after the request; the same text when nothing matches.
    static QString applied(const QString &text, const Request &request);

    explicit SearchReplacer(Dbfunc *db);

    // Changes the ads, writes the work log, marks the ads whose marketplace fields changed
    // for an update and, when `folder` is the active (-9) or paused (-7) folder, moves them
    // into the outbox. Opens a unit of work unless the caller runs one; false when it failed
    // and nothing stays changed. `progress` hears the number of ads read so far.
    bool run(const QStringList &ids, const Request &request, int folder, Outcome *outcome,
             const std::function<void(int done, int total)> &progress = {});

private:
    bool change(const QStringList &ids, const Request &request, int folder, Outcome *outcome,
                const std::function<void(int, int)> &progress);
    bool log(const QList<QPair<QString, QString>> &entries);
    bool mark(const QStringList &ids);
    bool move(const QStringList &ids);

    Dbfunc *m_db;
};
