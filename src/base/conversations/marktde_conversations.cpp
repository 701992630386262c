// The loop of the conversation worker and its round; the refreshers live in the
// marktde_conversations_*.cpp files beside this one.
#include "conversations/marktde_conversations.h"

#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/unitunwind.h"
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
DbRead<int> conversationCount(Dbfunc *db, const QStringList &ids)
{
    if (ids.isEmpty())
        return DbRead<int>::read(0);
    QStringList marks;
    QVariantList values;
    for (const QString &id : ids) {
        marks << QStringLiteral("?");
        values << id;
    }
    const DbRead<QString> count =
        db->selectOne(QStringLiteral("SELECT count(id) AS M FROM conversationsx WHERE adid IN (")
                          + marks.join(QLatin1Char(',')) + QLatin1Char(')'),
                      values);
    return count.ok() ? DbRead<int>::read(count->toInt()) : count.failedAs<int>();
}

// Stores the message count of an ad; a count that could not be read is never stored as 0.
bool storeMessageCount(Dbfunc *db, const QStringList &ids, const QVariant &adId)
{
    const DbRead<int> count = conversationCount(db, ids);
    return count.ok() && db->executeSQL(QStringLiteral("UPDATE items SET messagecount=? WHERE id=?"), {*count, adId});
}

// Rows a select read, false when it could not run.
bool readRows(Dbfunc *db, const QString &sql, const QVariantList &values, DbRows &rows)
{
    DbRead<DbRows> read = db->select(sql, values);
    if (!read.ok())
        return false;
    rows = read.take();
    return true;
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
                const UnitUnwind unwind(db.get());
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
    const OptionRead spamFilter = db->getOption(QStringLiteral("spamfilter"));
    if (!spamFilter.ok()) {
        // Unfiltered, a blocked sender's messages would reach the inbox and be announced.
        qWarning().noquote() << "No conversations are read this round: the option spamfilter could not be read:"
                             << spamFilter.error();
        return;
    }
    QString filter = spamFilter.valueOr(QString());
    filter.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    m_spamFilterLines = filter.split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    m_refusedPictures.clear();
    // A marketplace whose pass fails costs only itself: the round goes on with the next one.
    const auto pass = [this, db](const QString &name, void (MarktDe_Conversations::*refresh)(Dbfunc *)) {
        const QString key = QStringLiteral("pass:") + name;
        const auto run = [this, db, refresh, &key] {
            if (m_conversationHook)
                m_conversationHook(key);
            (this->*refresh)(db);
            return true;
        };
        QString cause;
        if (guarded(db, run, &cause)) {
            m_toldFailures.remove(key);
            return;
        }
        qWarning().noquote() << "RefreshConverations:" << name << cause;
        tellOnce(db, key, tr("Nachrichten"),
                 tr("Die Nachrichten von %1 konnten nicht vollständig abgerufen werden: %2").arg(name, cause));
    };
    pass(PlatformId::ebayKleinanzeigen(), &MarktDe_Conversations::RefreshConverationsEbay);
    pass(PlatformId::willhaben(), &MarktDe_Conversations::RefreshConversationsWillhabenAt);
    pass(PlatformId::marktDe(), &MarktDe_Conversations::RefreshConverations);
    pass(PlatformId::quoka(), &MarktDe_Conversations::RefreshConverationsQuoka);
    pass(PlatformId::shpock(), &MarktDe_Conversations::RefreshShpockStream);
    tellRefusedPictures(db);

    // The message counts of the ads whose conversations changed, in short units. The numbers of
    // a unit that did not stand stay for the next round, minutes later, which counts them anew.
    QStringList owed;
    QStringList inUnit; // the numbers of the open unit
    WriteUnits units(*db);
    for (const QString &number : qAsConst(m_touchedAdNumbers)) {
        if (!units.begin()) {
            owed << number;
            continue;
        }
        inUnit << number;
        const bool stored = storeMessageCounts(db, number);
        if (stored)
            units.afterCommit([&inUnit] { inUnit.clear(); });
        if (!units.end(stored)) {
            owed << inUnit;
            inUnit.clear();
        }
    }
    if (!units.finish())
        owed << inUnit;
    owed.removeDuplicates();
    if (!owed.isEmpty() && units.failed()) {
        qWarning().noquote() << "Message counts of" << owed.size() << "ads not stored:" << db->lastError;
        emit getStatus(tr("Die Anzahl der Nachrichten zu den Anzeigen konnte nicht gespeichert werden (%1), sie "
                          "folgt beim nächsten Abruf")
                           .arg(Dbfunc::failureCause(db->lastError)),
                       0, 0);
    }

    if (!m_notificationLines.isEmpty()) {
        QString sound;
        const OptionRead soundFile = db->getOption(QStringLiteral("MessageSound"));
        if (!soundFile.ok())
            qWarning().noquote() << "The notification goes without its sound: the option MessageSound could not be read:"
                                 << soundFile.error();
        else if (soundFile.stored() && QFile::exists(db->getCurrentDataDir() + soundFile.valueOr(QString())))
            sound = QStringLiteral("§§§") + db->getCurrentDataDir() + soundFile.valueOr(QString());
        if (m_notificationLines.size() == 1)
            emit sendNotification(m_notificationLines.first() + sound);
        else
            emit sendNotification(tr("Neue Interessenten") + QStringLiteral("§§§")
                                  + tr("Mehrere Interessenten haben Dir zu Anzeigen geschrieben!") + sound);
    }

    // An unread count is never shown as 0: the counter keeps its number until the next round.
    const DbRead<int> unread = db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE unread=1 AND folder=0 AND "
                                                              "account IN (SELECT id FROM accounts)"));
    if (unread.ok())
        emit ChangeFolderCount(-4, *unread, true);
    else
        qWarning().noquote() << "The inbox counter keeps its number: the unread conversations could not be counted:"
                             << unread.error();
    m_notificationLines.clear();
    m_touchedAdNumbers = owed;
}

bool MarktDe_Conversations::storeMessageCounts(Dbfunc *db, const QString &number)
{
    DbRows ads;
    if (!readRows(db, QStringLiteral("SELECT id,itemid,marktdeid,kalaydoid,quokaid FROM items WHERE "
                                     "(itemid = ? OR marktdeid=? OR kalaydoid=? OR quokaid=?) AND (folder=-9 OR folder=-7)"),
                  {number, number, number, number}, ads))
        return false;
    for (const DbRow &ad : qAsConst(ads)) {
        QStringList ids;
        addOwnIds(ad, ids);
        DbRows platforms;
        if (!readRows(db, QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE ip_parentid=? AND ip_itemid IS "
                                         "NOT NULL AND ip_itemid <> ''"),
                      {ad.value(QStringLiteral("id"))}, platforms))
            return false;
        for (const DbRow &platform : qAsConst(platforms))
            ids << platform.value(QStringLiteral("ip_itemid")).toString();
        if (!storeMessageCount(db, ids, ad.value(QStringLiteral("id"))))
            return false;
    }
    DbRows platformRows;
    if (!readRows(db, QStringLiteral("SELECT ip_parentid, ip_itemid FROM ip_items_platforms WHERE (ip_itemid = ?)"),
                  {number}, platformRows))
        return false;
    for (const DbRow &platform : qAsConst(platformRows)) {
        QStringList ids{platform.value(QStringLiteral("ip_itemid")).toString()};
        DbRows parents;
        if (!readRows(db, QStringLiteral("SELECT itemid,marktdeid,kalaydoid,quokaid FROM items WHERE id=?"),
                      {platform.value(QStringLiteral("ip_parentid"))}, parents))
            return false;
        if (!parents.isEmpty())
            addOwnIds(parents.first(), ids);
        if (!storeMessageCount(db, ids, platform.value(QStringLiteral("ip_parentid"))))
            return false;
    }
    return true;
}
