#include "templatedatabase.h"

#include "storage/dbfunc.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TemplateDatabase::TemplateDatabase()
    : m_dir(std::make_unique<TestDataDir>())
{
    {
        Dbfunc db{QString()};
        if (db.openOutcome().ok())
            m_file = db.getCurrentDataDir() + Dbfunc::getDatabaseName();
    }
    Dbfunc::Close();
    if (!QFile::exists(m_file))
        m_file.clear();
}

TemplateDatabase::~TemplateDatabase() = default;

bool TemplateDatabase::copyIntoDataFolder() const
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir().mkpath(dataDir) && QFile::copy(m_file, QDir(dataDir).filePath(Dbfunc::getDatabaseName()));
}
