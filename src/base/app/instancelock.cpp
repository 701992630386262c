#include "app/instancelock.h"

#include <QDir>
#include <QTemporaryFile>

InstanceLock::InstanceLock(const QString &dataDir)
    : m_dataDir(dataDir)
    , m_lock(QDir(dataDir).filePath(fileName()))
{
    // Never stale by age: only a lock whose owner process is gone is taken over.
    m_lock.setStaleLockTime(0);
}

bool InstanceLock::tryLock()
{
    return m_lock.tryLock(0);
}

// QLockFile keeps no reason; writing a small file of our own the same way finds it.
QString InstanceLock::writeError() const
{
    QTemporaryFile probe(QDir(m_dataDir).filePath(QStringLiteral("adverdo_probe_XXXXXX")));
    if (!probe.open())
        return probe.errorString();
    if (probe.write(QByteArrayLiteral("adverdo\n")) < 0 || !probe.flush())
        return probe.errorString();
    return QStringLiteral("unknown error");
}
