#include "app/instancelock.h"

#include <QDir>

InstanceLock::InstanceLock(const QString &dataDir)
    : m_lock(QDir(dataDir).filePath(fileName()))
{
    // Never stale by age: only a lock whose owner process is gone is taken over.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::tryLock()
{
    return m_lock.tryLock(0);
}
