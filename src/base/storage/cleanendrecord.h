#pragma once

#include <QString>

// A small file beside the local database file ("<database>.clean") telling how the last clean
// end of the program left it. While the file stays exactly so, a start may skip the full damage
// check, which reads every page. The record lives only from a clean end to the next start.
namespace CleanEndRecord {

// Reads and removes the record; called before anything opens the file for writing, so a run
// that does not end cleanly leaves none behind. True when the file is as the record says and no
// journal waits beside it.
bool take(const QString &databaseFile);

// Records the file as it is now; called once every connection to it has closed at a clean end.
// Nothing is recorded while a journal is left beside it.
void write(const QString &databaseFile);

} // namespace CleanEndRecord
