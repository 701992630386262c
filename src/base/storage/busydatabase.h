#pragma once

#include <QString>

// A read or write refused because another program (or, on the server, another workstation)
// holds the database: no fault of the data, worth another try shortly.
namespace BusyDatabase {

// What the window's thread may wait for locks per turn of its event loop, in all.
constexpr int kWindowWaitMs = 50;

// The error is such a refusal (the cause Dbfunc::failureCause calls "Datenbank belegt").
bool is(const QString &error);
// Units of work of this process that hold the write lock, by their database object: a lock
// refused while another of them (a worker's) holds one is the program's own doing.
void unitHeld(const void *holder, bool held);
bool unitHeldBesides(const void *holder);
// The same refusal, met while a unit of work of the program itself (a worker's) held the lock.
QString markedAsOwnWork(const QString &error);
bool byOwnWork(const QString &error);
// What the window tells the seller of an action refused with `error`, in one sentence: the
// program's own background work, or else another program (another workstation on the server).
QString notice(const QString &error, bool network);

// The last refusal of this kind the calling thread met since clearMet(): a step of many
// statements that goes on past a refused one (the start's layout step) reports it so.
void noteIfBusy(const QString &error);
QString met();
void clearMet();

} // namespace BusyDatabase
