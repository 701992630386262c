#include "common/refusedpictures.h"

#include "common/picturecheck.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QUrl>

namespace {

// The last part of an address or path: enough for the seller to find the picture, without
// the query (which may carry a token) and bounded in length.
QString shortName(const QString &source)
{
    const QUrl url(source);
    QString name = url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1 ? url.path() : source;
    name = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1).simplified();
    if (name.isEmpty())
        name = url.host();
    const int kMaxName = 60;
    if (name.size() > kMaxName)
        name = name.left(kMaxName - 1) + QChar(0x2026);
    return name;
}

} // namespace

void RefusedPictures::note(const QString &source, const QString &reason)
{
    const QString why = reason.isEmpty() ? PictureCheck::notAPictureText() : reason;
    const QString name = shortName(source);
    QMutexLocker lock(&m_mutex);
    ++m_count;
    if (m_named.size() < kNamed)
        m_named << (name.isEmpty() ? why : name + QStringLiteral(": ") + why);
}

int RefusedPictures::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_count;
}

QString RefusedPictures::text() const
{
    QMutexLocker lock(&m_mutex);
    if (m_count == 0)
        return QString();
    QString named = m_named.join(QStringLiteral("; "));
    if (m_count > m_named.size())
        named += QStringLiteral("; …");
    return QCoreApplication::translate("RefusedPictures", "%1 Bild(er) nicht übernommen: %2").arg(m_count).arg(named);
}

QString RefusedPictures::take()
{
    const QString told = text();
    clear();
    return told;
}

void RefusedPictures::clear()
{
    QMutexLocker lock(&m_mutex);
    m_count = 0;
    m_named.clear();
}
