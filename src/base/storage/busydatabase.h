#pragma once

#include <QString>

// A read or write refused because another program (or, on the server, another workstation)
// holds the database: no fault of the data, worth another try shortly.
namespace BusyDatabase {

// What the window's thread may wait for locks per turn of its event loop, in all.
constexpr int kWindowWaitMs = 50;

// The error is such a refusal (the cause Dbfunc::failureCause calls "Datenbank belegt").
bool is(const QString &error);
// What the window tells the seller of an action refused so, in one sentence.
QString notice(bool network);

// The last refusal of this kind the calling thread met since clearMet(): a step of many
// statements that goes on past a refused one (the start's layout step) reports it so.
void noteIfBusy(const QString &error);
QString met();
void clearMet();

} // namespace BusyDatabase
