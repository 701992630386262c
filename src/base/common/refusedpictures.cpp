#include "common/refusedpictures.h"

#include "common/counttext.h"
#include "common/picturecheck.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QHash>
#include <QUrl>

namespace {

// How many refused addresses are remembered before the memory starts afresh.
constexpr int kRemembered = 10000;

struct Remembered
{
    QMutex mutex;
    QHash<QString, QString> addresses; // the reason of each
};

Remembered &remembered()
{
    static Remembered memory;
    return memory;
}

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
    return textLocked();
}

QString RefusedPictures::textLocked() const
{
    if (m_count == 0)
        return QString();
    QString named = m_named.join(QStringLiteral("; "));
    if (m_count > m_named.size())
        named += QStringLiteral("; …");
    return countText(m_count, QCoreApplication::translate("RefusedPictures", "%1 Bild nicht übernommen: %2"),
                     QCoreApplication::translate("RefusedPictures", "%1 Bilder nicht übernommen: %2"))
        .arg(named);
}

QString RefusedPictures::take()
{
    // One lock for both: a refusal noted in between would be cleared untold.
    QMutexLocker lock(&m_mutex);
    const QString told = textLocked();
    clearLocked();
    return told;
}

void RefusedPictures::clear()
{
    QMutexLocker lock(&m_mutex);
    clearLocked();
}

void RefusedPictures::clearLocked()
{
    m_count = 0;
    m_named.clear();
}

bool RefusedPictures::isRemembered(const QString &address)
{
    Remembered &memory = remembered();
    QMutexLocker lock(&memory.mutex);
    return memory.addresses.contains(address);
}

QString RefusedPictures::rememberedReason(const QString &address)
{
    Remembered &memory = remembered();
    QMutexLocker lock(&memory.mutex);
    const auto known = memory.addresses.constFind(address);
    return known == memory.addresses.constEnd() ? QString() : *known;
}

void RefusedPictures::remember(const QString &address, const QString &reason)
{
    if (address.isEmpty())
        return;
    Remembered &memory = remembered();
    QMutexLocker lock(&memory.mutex);
    if (memory.addresses.size() >= kRemembered)
        memory.addresses.clear();
    // Never null: a null reason stands for an address not remembered.
    memory.addresses.insert(address, reason.isEmpty() ? PictureCheck::notAPictureText() : reason);
}

void RefusedPictures::forgetRemembered()
{
    Remembered &memory = remembered();
    QMutexLocker lock(&memory.mutex);
    memory.addresses.clear();
}
