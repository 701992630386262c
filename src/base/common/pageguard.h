#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>

class ListingPage;

// Guards a walk through the pages of a listing read from outside. The other side names the
// page count or the next page; a faulty or hostile answer could keep the walk going forever.
// The walk stops on a page that repeats the one before, on a page that brings no item the walk
// has not read already, after a few pages in a row that could not be read, on an empty page
// while the listing states more, and once more items were read than any real account holds.
//
// A walk is complete only where the listing itself says it ends: its stated total or page
// count reached, its last-page mark, no next page or cursor, an empty page where it states
// nothing more; where it states a total (or pages of a known size), only once as many distinct
// items were read; and only where every entry named its item. More distinct items than the
// listing states make it contradict itself: the walk is cut there. Every other end is a cut, and
// a cut listing tells nothing about the items it did not reach: nothing may be marked deleted,
// ended or removed for it, and no stamp moves.
class PageGuard
{
public:
    static constexpr int kMaxItems = 100000;
    // A shop's articles and categories: large shops hold more than any marketplace account.
    static constexpr int kMaxShopItems = 1000000;
    // A page that fails now and then is skipped; this many in a row end the walk.
    static constexpr int kMaxFailedInRow = 3;

    // `what` names the listing in the log and in the user's text ("Die Liste von <what>").
    explicit PageGuard(const char *what, int maxItems = kMaxItems);
    // The user's text names the listing so where "Die Liste von <what>" does not read as German.
    void nameListing(const QString &listing) { m_listing = listing; }

    // False (and a log line) when the page is the same as the one before or the bound is
    // reached: the caller stops without reading it.
    bool admit(const QByteArray &page);
    bool admit(const QString &page) { return admit(page.toUtf8()); }
    // The entries of a page: a page that only differs in its links to other pages repeats.
    bool admit(const QJsonArray &entries);
    // A page of a listing read whole: its entries, and the total it states (statesTotal()).
    bool admit(const ListingPage &page);
    // The number of items the listing states; the largest one stated counts, since a total
    // that drops while the pages are read may hide an item that moved onto a page read already.
    // The walk is complete only once as many distinct items came to bringsNew(), and it is cut
    // as soon as more came. Below 0: none.
    void statesTotal(qint64 total);
    // The number of pages the listing states, each of `pageSize` items: all but the last one
    // full, so the listing holds more than (pages - 1) × pageSize items and at most pages ×
    // pageSize. The walk is complete only once that many came to bringsNew(), and cut as soon as
    // more came. Below 0: none.
    void statesPages(qint64 pages, int pageSize);
    // Counts the page just read and its items; false when the walk ends on it: the bound is
    // reached (a cut), or the page held none. An empty page is the listing's end only where
    // the listing states nothing more (`statesMore`: a total or page count not reached, no
    // last-page mark, a next page or cursor named); else it cuts the walk.
    bool more(int items, bool statesMore);
    // Counts them alone: false only once the bound is reached. For listings whose empty
    // pages may still point to a next one; an empty page repeated is caught by admit().
    bool count(int items);
    // Notes the ids of the page just read: false (and a log line) when none of them is new to
    // this walk, as with a shop that sends the same articles again and again, each time with
    // another stamp, or when the walk read more distinct ids than the listing states (a cut).
    // For pages with entries: an empty page ends the walk by itself.
    bool bringsNew(const QStringList &ids);
    // The same for a page of JSON objects, each named by its member `key`, a text or a number;
    // an entry without a readable one counts as unnamed(). A page without entries, or without
    // one that names its item, passes: the walk's own end rule judges it.
    bool bringsNew(const QJsonArray &entries, const QString &key);
    // Entries of the page just read that named no item: which ones they are is not known, so the
    // walk cannot tell which items the listing left out; it is not complete.
    void unnamed(int entries);
    // Counts a page that could not be read (an error answer, no entries where the listing
    // has them); false (and a log line) once kMaxFailedInRow came in a row. A page read
    // well in between starts the row anew. `cause` says why, for the user's text.
    bool failed(const QString &cause);

    // The listing said it ends after the page read last (what more() notes for an empty page
    // of a listing that states nothing more). Ignored once the walk was cut.
    void reachedEnd();
    // Counts a page that could not be read and stops the walk on it at once (a walk that does
    // not go on past a failing page): a cut. `cause` says why, for the user's text.
    void stopFailed(const QString &cause);
    // The same for a walk that does not admit() its pages: the page that could not be read is
    // the one after the page counted last.
    void stopFailedNext(const QString &cause);
    // The same for a walk whose pages are read side by side and come in any order: the page
    // that could not be read is named by its number, and the walk stands at the first one in
    // page order that failed.
    void stopFailedAt(int page, const QString &cause);

    // Whether the walk was stopped by the guard: the caller stops walking.
    bool cutShort() const { return m_cutShort; }
    // Whether the listing said it ends where the walk ended, every page read. A walk that ended
    // any other way, also one the caller left on an error without telling the guard, or one that
    // skipped a page that could not be read, is incomplete.
    // A walk that read fewer distinct items than the listing states is incomplete too.
    bool complete() const;
    // The user's text for an incomplete walk, naming the listing, the pages read (those that
    // could not be read included) and why it stopped, with the cause of a page that could not
    // be read.
    QString cutShortText() const;
    // The same, with `reason` in place of the cause noted, when it is not empty.
    QString cutShortText(const QString &reason) const;
    // Bounds the requests of a walk whose pages may hold a single item each: false (and a log
    // line) once that many pages were read; the walk is cut there.
    bool withinPages(int maxPages);

private:
    bool shortOfTotal() const;
    // The fewest and the most distinct items the listing states; -1: it states none.
    qint64 statedLeast() const;
    qint64 statedMost() const;
    // What the listing states, for the user's text ("10 Einträge", "3 Seiten (mindestens 21
    // Einträge)").
    QString statedText(bool least) const;

    const char *m_what;
    int m_maxItems;
    QByteArray m_lastHash;
    QSet<QString> m_seen;
    qint64 m_items = 0;
    int m_pages = 0;
    bool m_counted = false; // the page read last is in m_pages
    int m_failedInRow = 0;
    bool m_cutShort = false;
    bool m_ended = false;    // the listing said it ends
    bool m_failures = false; // ended by pages that could not be read
    bool m_emptyPage = false; // ended by an empty page while the listing states more
    int m_skipped = 0;        // pages that could not be read and were passed over
    int m_firstSkipped = 0;   // the first of them
    int m_failedPage = 0;     // the page that stopped the walk, where stopFailedAt() named it
    QString m_listing;        // the listing as the user's text names it, where set
    QString m_cause;          // why the page that could not be read last failed
    qint64 m_statedTotal = -1;
    qint64 m_statedPages = -1;
    int m_pageSize = 0;
    bool m_overStated = false; // more distinct items than the listing states
    int m_unnamed = 0;         // entries that named no item
};
