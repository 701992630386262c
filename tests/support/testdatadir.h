#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh data folder per test: standard locations point into a temporary
// folder, so no test ever touches the real home folder or settings.
class TestDataDir
{
public:
    TestDataDir();
    ~TestDataDir();

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    // The data folder, with a trailing "/" as the program keeps it.
    QString dataPath() const { return m_dir.path() + QStringLiteral("/data/"); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldDataHome;
    QByteArray m_oldConfigHome;
    QByteArray m_oldCacheHome;
};
