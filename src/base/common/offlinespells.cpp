#include "common/offlinespells.h"

#include <QDebug>

bool OfflineSpells::begins(const QString &key)
{
    if (m_keys.contains(key)) {
        qInfo().noquote() << "Still no connection, told already" << key;
        return false;
    }
    m_keys.insert(key);
    return true;
}

void OfflineSpells::follow(const RequestWatch::NoConnectionProbe &probe, const QString &key)
{
    if (probe.answered() && m_keys.remove(key))
        qInfo().noquote() << "Connection back" << key;
}
