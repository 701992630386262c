#include "workers/queuedaction.h"

#include "storage/dbfunc.h"

#include <QDebug>

namespace QueuedAction {

bool take(Dbfunc *db, const QVariant &adId, int queued)
{
    int taken = 0;
    return db->executeSQL(QStringLiteral("UPDATE items SET canextend = 0 WHERE id=? AND canextend = ?"), {adId, queued},
                          &taken)
        && taken == 1;
}

bool putBack(Dbfunc *db, const QVariant &adId, int queued)
{
    const bool stored =
        db->executeSQL(QStringLiteral("UPDATE items SET canextend = ? WHERE id=? AND canextend = 0"), {queued, adId});
    if (stored)
        qInfo() << "Queued action" << queued << "of ad" << adId.toString() << "put off: the program ends";
    else
        qWarning().noquote() << "Queued action" << queued << "of ad" << adId.toString()
                             << "could not be kept for the next start:" << db->lastError;
    return stored;
}

} // namespace QueuedAction
