#include "testdatadir.h"
#include "windowbudget.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {
void setEnv(const char *name, const QString &value) { qputenv(name, value.toLocal8Bit()); }
void restoreEnv(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}
} // namespace

TestDataDir::TestDataDir()
    : m_oldHome(qgetenv("HOME"))
    , m_oldDataHome(qgetenv("XDG_DATA_HOME"))
    , m_oldConfigHome(qgetenv("XDG_CONFIG_HOME"))
    , m_oldCacheHome(qgetenv("XDG_CACHE_HOME"))
{
    QStandardPaths::setTestModeEnabled(true);
    WindowBudget::relax();
    const QString root = m_dir.path();
    for (const char *sub : {"home", "data", "config", "cache"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    setEnv("HOME", root + QStringLiteral("/home"));
    setEnv("XDG_DATA_HOME", root + QStringLiteral("/home/.local/share"));
    setEnv("XDG_CONFIG_HOME", root + QStringLiteral("/config"));
    setEnv("XDG_CACHE_HOME", root + QStringLiteral("/cache"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
}

TestDataDir::~TestDataDir()
{
    restoreEnv("HOME", m_oldHome);
    restoreEnv("XDG_DATA_HOME", m_oldDataHome);
    restoreEnv("XDG_CONFIG_HOME", m_oldConfigHome);
    restoreEnv("XDG_CACHE_HOME", m_oldCacheHome);
}
