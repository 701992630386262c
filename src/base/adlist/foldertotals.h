#pragma once

#include <QMap>

class Dbfunc;

// Counters that a worker reads whole for the folder tree. Each folder that became empty is in
// the result with 0, so that the tree sets its counter to 0 instead of keeping the old one.
// A failed read gives an empty result: then nothing is told.
namespace FolderTotals {

// "Aktiv" (-9, only its ads outside every user folder), "Beendet" (-8), "Reserviert" (-7) and
// the outbox (-2).
QMap<int, int> systemFolders(Dbfunc &db);

// Every user folder of "Aktiv" with the running ads filed into it.
QMap<int, int> activeUserFolders(Dbfunc &db);

} // namespace FolderTotals
