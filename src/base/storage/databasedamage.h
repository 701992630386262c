#pragma once

#include <QObject>
#include <QString>

#include <atomic>

class QSqlDatabase;
class QSqlDriver;
class QSqlError;

// Damage of the local database file met while the program runs. The first answer of SQLite
// that the file is damaged, on any connection of any thread, stops every later write of the
// process: nothing more goes into the file before it is restored or sent to the support.
// The window hears of it once, through found().
class DatabaseDamage : public QObject
{
    Q_OBJECT
public:
    static DatabaseDamage *instance();

    static bool writesStopped();
    // Stops writing; the first call of a database's life emits found().
    static void report(const QString &detail);
    // True when the error is SQLite's answer for a damaged file (which is then reported), or
    // a write refused because writing stopped.
    static bool meets(const QSqlError &error, const QSqlDriver *driver);
    // Once writing stopped, an SQLite connection refuses every write from here on.
    static void guard(QSqlDatabase &db);
    // A database file opened and checked afresh: the main object's start, a restored folder.
    static void reset();

    // The check that guards the first write of a start, with or without the window: every page,
    // and every index against its table. An index page can be well-formed while its entries are
    // wrong, and writes through it spread the damage. Stops at the first problem.
    static constexpr const char *checkStatement = "PRAGMA integrity_check(1)";

    // That check on a read-only connection of its own. A file it could not open or read (busy,
    // refused) is not known to be sound: the answer says so, with SQLite's reason.
    struct FileCheck
    {
        enum Outcome { Sound, Damaged, NotRun };
        Outcome outcome = NotRun;
        // The problem found, or why the check did not run (empty when it was cancelled).
        QString text;
    };
    static FileCheck checkFile(const QString &databaseFile, const std::atomic_bool &cancel);

signals:
    void found(const QString &detail);

private:
    DatabaseDamage() = default;
};
