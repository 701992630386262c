#pragma once

class QSqlDatabase;

// The busy time-out of the program's SQLite connections, waited the way SQLite's own waits:
// while a connection waits for another's lock it counts as waiting, so a writer of many rows
// can leave the lock free between two of its units until the waiting one got it.
namespace LockWaits {

// Replaces the busy time-out of an open SQLite connection; other drivers are left alone.
void installOn(const QSqlDatabase &db, int timeoutMs);
// Connections of this process that wait for a lock right now.
int waiting();

} // namespace LockWaits
