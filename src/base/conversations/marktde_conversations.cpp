// The loop of the conversation worker and its round; the refreshers live in the
// marktde_conversations_*.cpp files beside this one.
#include "conversations/marktde_conversations.h"

#include "storage/dbfunc.h"
#include "storage/writeunits.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <exception>
#include <memory>

namespace {
constexpr int kFirstWait = 20;
constexpr int kPausedWait = 30;
constexpr int kDayWait = 60;
constexpr int kNightWait = 300;

const char *const kIdColumns[] = {"itemid", "marktdeid", "kalaydoid", "quokaid"};

// The number of stored conversations about any of the ids.
int conversationCount(Dbfunc *db, const QStringList &ids)
{
    if (ids.isEmpty())
        return 0;
    QStringList marks;
    QVariantList values;
    for (const QString &id : ids) {
        marks << QStringLiteral("?");
        values << id;
    }
    return db
        ->selectOne(QStringLiteral("SELECT count(id) AS M FROM conversationsx WHERE adid IN (") + marks.join(QLatin1Char(','))
                        + QLatin1Char(')'),
                    values)
        .toInt();
}

void addOwnIds(const QMap<QString, QVariant> &ad, QStringList &ids)
{
    for (const char *column : kIdColumns) {
        const QString id = ad.value(QLatin1String(column)).toString();
        if (!id.isEmpty())
            ids << id;
    }
}
} // namespace

MarktDe_Conversations::MarktDe_Conversations(QObject *mainWindow)
    : QObject(nullptr)
    , m_wait(&ThreadHelper::WaitSeconds)
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    Q_UNUSED(mainWindow)
}

MarktDe_Conversations::~MarktDe_Conversations() = default;

void MarktDe_Conversations::doWork()
{
    CallRefreshConv();
}

void MarktDe_Conversations::DoMessagesNow(bool doit)
{
    Q_UNUSED(doit)
    m_wake = true;
}

int MarktDe_Conversations::waitSecondsAt(const QDateTime &now)
{
    const int hour = now.time().hour();
    return (hour >= 23 || hour <= 7) ? kNightWait : kDayWait;
}

bool MarktDe_Conversations::maySync()
{
    const QVariant sync = QCoreApplication::instance()->property("mysqlsyncworkstation");
    if (sync.isValid() && sync.canConvert<bool>() && !sync.toBool())
        return false;
    return !QCoreApplication::instance()->property("datatransfer").toBool();
}

bool MarktDe_Conversations::appDown() const
{
    return ThreadHelper::isAppDown();
}

void MarktDe_Conversations::CallRefreshConv()
{
    bool stop = false;
    if (!QCoreApplication::instance()->property("mysqlsyncworkstation").isValid()) {
        m_wait(kFirstWait, stop, m_wake);
        if (stop) {
            // Without the end signal neither the worker nor its thread would be released.
            qDebug() << "MarktDe_Conversations ended";
            emit finished();
            return;
        }
    }
    for (;;) {
        // The connection lives for one round, so a changed database setting takes effect.
        auto db = std::make_unique<Dbfunc>(true, QStringLiteral("ConversationsTh"));
        if (!maySync()) {
            m_wait(kPausedWait, stop, m_wake);
        } else {
            qDebug() << "MarktDe_Conversations pass";
            try {
                runRound(db.get());
            } catch (const std::exception &error) {
                qCritical("RefreshConverations: %s", error.what());
            } catch (...) {
                qCritical("RefreshConverations: unknown fatal error");
            }
            m_wait(waitSecondsAt(now()), stop, m_wake);
        }
        db.reset();
        if (stop) {
            qDebug() << "MarktDe_Conversations ended";
            emit finished();
            return;
        }
    }
}

void MarktDe_Conversations::runRound(Dbfunc *db)
{
    QString filter = db->getOption(QStringLiteral("spamfilter"), QString());
    filter.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_spamFilterLines = filter.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    m_refusedPictures.clear();
    RefreshConverationsEbay(db);
    RefreshConversationsWillhabenAt(db);
    RefreshConverations(db);
    RefreshConverationsQuoka(db);
    RefreshShpockStream(db);
    tellRefusedPictures(db);

    // The message counts of the ads whose conversations changed, in short units.
    WriteUnits units(*db);
    for (const QString &number : qAsConst(m_touchedAdNumbers)) {
        if (!units.begin())
            break;
        const DbRows ads = db->select(QStringLiteral("SELECT id,itemid,marktdeid,kalaydoid,quokaid FROM items WHERE "
                                                     "(itemid = ? OR marktdeid=? OR kalaydoid=? OR quokaid=?) AND "
                                                     "(folder=-9 OR folder=-7)"),
                                      {number, number, number, number});
        for (const DbRow &ad : ads) {
            QStringList ids;
            addOwnIds(ad, ids);
            const DbRows platforms = db->select(QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE "
                                                               "ip_parentid=? AND ip_itemid IS NOT NULL AND ip_itemid <> ''"),
                                                {ad.value(QStringLiteral("id"))});
            for (const DbRow &platform : platforms)
                ids << platform.value(QStringLiteral("ip_itemid")).toString();
            db->executeSQL(QStringLiteral("UPDATE items SET messagecount=? WHERE id=?"),
                           {conversationCount(db, ids), ad.value(QStringLiteral("id"))});
        }
        const DbRows platformRows = db->select(
            QStringLiteral("SELECT ip_parentid, ip_itemid FROM ip_items_platforms WHERE (ip_itemid = ?)"), {number});
        for (const DbRow &platform : platformRows) {
            QStringList ids{platform.value(QStringLiteral("ip_itemid")).toString()};
            const DbRows parents = db->select(QStringLiteral("SELECT itemid,marktdeid,kalaydoid,quokaid FROM items WHERE id=?"),
                                              {platform.value(QStringLiteral("ip_parentid"))});
            if (!parents.isEmpty())
                addOwnIds(parents.first(), ids);
            db->executeSQL(QStringLiteral("UPDATE items SET messagecount=? WHERE id=?"),
                           {conversationCount(db, ids), platform.value(QStringLiteral("ip_parentid"))});
        }
        units.end();
    }
    units.finish();

    if (!m_notificationLines.isEmpty()) {
        QString sound;
        const QString soundFile = db->getOption(QStringLiteral("MessageSound"), QString());
        if (!soundFile.isEmpty() && QFile::exists(db->getCurrentDataDir() + soundFile))
            sound = QStringLiteral("§§§") + db->getCurrentDataDir() + soundFile;
        if (m_notificationLines.size() == 1)
            emit sendNotification(m_notificationLines.first() + sound);
        else
            emit sendNotification(tr("Neues Interessenten") + QStringLiteral("§§§")
                                  + tr("Mehrere Interessenten haben Dir zu Anzeigen geschrieben!") + sound);
    }

    emit ChangeFolderCount(-4,
                           db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE unread=1 AND folder=0 AND "
                                                          "account IN (SELECT id FROM accounts)")),
                           true);
    m_notificationLines.clear();
    m_touchedAdNumbers.clear();
}
