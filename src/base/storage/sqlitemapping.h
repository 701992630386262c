#pragma once

struct sqlite3;

// A connection's mapping of its database file (PRAGMA mmap_size). Ending a large mapping whose
// pages were all read clears its page tables in one go, and meanwhile every other thread's
// allocation that changes the process's memory map waits: at a million ads, the window's thread
// for a tenth of a second.
namespace SqliteMapping {

// Drops the mapped pages in small steps, each holding the memory map only briefly, so that the
// mapping's end costs next to nothing. The mapping is shared and read-only: the file is untouched,
// and a later read maps the pages again. Nothing happens where the connection maps nothing.
void dropPages(sqlite3 *connection);

} // namespace SqliteMapping
