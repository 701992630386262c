#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second program instance off a data folder that one already uses,
// so two listing workers never post the same ads twice.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &dataDir);

    // False while another running instance holds the folder, or when the lock
    // can't be written there at all; a lock left by a crashed instance is taken over.
    bool tryLock();
    // After a refused tryLock: true when a running instance holds the folder,
    // false when the folder can't take the lock file (full, read-only, missing).
    bool heldElsewhere() const { return m_lock.error() == QLockFile::LockFailedError; }
    // Why the folder can't be written, in the system's words.
    QString writeError() const;
    QString dataDir() const { return m_dataDir; }

    static QString fileName() { return QStringLiteral("adverdo.lock"); }

private:
    QString m_dataDir;
    QLockFile m_lock;
};
