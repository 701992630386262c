#include "cleanendrecord.h"

#include "app/version.h"

#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

namespace {

// Longer than another connection of ours holds a write; short beside the end's own wait.
constexpr int kOtherWriteWaitMs = 1000;

QString recordFile(const QString &databaseFile)
{
    return databaseFile + QLatin1String(".clean");
}

// Size, modification and status-change time, and the build that ended: another build may bring
// a layout of its own, which its start makes before anything reads the file. The status-change
// time can't be set back, so a file written or copied over with its old modification time put
// back still differs.
QByteArray stampOf(const QString &databaseFile)
{
    const QFileInfo info(databaseFile);
    if (!info.exists())
        return QByteArray();
    return QByteArray::number(info.size()) + ' ' + QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + ' '
        + QByteArray::number(info.metadataChangeTime().toMSecsSinceEpoch()) + ' ' + QByteArray(Version::BetaBuild);
}

// A journal beside the file belongs to a write that did not end; opening the file replays it.
bool journalBeside(const QString &databaseFile)
{
    return QFile::exists(databaseFile + QLatin1String("-journal"))
        || QFile::exists(databaseFile + QLatin1String("-wal"));
}

} // namespace

bool CleanEndRecord::take(const QString &databaseFile)
{
    QFile record(recordFile(databaseFile));
    if (!record.exists())
        return false;
    QByteArray recorded;
    if (record.open(QIODevice::ReadOnly)) {
        recorded = record.read(256).trimmed();
        record.close();
    }
    if (!record.remove()) {
        qWarning() << "Cannot remove the clean-end record" << record.fileName() << ":" << record.errorString();
        return false;
    }
    return !recorded.isEmpty() && !journalBeside(databaseFile) && recorded == stampOf(databaseFile);
}

void CleanEndRecord::write(const QString &databaseFile)
{
    // Another process's write in progress leaves its journal a moment: the stamp is taken once
    // that write ended. A journal that stays belongs to a write that never ended.
    QDeadlineTimer waitForOthers(kOtherWriteWaitMs);
    while (journalBeside(databaseFile) && !waitForOthers.hasExpired())
        QThread::msleep(5);
    if (journalBeside(databaseFile)) {
        qInfo() << "No clean-end record: a journal stays beside" << databaseFile;
        return;
    }
    const QByteArray stamp = stampOf(databaseFile);
    if (stamp.isEmpty())
        return;
    QSaveFile record(recordFile(databaseFile));
    if (!record.open(QIODevice::WriteOnly) || record.write(stamp + '\n') != stamp.size() + 1 || !record.commit())
        qWarning() << "Cannot write the clean-end record" << record.fileName() << ":" << record.errorString();
}
