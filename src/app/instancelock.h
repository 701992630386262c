#pragma once

#include <QLockFile>
#include <QString>

// Keeps a second program instance off a data folder that one already uses,
// so two listing workers never post the same ads twice.
class InstanceLock
{
public:
    explicit InstanceLock(const QString &dataDir);

    // False while another running instance holds the folder; a lock left by a
    // crashed instance is taken over.
    bool tryLock();

    static QString fileName() { return QStringLiteral("adverdo.lock"); }

private:
    QLockFile m_lock;
};
