#pragma once

#include "testdatadir.h"

#include <QString>

#include <memory>

// A program database built once per test program: building the schema is slow,
// so each test starts on a copy of it.
class TemplateDatabase
{
public:
    // Builds the database in a data folder of its own; the caller sets the application name first.
    TemplateDatabase();
    ~TemplateDatabase();

    bool isValid() const { return !m_file.isEmpty(); }
    QString file() const { return m_file; }
    // Copies it into the data folder the program settles under the current test folder.
    bool copyIntoDataFolder() const;

private:
    std::unique_ptr<TestDataDir> m_dir;
    QString m_file;
};
