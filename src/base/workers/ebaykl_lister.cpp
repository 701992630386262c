// The listing worker's loop: scheduled ads, queued actions and the outbox of this
// workstation, one posting per round with a throttle between postings.
#include "workers/ebaykl_lister.h"
#include "workers/ebaykl_lister_text.h"

#include "adlist/foldertotals.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/unitunwind.h"
#include "storage/writeunits.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>

#include <exception>

using namespace ListerText;

namespace {
EbayKl_Lister::WaitFunction &waitFunction()
{
    static EbayKl_Lister::WaitFunction function;
    return function;
}

// Unset on a single-user installation; only a viewer workstation holds false.
bool doesScheduledWork()
{
    const QVariant role = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return !role.isValid() || role.isNull() || role.toBool();
}
} // namespace

EbayKl_Lister::EbayKl_Lister(QObject *mainWindow)
    : QObject(nullptr)
{
    Q_UNUSED(mainWindow)
}

EbayKl_Lister::~EbayKl_Lister()
{
    delete m_db;
}

void EbayKl_Lister::setWaitFunction(WaitFunction wait)
{
    waitFunction() = std::move(wait);
}

void EbayKl_Lister::openDatabase()
{
    delete m_db;
    m_db = new Dbfunc(true, QStringLiteral("EbayKl_Lister"));
}

void EbayKl_Lister::doWork()
{
    openDatabase();
    realWork();
}

void EbayKl_Lister::DoListNow(bool doit)
{
    Q_UNUSED(doit)
    m_runNow = true;
}

void EbayKl_Lister::wait(Wait kind, int seconds, bool &shutdown)
{
    if (waitFunction())
        waitFunction()(kind, seconds, shutdown, m_runNow);
    else
        ThreadHelper::WaitSeconds(seconds, shutdown, m_runNow);
}

void EbayKl_Lister::realWork()
{
    // At the end of the program a request of a posting is cancelled, not waited for.
    RequestWatch::CancelScope cancelAtEnd;
    bool shutdown = false;
    wait(Wait::First, kFirstWaitSeconds, shutdown);
    for (;;) {
        try {
            const UnitUnwind unwind(m_db);
            qDebug() << "EbayKl_Lister pass";
            const QPair<Wait, int> next = runRound();
            if (next.first == Wait::EmptyQueue) {
                if (shutdown)
                    break;
                cleanTempPictures();
                wait(Wait::EmptyQueue, kEmptyQueueSeconds, shutdown);
                continue;
            }
            // Stopped between two ads.
            if (ThreadHelper::isAppDown())
                break;
            wait(next.first, next.second, shutdown);
            if (shutdown)
                break;
        } catch (const std::exception &error) {
            qWarning("Error in Lister: %s", error.what());
            wait(Wait::AfterException, kAfterExceptionSeconds, shutdown);
        } catch (...) {
            qWarning("Error in Lister: Unkown");
            wait(Wait::AfterException, kAfterExceptionSeconds, shutdown);
        }
    }
    // A pass cut short by the stop still tells what it did.
    endPass();
    // The connection goes before the worker reports its end, so the main
    // database object may close every connection once the thread has ended.
    delete m_db;
    m_db = nullptr;
    qDebug() << "EbayKl_Lister ended";
    emit finished();
}

QPair<EbayKl_Lister::Wait, int> EbayKl_Lister::runRound()
{
    if (doesScheduledWork()) {
        moveScheduledAds();
        startQueuedActions();
    }
    storeUnansweredHolds();
    const DbRead<DbRows> read = outbox(QStringLiteral("*"), 2);
    if (!read.ok()) {
        // Nothing is posted from an outbox that could not be read: the round waits as an empty one.
        qWarning() << "Lister: the outbox could not be read, tried again next round:" << read.error();
        return {Wait::EmptyQueue, kEmptyQueueSeconds};
    }
    const DbRows &queue = read.value();
    if (queue.isEmpty()) {
        endPass();
        return {Wait::EmptyQueue, kEmptyQueueSeconds};
    }

    const DbRow &first = queue.first();
    const QString adId = first.value(QStringLiteral("id")).toString();
    const QString title = first.value(QStringLiteral("title")).toString();
    // An ad this pass already tried is back in the outbox: that pass is over.
    if (m_passAds.contains(adId))
        endPass();
    m_passAds.insert(adId);
    m_noConnection = false;
    const RequestWatch::NoConnectionProbe probe;
    // An ad another workstation took meanwhile is left to it: no counters are read for it.
    if (doList(adId, &title))
        m_recountDue = true;
    // Without a connection the other ads would fail alike: the pass ends with this ad.
    if (m_noConnection) {
        endPass();
        if (!ThreadHelper::isAppDown())
            tellNoConnection(adId, m_unreachableHost);
        return {Wait::NoConnection, kNoConnectionSeconds};
    }
    m_offline.follow(probe);
    // The pass ends with its last untried ad, so its report never waits for an empty outbox
    // (an ad released after a captcha comes back every round).
    // Unread, the pass ends here: its report is not kept back.
    const DbRead<DbRows> upNext = outbox(QStringLiteral("id"), 1);
    if (!upNext.ok() || upNext->isEmpty() || m_passAds.contains(upNext->first().value(QStringLiteral("id")).toString()))
        endPass();

    if (queue.size() == 1)
        return {Wait::Throttle, kLastInQueueSeconds};
    // An update of an ad that is already online may follow quickly; a new listing waits longer.
    const DbRow &next = queue.at(1);
    const bool online = !next.value(QStringLiteral("itemid")).toString().isEmpty()
        || !next.value(QStringLiteral("marktdeid")).toString().isEmpty()
        || !next.value(QStringLiteral("quokaid")).toString().isEmpty();
    const int from = next.value(QStringLiteral("folderold")).toInt();
    return {Wait::Throttle, online && (from == -9 || from == -7) ? kBeforeUpdateSeconds : kBeforeNewListingSeconds};
}

DbRead<DbRows> EbayKl_Lister::outbox(const QString &columns, int limit)
{
    QVariantList values{Statics::GetComputerNameFromPC()};
    QString kept;
    // The ads this run holds in memory are not sent again, whatever their row says.
    for (auto it = m_unanswered.cbegin(); it != m_unanswered.cend(); ++it) {
        kept += kept.isEmpty() ? QStringLiteral(" AND id NOT IN (?") : QStringLiteral(",?");
        values << Dbfunc::idValue(it.key());
    }
    if (!kept.isEmpty())
        kept += QLatin1Char(')');
    return m_db->select(QStringLiteral("SELECT %1 FROM items WHERE folder = -2 AND is_edit = 0 AND pcname=?%3 "
                                       "ORDER BY marker, account DESC, itemid DESC LIMIT %2")
                            .arg(columns)
                            .arg(limit)
                            .arg(kept),
                        values);
}

void EbayKl_Lister::endPass()
{
    m_passAds.clear();
    // Each posting tells the counters its own change; at the end of a pass they are read whole again.
    if (m_recountDue) {
        m_recountDue = false;
        recountFolders();
    }
    reportFailures();
}

void EbayKl_Lister::moveScheduledAds()
{
    const QString due = m_db->isMysql
        ? QStringLiteral("SELECT id FROM items WHERE folder = -3 AND STR_TO_DATE(planning, '%Y-%m-%d %H:%i:%s') < NOW()")
        : QStringLiteral("SELECT id FROM items WHERE folder = -3 AND datetime(planning) < DATETIME('now','localtime')");
    const DbRead<DbRows> read = m_db->select(due);
    if (!read.ok()) {
        qWarning() << "Lister: the scheduled ads could not be read, tried again next round:" << read.error();
        return;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty())
        return;
    QVariantList ids;
    for (const DbRow &row : rows)
        ids << row.value(QStringLiteral("id"));
    // Short units: the counters follow what was committed, the rest moves next round.
    // Only ads still scheduled move: one the seller took out meanwhile stays where it went.
    int moved = 0;
    WriteUnits units(*m_db);
    units.executeIds(QStringLiteral("UPDATE items SET folder = -2, planning = '', pcname=?, is_edit=0 WHERE folder = -3 "
                                    "AND id IN (%1)"),
                     {Statics::GetComputerNameFromPC()}, ids, &moved);
    if (!units.finish() && units.failed())
        qWarning().noquote() << "Lister: scheduled ads not moved to the outbox, tried again next round:" << m_db->lastError;
    if (moved > 0) {
        emit ChangeFolderCount(-2, moved, false);
        emit ChangeFolderCount(-3, -moved, false);
    }
}

void EbayKl_Lister::startQueuedActions()
{
    const DbRead<DbRows> rows = m_db->select(QStringLiteral("SELECT id,canextend FROM items WHERE canextend IN (55, 10, 11) "
                                                            "AND (folder = -9 OR folder = -7)"));
    if (!rows.ok()) {
        qWarning() << "Lister: the queued actions could not be read, tried again next round:" << rows.error();
        return;
    }
    for (const DbRow &row : rows.value()) {
        // Once the program ends, the rest stays queued for the next start.
        if (ThreadHelper::isAppDown())
            return;
        const int queued = row.value(QStringLiteral("canextend")).toInt();
        const int code = queued == 55 ? 3 : queued == 10 ? 1 : 2;
        doAction(m_db, code, row.value(QStringLiteral("id")).toString());
    }
}

void EbayKl_Lister::recountFolders()
{
    const QMap<int, int> counts = FolderTotals::systemFolders(*m_db);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        emit ChangeFolderCount(it.key(), it.value(), true);
}

void EbayKl_Lister::cleanTempPictures()
{
    const QString path = m_db->getImageTempPath();
    // Without its own folder the clean-up touches nothing.
    if (path.isEmpty())
        return;
    const QDir folder(path);
    const QStringList files =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &file : files.mid(0, kTempPicturesPerRound))
        QFile::remove(folder.filePath(file));
}
