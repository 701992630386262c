#include "storage/sqlitemapping.h"

#include <QtGlobal>

#include <sqlite3.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>

namespace {

// Each step clears the page tables of this much of the mapping.
constexpr size_t kStep = size_t(16) << 20;

// The end of the mapping that begins at `begin`, from the process's own list of mappings; null
// when no mapping of a file begins there.
char *mappingEnd(const char *begin)
{
    // Read, not mapped, line by line: the list changes while other threads allocate.
    FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return nullptr;
    char *end = nullptr;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long from = 0;
        unsigned long long to = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %llu", &from, &to, &inode) != 3)
            continue;
        if (from == quintptr(begin)) {
            if (inode != 0 && to > from)
                end = reinterpret_cast<char *>(quintptr(to));
            break;
        }
    }
    std::fclose(maps);
    return end;
}

} // namespace

void SqliteMapping::dropPages(sqlite3 *connection)
{
    sqlite3_file *file = nullptr;
    if (!connection || sqlite3_file_control(connection, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK
        || !file || !file->pMethods || file->pMethods->iVersion < 3)
        return;
    sqlite3_int64 limit = -1; // asks without changing it
    if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_MMAP_SIZE, &limit) != SQLITE_OK || limit <= 0)
        return;
    // A fetched page keeps SQLite from ending or moving the mapping while its pages are dropped;
    // the connection is this thread's alone.
    void *fetched = nullptr;
    if (file->pMethods->xFetch(file, 0, 1, &fetched) != SQLITE_OK || !fetched)
        return;
    char *const begin = static_cast<char *>(fetched);
    if (char *const end = mappingEnd(begin)) {
        for (char *at = begin; at < end;) {
            const size_t step = std::min(kStep, size_t(end - at));
            madvise(at, step, MADV_DONTNEED);
            at += step;
        }
    }
    file->pMethods->xUnfetch(file, 0, fetched);
}
