#include "common/pageguard.h"

#include "common/counttext.h"
#include "common/listingpage.h"
#include "common/outsidefield.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>

PageGuard::PageGuard(const char *what, int maxItems) : m_what(what), m_maxItems(maxItems) {}

// Each page is counted once: by count() or failed(), or by the call that ends the walk on it
// before either came. admit() comes before the page is read, so a page it lets pass is not
// counted yet.
bool PageGuard::admit(const QByteArray &page)
{
    const QByteArray hash = QCryptographicHash::hash(page, QCryptographicHash::Sha1);
    if (hash == m_lastHash) {
        ++m_pages;
        qWarning().noquote() << m_what << "listing: page" << m_pages << "repeats the one before, stopped";
        m_cutShort = true;
        return false;
    }
    if (m_items >= m_maxItems) {
        ++m_pages;
        qWarning().noquote() << m_what << "listing: more than" << m_maxItems << "items, stopped";
        m_cutShort = true;
        return false;
    }
    m_lastHash = hash;
    m_counted = false;
    return true;
}

bool PageGuard::admit(const QJsonArray &entries)
{
    return admit(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

bool PageGuard::admit(const ListingPage &page)
{
    statesTotal(page.statedTotal());
    return admit(page.entries());
}

void PageGuard::statesTotal(qint64 total)
{
    m_statedTotal = qMax(m_statedTotal, total);
}

void PageGuard::statesPages(qint64 pages, int pageSize)
{
    if (pageSize <= 0)
        return;
    m_pageSize = pageSize;
    m_statedPages = qMax(m_statedPages, pages);
}

qint64 PageGuard::statedLeast() const
{
    qint64 least = m_statedTotal;
    // Pages far beyond any account are cut by the item bound long before.
    if (m_statedPages > 0 && m_statedPages <= kMaxShopItems)
        least = qMax(least, (m_statedPages - 1) * m_pageSize + 1);
    else if (m_statedPages == 0)
        least = qMax<qint64>(least, 0);
    return least;
}

qint64 PageGuard::statedMost() const
{
    qint64 most = m_statedTotal;
    if (m_statedPages >= 0 && m_statedPages <= kMaxShopItems) {
        const qint64 byPages = m_statedPages * m_pageSize;
        most = most < 0 ? byPages : qMin(most, byPages);
    }
    return most;
}

bool PageGuard::complete() const
{
    return m_ended && !m_cutShort && m_skipped == 0 && !shortOfTotal() && m_unnamed == 0;
}

bool PageGuard::more(int items, bool statesMore)
{
    if (!count(items))
        return false;
    if (items > 0)
        return true;
    if (statesMore) {
        qWarning().noquote() << m_what << "listing: page" << m_pages << "is empty while the listing states more, stopped";
        m_cutShort = true;
        m_emptyPage = true;
    } else {
        m_ended = true;
    }
    return false;
}

void PageGuard::reachedEnd()
{
    m_ended = true;
}

void PageGuard::stopFailed(const QString &cause)
{
    // A page admitted but not counted yet is the one that failed; so is a page asked for after
    // one read well (m_failedInRow 0), which never came to admit(). Only a page counted as
    // failing already is not counted again.
    if (!m_counted || m_failedInRow == 0)
        ++m_pages;
    m_counted = true;
    ++m_failedInRow;
    m_cause = cause.trimmed();
    qWarning().noquote() << m_what << "listing: page" << m_pages << "could not be read, stopped";
    m_cutShort = true;
    m_failures = true;
}

void PageGuard::stopFailedAt(int page, const QString &cause)
{
    // Several pages read side by side may fail: the walk stands at the first of them in page
    // order. A walk cut for another reason keeps that.
    if (m_cutShort && (m_failedPage == 0 || page >= m_failedPage))
        return;
    m_counted = true;
    m_failedInRow = 1;
    m_pages = page;
    m_failedPage = page;
    m_cause = cause.trimmed();
    qWarning().noquote() << m_what << "listing: page" << page << "could not be read, stopped";
    m_cutShort = true;
    m_failures = true;
}

bool PageGuard::count(int items)
{
    ++m_pages;
    m_counted = true;
    m_failedInRow = 0;
    m_items += qMax(items, 0);
    if (m_items > m_maxItems) {
        qWarning().noquote() << m_what << "listing: more than" << m_maxItems << "items, stopped";
        m_cutShort = true;
        return false;
    }
    return true;
}

bool PageGuard::bringsNew(const QStringList &ids)
{
    bool fresh = false;
    for (const QString &id : ids) {
        if (!m_seen.contains(id)) {
            m_seen.insert(id);
            fresh = true;
        }
    }
    const qint64 most = statedMost();
    if (most >= 0 && qint64(m_seen.size()) > most) {
        if (!m_counted)
            ++m_pages;
        m_counted = true;
        qWarning().noquote() << m_what << "listing: page" << m_pages << "brings" << m_seen.size()
                             << "distinct items where the listing states at most" << most << ", stopped";
        m_cutShort = true;
        m_overStated = true;
        return false;
    }
    if (!fresh) {
        if (!m_counted)
            ++m_pages;
        m_counted = true;
        qWarning().noquote() << m_what << "listing: page" << m_pages << "brings nothing new, stopped";
        m_cutShort = true;
    }
    return fresh;
}

bool PageGuard::bringsNew(const QJsonArray &entries, const QString &key)
{
    if (entries.isEmpty())
        return true;
    QStringList ids;
    ids.reserve(entries.size());
    int without = 0;
    for (const QJsonValue &entry : entries) {
        // A number and its text name the same item.
        const FieldRead<QJsonObject> object = OutsideField::object(entry);
        const FieldRead<QString> id = object.ok() ? OutsideField::id(object.value(), key) : FieldRead<QString>::otherType();
        if (id.ok())
            ids << id.value();
        else
            ++without;
    }
    unnamed(without);
    // Entries that name no item leave the walk incomplete, not repeated.
    return ids.isEmpty() || bringsNew(ids);
}

void PageGuard::unnamed(int entries)
{
    if (entries <= 0)
        return;
    qWarning().noquote() << m_what << "listing:" << entries << "entries name no item";
    m_unnamed += entries;
}

bool PageGuard::failed(const QString &cause)
{
    ++m_pages;
    m_counted = true;
    m_cause = cause.trimmed();
    if (++m_failedInRow < kMaxFailedInRow) {
        if (m_skipped++ == 0)
            m_firstSkipped = m_pages;
        return true;
    }
    qWarning().noquote() << m_what << "listing:" << m_failedInRow << "pages in a row could not be read, stopped";
    m_cutShort = true;
    m_failures = true;
    return false;
}

bool PageGuard::shortOfTotal() const
{
    const qint64 least = statedLeast();
    return least >= 0 && qint64(m_seen.size()) < least;
}

QString PageGuard::statedText(bool least) const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("PageGuard", text); };
    const bool byTotal = m_statedTotal >= 0 && (least ? m_statedTotal >= statedLeast() : m_statedTotal <= statedMost());
    if (m_statedPages < 0 || byTotal)
        return countText(m_statedTotal, tr("%1 Eintrag"), tr("%1 Einträge"));
    const QString pages = countText(m_statedPages, tr("%1 Seite"), tr("%1 Seiten"));
    return least ? tr("%1 (mindestens %2)").arg(pages, countText(statedLeast(), tr("%1 Eintrag"), tr("%1 Einträge")))
                 : tr("%1 (höchstens %2)").arg(pages, countText(statedMost(), tr("%1 Eintrag"), tr("%1 Einträge")));
}

QString PageGuard::cutShortText() const
{
    return cutShortText(QString());
}

QString PageGuard::cutShortText(const QString &reason) const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("PageGuard", text); };
    const QString listing =
        !m_listing.isEmpty() ? m_listing : tr("Die Liste von %1").arg(QString::fromUtf8(m_what));
    const QString afterPages = countText(m_pages, tr("nach %1 Seite"), tr("nach %1 Seiten"));
    // The cause noted stands only beside a text about pages that could not be read.
    bool aboutFailures = true;
    QString text;
    if (m_emptyPage) {
        aboutFailures = false;
        text = tr("%1 wurde %2 abgebrochen: Seite %3 war leer, obwohl die Liste weitere Einträge nennt.")
                   .arg(listing, afterPages, QString::number(m_pages));
    } else if (m_overStated) {
        aboutFailures = false;
        text = tr("%1 ist widersprüchlich: sie nennt %2, %3.")
                   .arg(listing, statedText(false),
                        countText(m_seen.size(), tr("gelesen wurde %1"), tr("gelesen wurden %1")));
    } else if (m_failures && m_failedInRow == 1) {
        text = tr("%1 wurde %2 abgebrochen: Seite %3 konnte nicht gelesen werden.")
                   .arg(listing, afterPages, QString::number(m_pages));
    } else if (!m_cutShort && m_ended && m_skipped == 1) {
        text = tr("%1 ist unvollständig: %2 konnte Seite %3 nicht gelesen werden.")
                   .arg(listing, countText(m_pages, tr("von %1 Seite"), tr("von %1 Seiten")),
                        QString::number(m_firstSkipped));
    } else if (!m_cutShort && m_ended && m_skipped > 1) {
        text = tr("%1 ist unvollständig: von %2 konnten %3 nicht gelesen werden.")
                   .arg(listing, countText(m_pages, tr("%1 Seite"), tr("%1 Seiten")), QString::number(m_skipped));
    } else if (!m_cutShort && m_ended && m_unnamed > 0) {
        aboutFailures = false;
        text = tr("%1 ist unvollständig: %2 ohne lesbare Anzeigennummer.")
                   .arg(listing, countText(m_unnamed, tr("%1 Eintrag"), tr("%1 Einträge")));
    } else if (!m_cutShort && m_ended && shortOfTotal()) {
        aboutFailures = false;
        text = tr("%1 ist unvollständig: sie nennt %2, %3.")
                   .arg(listing, statedText(true),
                        countText(m_seen.size(), tr("gelesen wurde %1"), tr("gelesen wurden %1")));
    } else if (!m_cutShort && !m_ended) {
        // Left by the caller on an error the guard did not see: the page after the last one
        // read could not be read.
        text = tr("%1 wurde %2 abgebrochen: Seite %3 konnte nicht gelesen werden.")
                   .arg(listing, afterPages, QString::number(m_pages + 1));
    } else if (m_failures) {
        text = tr("%1 wurde %2 abgebrochen: %3 in Folge konnten nicht gelesen werden.")
                   .arg(listing, afterPages, countText(m_failedInRow, tr("%1 Seite"), tr("%1 Seiten")));
    } else {
        aboutFailures = false;
        text = tr("%1 wurde %2 abgebrochen: die Antwort wiederholt sich oder endet nicht.").arg(listing, afterPages);
    }
    const QString why = !reason.trimmed().isEmpty() ? reason.trimmed() : aboutFailures ? m_cause : QString();
    if (why.isEmpty())
        return text;
    return text + QLatin1Char(' ') + tr("Grund: %1").arg(why);
}

bool PageGuard::withinPages(int maxPages)
{
    if (m_pages < maxPages)
        return true;
    qWarning().noquote() << m_what << "listing:" << maxPages << "pages read, stopped";
    m_cutShort = true;
    return false;
}

void PageGuard::stopFailedNext(const QString &cause)
{
    m_counted = false;
    stopFailed(cause);
}
