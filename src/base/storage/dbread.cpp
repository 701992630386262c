#include "storage/dbread.h"

#include <QtGlobal>

namespace DbReadDetail {

void usedUnread(const char *where)
{
    // A caller took a value out of a read that did not run: a fault of the program, never a
    // value to go on with.
    qFatal("%s: a database read that could not run was used as a value", where);
}

QString causeOf(QString error)
{
    // A failure always says it failed: the log and the seller's message name no empty cause.
    return error.trimmed().isEmpty() ? QStringLiteral("unknown database error") : error;
}

} // namespace DbReadDetail
