#include "common/pageguard.h"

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

void PageGuard::stopFailed()
{
    // A page admitted but not counted yet is the one that failed; so is a page asked for after
    // one read well (m_failedInRow 0), which never came to admit(). Only a page counted as
    // failing already is not counted again.
    if (!m_counted || m_failedInRow == 0)
        ++m_pages;
    m_counted = true;
    ++m_failedInRow;
    qWarning().noquote() << m_what << "listing: page" << m_pages << "could not be read, stopped";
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
    for (const QJsonValue &entry : entries) {
        const QJsonValue id = entry.toObject().value(key);
        // A number and its text name the same item.
        ids << (id.isDouble() ? QString::number(id.toDouble(), 'g', 17) : id.toString().trimmed());
    }
    return bringsNew(ids);
}

bool PageGuard::failed()
{
    ++m_pages;
    m_counted = true;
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

QString PageGuard::cutShortText() const
{
    if (m_emptyPage)
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 wurde nach %2 Seiten abgebrochen: Seite %2 war leer, "
                                           "obwohl die Liste weitere Einträge nennt.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages);
    if (m_failures && m_failedInRow == 1)
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 wurde nach %2 Seiten abgebrochen: Seite %2 konnte nicht "
                                           "gelesen werden.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages);
    if (!m_cutShort && m_ended && m_skipped == 1)
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 ist unvollständig: von %2 Seiten konnte Seite %3 nicht "
                                           "gelesen werden.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages)
            .arg(m_firstSkipped);
    if (!m_cutShort && m_ended && m_skipped > 1)
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 ist unvollständig: von %2 Seiten konnten %3 nicht "
                                           "gelesen werden.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages)
            .arg(m_skipped);
    if (!m_cutShort && !m_ended)
        // Left by the caller on an error the guard did not see: the page after the last one
        // read could not be read.
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 wurde nach %2 Seiten abgebrochen: Seite %3 konnte nicht "
                                           "gelesen werden.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages)
            .arg(m_pages + 1);
    if (m_failures)
        return QCoreApplication::translate("PageGuard",
                                           "Die Liste von %1 wurde nach %2 Seiten abgebrochen: %3 Seiten in Folge "
                                           "konnten nicht gelesen werden.")
            .arg(QString::fromUtf8(m_what))
            .arg(m_pages)
            .arg(m_failedInRow);
    return QCoreApplication::translate("PageGuard",
                                       "Die Liste von %1 wurde nach %2 Seiten abgebrochen: die Antwort wiederholt "
                                       "sich oder endet nicht.")
        .arg(QString::fromUtf8(m_what))
        .arg(m_pages);
}

QString PageGuard::cutShortText(const QString &reason) const
{
    const QString text = cutShortText();
    if (reason.trimmed().isEmpty())
        return text;
    return text + QLatin1Char(' ') + QCoreApplication::translate("PageGuard", "Grund: %1").arg(reason.trimmed());
}

bool PageGuard::withinPages(int maxPages)
{
    if (m_pages < maxPages)
        return true;
    qWarning().noquote() << m_what << "listing:" << maxPages << "pages read, stopped";
    m_cutShort = true;
    return false;
}

void PageGuard::stopFailedNext()
{
    m_counted = false;
    stopFailed();
}
