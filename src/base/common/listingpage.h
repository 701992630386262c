#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What an answer says beside its listing about the request having failed: the service's own word
// for it (which may be empty), or nullopt where the answer reports no failure.
using ListingFailure = std::function<std::optional<QString>(const QJsonObject &answer)>;

// Where a listing's JSON answer holds its page: the object that carries the listing (members
// from the answer's root; none: the root object), its member with the entries, and the members
// (from that object) of the number of entries or of pages the listing states.
struct ListingShape
{
    QStringList container;
    QString entries;
    QStringList total; // none: the listing states no total
    QStringList pages; // none: the listing states no page count
    // An answer that reports a failure is a failed page, whatever container it carries beside
    // it; none: the listing's answers report failures by their status alone.
    ListingFailure failure = {};
};

// How listings report a failure in their answer.
namespace ListingFailures {
// The member at `path` from the answer's root reports one wherever it holds anything but null,
// false, 0, an empty text or an empty array ("fault", GraphQL's "errors").
std::optional<QString> member(const QJsonObject &answer, std::initializer_list<QString> path);
// The service's word in what reports the failure: a text, or the message of an object (or of
// the first element of an array); empty where it gives none.
QString messageIn(const QJsonValue &report);
} // namespace ListingFailures

// One page of a listing as an answer holds it. There is no other way to one than a read that
// found the listing's own container: an answer without it is no empty page.
class ListingPage
{
public:
    const QJsonObject &container() const { return m_container; }
    const QJsonArray &entries() const { return m_entries; }
    // The number of entries, or of pages, the page states; -1 where it states none.
    qint64 statedTotal() const { return m_total; }
    qint64 statedPages() const { return m_pages; }
    // The answer as it came, for marks the listing puts in its text (a link to the next page).
    const QByteArray &body() const { return m_body; }

private:
    friend class ListingRead;
    ListingPage() = default;

    QJsonObject m_container;
    QJsonArray m_entries;
    qint64 m_total = -1;
    qint64 m_pages = -1;
    QByteArray m_body;
};

// The read of one page of a listing: the page, or the German cause of a page that could not be
// read (an error status, a closed connection, no JSON, no listing in it, a count that is none).
class [[nodiscard]] ListingRead
{
public:
    // A request that brought no answer to read; `body` is what came with an error status.
    static ListingRead failed(const QString &cause, const QByteArray &body = QByteArray());
    // Reads the answer: it must not report a failure (the shape's `failure`), its listing's
    // container must be there, its entries an array (missing only where the page states nothing
    // to list), a stated total or page count a whole number of at least 0, given as a number or
    // as digits.
    static ListingRead parse(const QByteArray &body, const ListingShape &shape);
    // The same for an answer read as JSON already.
    static ListingRead parse(const QJsonObject &answer, const ListingShape &shape);

    bool ok() const { return m_ok; }
    // Only for a read that is ok(): asked of a failed read, it stops the program (in every
    // build) rather than hand out a page the listing never gave.
    const ListingPage &page() const;
    // Why there is no page; empty for a read that is ok().
    const QString &cause() const { return m_cause; }
    // The answer as it came, also for a failed read.
    const QByteArray &body() const { return m_page.m_body; }

private:
    ListingRead() = default;

    bool m_ok = false;
    ListingPage m_page;
    QString m_cause;
};

// A count an outside listing states (a JSON number or its digits): false for anything that is no
// whole number from 0 to the range of qint64.
bool statedCount(const QJsonValue &value, qint64 &count);
bool statedCount(const QString &digits, qint64 &count);
