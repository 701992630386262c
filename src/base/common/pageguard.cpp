#include "common/pageguard.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>

PageGuard::PageGuard(const char *what, int maxItems) : m_what(what), m_maxItems(maxItems) {}

bool PageGuard::admit(const QByteArray &page)
{
    const QByteArray hash = QCryptographicHash::hash(page, QCryptographicHash::Sha1);
    if (hash == m_lastHash) {
        qWarning().noquote() << m_what << "listing: page" << m_pages + 1 << "repeats the one before, stopped";
        m_cutShort = true;
        return false;
    }
    if (m_items >= m_maxItems) {
        qWarning().noquote() << m_what << "listing: more than" << m_maxItems << "items, stopped";
        m_cutShort = true;
        return false;
    }
    m_lastHash = hash;
    ++m_pages;
    return true;
}

bool PageGuard::admit(const QJsonArray &entries)
{
    return admit(QJsonDocument(entries).toJson(QJsonDocument::Compact));
}

bool PageGuard::more(int items)
{
    return items > 0 && count(items);
}

bool PageGuard::count(int items)
{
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
        qWarning().noquote() << m_what << "listing: a page brings nothing new, stopped";
        m_cutShort = true;
    }
    return fresh;
}

QString PageGuard::cutShortText() const
{
    return QCoreApplication::translate("PageGuard",
                                       "Die Liste von %1 wurde nach %2 Seiten abgebrochen: die Antwort wiederholt "
                                       "sich oder endet nicht.")
        .arg(QString::fromUtf8(m_what))
        .arg(m_pages);
}
