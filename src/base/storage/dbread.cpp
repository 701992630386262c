#include "storage/dbread.h"

#include <QtGlobal>

namespace DbReadDetail {

void usedUnread(const char *where)
{
    // A caller took a value out of a read that did not run: a fault of the program, never a
    // value to go on with.
    qFatal("%s: a database read that could not run was used as a value", where);
}

} // namespace DbReadDetail
