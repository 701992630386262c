#include "storage/idchunks.h"

#include <QStringList>

namespace IdChunks {

QString placeholders(int count)
{
    QString marks;
    marks.reserve(2 * count);
    for (int i = 0; i < count; ++i)
        marks += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return marks;
}

bool execute(Dbfunc &db, const QString &sql, const QVariantList &leading, const QVariantList &ids,
             const std::function<void(int done)> &progress)
{
    for (int at = 0; at < ids.size(); at += kIdsPerStatement) {
        if (progress)
            progress(at);
        const QVariantList chunk = ids.mid(at, kIdsPerStatement);
        if (!db.executeSQL(sql.arg(placeholders(chunk.size())), leading + chunk))
            return false;
    }
    return true;
}

DbRows select(Dbfunc &db, const QString &sql, const QVariantList &ids, bool *ok)
{
    DbRows rows;
    *ok = true;
    for (int at = 0; at < ids.size() && *ok; at += kIdsPerStatement) {
        const QVariantList chunk = ids.mid(at, kIdsPerStatement);
        const DbRead<DbRows> read = db.select(sql.arg(placeholders(chunk.size())), chunk);
        *ok = read.ok();
        if (read.ok())
            rows += *read;
    }
    return rows;
}

} // namespace IdChunks
