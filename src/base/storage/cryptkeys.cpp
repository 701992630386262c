#include "cryptkeys.h"

#include <QSettings>
#include <QString>

namespace {
unsigned long long readKey(const char *name, unsigned long long fallback)
{
    const QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QString text = settings.value(QStringLiteral("crypt/") + QLatin1String(name)).toString().trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const unsigned long long value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? text.mid(2).toULongLong(&ok, 16)
        : text.toULongLong(&ok, 10);
    return ok ? value : fallback;
}
} // namespace

unsigned long long CryptKeys::accountKey()
{
    return readKey("accountKey", 0x4A7C15E3B9D2086FULL);
}

unsigned long long CryptKeys::settingsKey()
{
    return readKey("settingsKey", 0x2F8B61D04CE7A953ULL);
}

unsigned long long CryptKeys::shopKey()
{
    return readKey("shopKey", 0x91E3C7A52B6D4F08ULL);
}
