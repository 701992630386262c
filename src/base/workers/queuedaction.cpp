#include "workers/queuedaction.h"

#include "storage/dbfunc.h"

#include <QDebug>

namespace QueuedAction {

bool putBack(Dbfunc *db, const QVariant &adId, int queued)
{
    const bool stored =
        db->executeSQL(QStringLiteral("UPDATE items SET canextend = ? WHERE id=? AND canextend = 0"), {queued, adId});
    qInfo() << "Queued action" << queued << "of ad" << adId.toString() << "put off: the program ends";
    return stored;
}

} // namespace QueuedAction
