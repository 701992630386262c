// The eBay worker's loop, one interface's pass with its reader threads, the sold-out
// listings and the removal of listings that vanished from eBay.
#include "ebay/ebay.h"

#include "adactions/marketplaceclients.h"
#include "common/counttext.h"
#include "common/pageguard.h"
#include "common/statics.h"
#include "ebay/api_ebay.h"
#include "shopimport/shopware.h"
#include "shopimport/stockaction.h"
#include "storage/writeunits.h"
#include "storage/unitunwind.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <stdexcept>

namespace {

Ebay::WaitFunction &waitFunction()
{
    static Ebay::WaitFunction function;
    return function;
}

bool isViewer()
{
    const QVariant role = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return role.isValid() && !role.isNull() && !role.toBool();
}

QString text(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString apiTime(const QDateTime &time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".000Z");
}

bool online(int folder)
{
    return folder == -9 || folder == -7;
}

QString pagesText(int page, int pages)
{
    return countText(pages, Ebay::tr("eBay: %2 von %1 Seite"), Ebay::tr("eBay: %2 von %1 Seiten")).arg(page);
}

} // namespace

Ebay::Ebay(QObject *mainWindow)
    : QObject(nullptr)
{
    Q_UNUSED(mainWindow)
}

Ebay::~Ebay() = default;

void Ebay::setWaitFunction(WaitFunction wait)
{
    waitFunction() = std::move(wait);
}

void Ebay::wait(Wait kind, int seconds, bool &shutdown)
{
    if (waitFunction()) {
        waitFunction()(kind, seconds, shutdown, m_wake);
        return;
    }
    if (kind != Wait::Readers) {
        ThreadHelper::WaitSeconds(seconds, shutdown, m_wake);
        return;
    }
    // The readers' results arrive as queued calls: wait for events until a reader is
    // done, at most that long.
    QEventLoop loop;
    m_readerLoop = &loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    m_readerLoop = nullptr;
    shutdown = ThreadHelper::isAppDown();
}

void Ebay::DoEbayNow()
{
    m_wake = true;
}

void Ebay::ExecuteAll()
{
    bool shutdown = false;
    wait(Wait::First, kFirstWaitSeconds, shutdown);
    if (shutdown) {
        qDebug() << "Ebay ended";
        return;
    }
    m_db = new Dbfunc(true, QStringLiteral("ebayDB"));
    qRegisterMetaType<AdItem>();
    qRegisterMetaType<QList<AdItem>>();
    while (true) {
        shutdown = false;
        if (isViewer()) {
            wait(Wait::Viewer, kViewerWaitSeconds, shutdown);
        } else {
            qDebug() << "Ebay pass";
            runRound();
            emit passEnded();
            if (!ThreadHelper::isAppDown())
                wait(Wait::AfterRound, kRoundWaitSeconds, shutdown);
            else
                shutdown = true;
        }
        if (shutdown)
            break;
    }
    // The connection goes before the worker reports its end, so the main database
    // object may close every connection once the thread has ended.
    delete m_db;
    m_db = nullptr;
    qDebug() << "Ebay ended";
}

QStringList Ebay::skippedCategories(const QString &fixText)
{
    QStringList skipped;
    const QStringList parts = Statics::getstr(fixText, QStringLiteral("SKIPCATS["), QStringLiteral("]"))
                                  .split(QLatin1Char(','));
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            skipped << part.trimmed();
    }
    return skipped;
}

void Ebay::runRound()
{
    const DbRead<DbRows> interfaces = m_db->select(QStringLiteral("SELECT * FROM extapis WHERE extapis_type LIKE 'eBay' "
                                                                  "AND extapis_active=1 ORDER BY extapis_name ASC"));
    if (!interfaces.ok()) {
        qWarning().noquote() << "No eBay interface is read this round: the interfaces could not be read:"
                             << interfaces.error();
        return;
    }
    const DbRows &rows = *interfaces;
    if (rows.isEmpty())
        return;
    emit CheckAndAddInterfaceFolder();
    for (const DbRow &row : rows) {
        try {
            const UnitUnwind unwind(m_db);
            runInterface(row);
        } catch (const std::invalid_argument &error) {
            qWarning().noquote() << error.what() << text(row, "extapis_name");
        }
        if (ThreadHelper::isAppDown())
            break;
    }
}

void Ebay::runInterface(const DbRow &row)
{
    const QString name = text(row, "extapis_name");
    const QString uid = text(row, "extapis_uid");
    const QString token = Shopware::shopSecret(text(row, "extapis_field1"));
    const QString fixText = text(row, "extapis_fixtext");
    // Unknown whether the interface has its folder, a second one would be made: the interface
    // waits for the next round.
    const DbRead<QString> folderId = m_db->selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {uid});
    if (!folderId.ok()) {
        qWarning().noquote() << "eBay interface" << name << "not read this round: its folder could not be read:"
                             << folderId.error();
        return;
    }
    const bool stored = !folderId->isEmpty()
        ? m_db->executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {name, Dbfunc::idValue(*folderId)})
        : m_db->insertSql(QStringLiteral("INSERT INTO folders (foldername,modul,externalid,folderparentid,platform) "
                                         "VALUES (?, -33, ?, -33, 'eBay')"),
                          {name, uid})
            > 0;
    if (!stored) {
        qWarning().noquote() << "eBay interface" << name << "not read this round: its folder could not be stored:"
                             << m_db->lastError;
        return;
    }
    emit CheckAndAddInterfaceApi(0, uid, name, QStringLiteral("eBay"));
    qInfo().noquote() << "read" << name;
    GetArticles(token, uid, text(row, "extapis_field3") != QLatin1String("false"),
                text(row, "extapis_field5") == QLatin1String("1"), text(row, "extapis_nostockaction").toInt() == -8,
                skippedCategories(fixText), fixText);
}

void Ebay::tellRefusedPictures()
{
    const QString refused = m_refusedPictures.take();
    if (!refused.isEmpty())
        sendNews(m_db, writeNews(m_db, QStringLiteral("warning"), tr("eBay Schnittstelle"), refused, QString()));
}

void Ebay::recordError(const QString &logLine, const QString &error)
{
    qWarning().noquote() << logLine << error;
    sendNews(m_db, writeNews(m_db, QStringLiteral("newaderror"), tr("eBay Schnittstelle"), error, QString()));
}

bool Ebay::GetArticles(const QString &token, const QString &uid, bool splitIntoCategoryFolders, bool onlyGermany,
                       bool endSoldOut, QStringList skipped, const QString &correctionText)
{
    m_readerError = false;
    m_readerErrorText.clear();
    m_refusedPictures.clear();
    m_listingGuard = std::make_unique<PageGuard>("eBay");
    m_claims = std::make_shared<ListingClaims>();
    m_split = splitIntoCategoryFolders;
    m_known.clear();
    m_knownInOrder.clear();
    m_seen.clear();
    // Without the stored listings the pass could tell no vanished one: it waits for the next round.
    const DbRead<DbRows> knownRows =
        m_db->select(QStringLiteral("SELECT externalid FROM items WHERE externalid LIKE ? ESCAPE '!'"),
                     {Dbfunc::likeLiteral(uid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!knownRows.ok()) {
        qWarning().noquote() << "eBay pass skipped: the stored listings could not be read:" << knownRows.error();
        return false;
    }
    for (const DbRow &row : *knownRows) {
        const QString id = text(row, "externalid");
        if (!m_known.contains(id)) {
            m_known.insert(id);
            m_knownInOrder << id;
        }
    }

    Api_Ebay client(token, true);
    connect(&client, &Api_Ebay::getStatus, this, &Ebay::getStatusFromApi);
    // While eBay cannot be reached, the failure is told once, not every round.
    const RequestWatch::NoConnectionProbe probe;
    const auto fail = [&](const QString &logLine) {
        if (probe.met() && !m_offline.begins(uid))
            qWarning().noquote() << logLine << client.getLastFail();
        else
            recordError(logLine, client.getLastFail());
        // The bar says why the pass stopped, not the page it was at.
        getStatusFromApi(client.getLastFail(), 100, 100);
        return false;
    };

    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const OptionRead lastDay = m_db->getOption(QStringLiteral("ebaydaysx"));
    if (!lastDay.ok()) {
        qWarning().noquote() << "eBay pass skipped: the option ebaydaysx could not be read:" << lastDay.error();
        return false;
    }
    const bool firstOfDay = lastDay.valueOr(QString()) != today;
    const QStringList sold = client.getSoldList(firstOfDay ? 30 : 2);
    if (!client.getLastFail().isEmpty())
        return fail(QStringLiteral("eBay GetSoldArticles"));
    m_offline.follow(probe, uid);
    // Only a sold list read whole counts as the day's first.
    if (!m_db->setOption(QStringLiteral("ebaydaysx"), today))
        qWarning().noquote() << "The day's sold list is read whole again next round:" << m_db->lastError;
    qInfo() << "sold items done without error";
    QList<AdItem> soldItems;
    for (const QString &id : sold) {
        AdItem item;
        item.id = id;
        item.quantity = 0;
        soldItems << item;
    }
    getQuantityOnly(soldItems, uid);
    if (endSoldOut)
        endSoldOutListings(uid, sold);

    const QString siteId = client.getUsersSiteId();
    const QDateTime start = QDateTime::currentDateTime();
    const QString from = apiTime(start);
    const QString to = apiTime(start.addDays(32));
    const int pages = client.getMyeBaySellingPageCount(siteId, from, to);
    qInfo() << "we read" << pages << "pages";
    if (!client.getLastFail().isEmpty())
        return fail(QStringLiteral("eBay GetArticles"));

    bool shutdown = false;
    for (int page = 1; page <= pages && !shutdown && !m_listingGuard->cutShort(); ++page) {
        startReader(page, token, uid, onlyGermany, siteId, from, to, skipped, correctionText);
        while (m_running >= kMaxReaders && !shutdown) {
            wait(Wait::Readers, kReaderPollSeconds, shutdown);
            getStatusFromApi(pagesText(page, pages), pages, page);
        }
        getStatusFromApi(pagesText(page, pages), pages, page);
    }
    while (m_running > 0 && !shutdown) {
        qInfo() << "wait for finish eBay (th:" << m_running << ")";
        wait(Wait::Readers, kReaderPollSeconds, shutdown);
    }
    // The new listings are in once the readers are done.
    tellRefusedPictures();
    if (shutdown || ThreadHelper::isAppDown())
        return true;
    // Every page of the count read: the listing ends here. An incomplete listing (cut, or fewer
    // listings read than it states) tells nothing about the listings past the cut: none is removed.
    m_listingGuard->reachedEnd();
    if (!m_listingGuard->complete()) {
        const QString told = m_listingGuard->cutShortText();
        recordError(QStringLiteral("eBay GetArticles"), told);
        getStatusFromApi(told, 100, 100);
        return false;
    }

    // Listings whose details could not be read come with the next pass; until then none is
    // removed for having vanished, and the seller hears why.
    if (m_readerError) {
        const QString told = tr("Nicht alle Anzeigen von eBay konnten gelesen werden: %1").arg(m_readerErrorText);
        recordError(QStringLiteral("eBay GetItem"), told);
        getStatusFromApi(told, 100, 100);
        return false;
    }
    if (endSoldOut) {
        removeVanished();
        return true;
    }
    getStatusFromApi(QString(), 100, 100);
    return true;
}

void Ebay::startReader(int page, const QString &token, const QString &uid, bool onlyGermany, const QString &siteId,
                       const QString &from, const QString &to, const QStringList &skipped, const QString &fixText)
{
    auto *reader = new Api_Ebay(token, false);
    reader->setReader(page, uid, m_known, onlyGermany, siteId, from, to, skipped, fixText, m_claims);
    auto *thread = new QThread;
    reader->moveToThread(thread);
    connect(thread, &QThread::started, reader, &Api_Ebay::getMyeBaySelling);
    connect(reader, &Api_Ebay::getStatus, this, &Ebay::getStatusFromApi);
    connect(reader, &Api_Ebay::sendQuantityOnly, this, &Ebay::getQuantityOnly);
    connect(reader, &Api_Ebay::sendAdItems, this, &Ebay::getAdItems);
    connect(reader, &Api_Ebay::sendAnError, this, &Ebay::sendAnError);
    connect(reader, &Api_Ebay::sendPageListed, this, &Ebay::getPageListed);
    connect(reader, &Api_Ebay::sendPageFailed, this, &Ebay::getPageFailed);
    connect(reader, &Api_Ebay::rdone, this, &Ebay::RedThCount);
    connect(reader, &Api_Ebay::finished, thread, &QThread::quit);
    connect(reader, &Api_Ebay::finished, reader, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::IdlePriority);
    ++m_running;
}

void Ebay::endSoldOutListings(const QString &uid, const QStringList &soldIds)
{
    for (const QString &listing : soldIds) {
        const QString externalId = uid + QLatin1Char('_') + listing;
        const DbRead<DbRows> ads =
            m_db->select(QStringLiteral("SELECT id,folder FROM items WHERE externalid=?"), {externalId});
        if (!ads.ok()) {
            qWarning().noquote() << "Sold eBay listing" << listing << "not ended now:" << ads.error();
            continue;
        }
        for (const DbRow &ad : *ads) {
            if (online(ad.value(QStringLiteral("folder")).toInt()))
                endAd(text(ad, "id"));
        }
        // The interface's templates of the listing go; each leaves its folder's counter.
        const DbRead<DbRows> templatesRead = m_db->select(
            QStringLiteral("SELECT id,folder FROM items WHERE externalid=? AND folder > 0"), {externalId});
        if (!templatesRead.ok()) {
            qWarning().noquote() << "The templates of sold eBay listing" << listing << "stay now:" << templatesRead.error();
            continue;
        }
        const DbRows &templates = *templatesRead;
        if (templates.isEmpty())
            continue;
        if (!m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE externalid=? AND folder > 0"), {externalId}))
            continue;
        for (const DbRow &row : templates)
            emit ChangeFolderCount(row.value(QStringLiteral("folder")).toInt(), -1, false);
    }
}

bool Ebay::endAd(const QString &id)
{
    if (!doAction(m_db, 3, id))
        return false;
    // An end not seen stored counts as not done: the ad stays linked and is tried again.
    const DbRead<QString> folder = m_db->selectOne(QStringLiteral("SELECT folder FROM items WHERE id=?"), {Dbfunc::idValue(id)});
    if (!folder.ok())
        qWarning().noquote() << "The end of ad" << id << "could not be read back:" << folder.error();
    return folder.ok() && *folder == QLatin1String("-8");
}

void Ebay::removeVanished()
{
    // Ends go first, each on its own: they wait for the marketplaces. What remains to be
    // written is collected and written in units afterwards.
    struct Removal
    {
        QVariant id;
        QString title;
        int folder = 0; // 0 or below: unlink the ad; above: delete the template
    };
    QList<Removal> removals;
    const int total = m_knownInOrder.size();
    for (int i = 0; i < total; ++i) {
        if (i % 7 == 0)
            getStatusFromApi(tr("Suche nach gelöschten Artikeln (%1/%2)").arg(i).arg(total), total, i);
        const QString externalId = m_knownInOrder.at(i);
        if (m_seen.contains(externalId))
            continue;
        const DbRead<DbRows> rows =
            m_db->select(QStringLiteral("SELECT title,id,folder FROM items WHERE externalid=?"), {externalId});
        if (!rows.ok()) {
            // Still known, it is found vanished again next round.
            qWarning().noquote() << "Vanished eBay listing" << externalId << "stays for now:" << rows.error();
            continue;
        }
        for (const DbRow &row : *rows) {
            const QString id = text(row, "id");
            const int folder = row.value(QStringLiteral("folder")).toInt();
            if (online(folder)) {
                // An ad still online stays linked until its end went through; the next round tries again.
                const bool ended = endAd(id);
                qInfo().noquote() << text(row, "title") << "from templates delete";
                if (!ended)
                    continue;
            }
            removals << Removal{Dbfunc::idValue(id), text(row, "title"), folder};
        }
    }
    for (int from = 0; from < removals.size() && !ThreadHelper::isAppDown(); from += kRemovalUnit) {
        const QList<Removal> unit = removals.mid(from, kRemovalUnit);
        QList<QPair<int, int>> shown; // history row, folder of a deleted template
        const bool started = m_db->beginWork();
        bool ok = true;
        for (const Removal &removal : unit) {
            if (removal.folder <= 0) {
                ok = m_db->executeSQL(
                    QStringLiteral("UPDATE items SET quantity = 0, externalid='', external_change='' WHERE id=?"),
                    {removal.id});
            } else {
                const int history =
                    writeNews(m_db, QStringLiteral("removeitem"), removal.title,
                              tr("ist nicht mehr bei eBay aktiv und wurde gelöscht"), removal.id.toString());
                ok = history > 0
                    && m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"), {removal.id});
                shown << qMakePair(history, removal.folder);
            }
            if (!ok)
                break;
        }
        if (!m_db->endWork(started, ok)) {
            // Still linked: the next round finds them vanished again.
            qWarning().noquote() << "eBay removals not stored:" << m_db->lastError;
            continue;
        }
        for (const auto &entry : shown) {
            sendNews(m_db, entry.first);
            emit ChangeFolderCount(entry.second, -1, false);
        }
    }
    getStatusFromApi(QString(), 100, 100);
}

void Ebay::getStatusFromApi(QString status, int totalStat, int detailStat)
{
    emit getStatus(status, totalStat, detailStat);
}

void Ebay::RedThCount()
{
    --m_running;
    if (m_readerLoop)
        m_readerLoop->quit();
}

void Ebay::getPageListed(QStringList listingIds, bool statesMore, qint64 statedEntries)
{
    if (!m_listingGuard || m_listingGuard->cutShort())
        return;
    m_listingGuard->statesTotal(statedEntries);
    // An empty page ends nothing while the listing states more: the listings past it are
    // unread. One that states no more (listings ended while the pages were read) may be empty.
    if (m_listingGuard->more(listingIds.size(), statesMore))
        m_listingGuard->bringsNew(listingIds);
}

void Ebay::getPageFailed(int page, QString reason)
{
    if (m_listingGuard)
        m_listingGuard->stopFailedAt(page, reason);
}

void Ebay::sendAnError(QString info)
{
    m_readerError = true;
    m_readerErrorText = info;
}

void Ebay::getQuantityOnly(QList<AdItem> articles, QString externalid)
{
    // The quantity each listing ends with; a listing sent twice keeps its last one.
    QHash<QString, int> wanted;
    QStringList order;
    for (const AdItem &item : articles) {
        const QString externalId = externalid + QLatin1Char('_') + item.id;
        m_seen.insert(externalId);
        if (!wanted.contains(externalId))
            order << externalId;
        wanted.insert(externalId, item.quantity);
    }
    struct Change
    {
        QVariant id;
        int quantity;
        QString listing;
    };
    QList<Change> changes;
    for (int from = 0; from < order.size(); from += kQuantityChunk) {
        const QStringList chunk = order.mid(from, kQuantityChunk);
        QVariantList values;
        for (const QString &externalId : chunk)
            values << externalId;
        QStringList marks;
        marks.reserve(chunk.size());
        for (int n = 0; n < chunk.size(); ++n)
            marks << QStringLiteral("?");
        const DbRead<DbRows> rows = m_db->select(
            QStringLiteral("SELECT id,externalid,quantity FROM items WHERE externalid IN (%1)").arg(marks.join(',')),
            values);
        if (!rows.ok()) {
            // Their quantities are set when a later round reads them.
            qWarning().noquote() << "eBay quantities of" << chunk.size() << "listings not set now:" << rows.error();
            continue;
        }
        for (const DbRow &row : *rows) {
            const QString externalId = text(row, "externalid");
            const int quantity = wanted.value(externalId);
            // Rows that already hold it keep their change stamp.
            if (row.value(QStringLiteral("quantity")).toInt() != quantity)
                changes << Change{row.value(QStringLiteral("id")), quantity, externalId.mid(externalid.size() + 1)};
        }
    }
    if (changes.isEmpty())
        return;
    // Short units: what the end of the program or a failure leaves out is found changed next round.
    const QString stamp = now();
    WriteUnits units(*m_db);
    for (const Change &change : changes) {
        if (!units.begin())
            break;
        const bool ok = m_db->executeSQL(QStringLiteral("UPDATE items SET quantity=?, external_change=? WHERE id=?"),
                                         {change.quantity, stamp, change.id});
        if (ok)
            units.afterCommit([change] { qInfo() << "Update quantity to" << change.quantity << "for" << change.listing; });
        units.end(ok);
    }
    if (!units.finish() && units.failed())
        qWarning().noquote() << "eBay quantities not stored:" << m_db->lastError;
}

void Ebay::setMarketplaceClients(std::unique_ptr<MarketplaceClients> clients)
{
    m_clients = std::move(clients);
}

bool Ebay::doAction(Dbfunc *db, int action, const QString &id)
{
    if (!m_clients)
        m_clients = std::make_unique<MarketplaceClientFactory>();
    StockActionReports reports;
    reports.news = [this, db](const QString &type, const QString &title, const QString &text,
                              const QString &platform) { addFullNews(db, type, title, text, platform); };
    reports.count = [this](int folder, int change) { emit ChangeFolderCount(folder, change, false); };
    const StockActionResult result = runStockAction(*db, *m_clients, action, id, reports);
    if (result.kind == StockActionResult::Kind::Unread) {
        // The ad keeps its postings and stays linked: the next pass asks again.
        qWarning().noquote() << "Stock action" << action << "of ad" << id << "not run, the ad could not be read:"
                             << result.error;
        addFullNews(db, QStringLiteral("xfail"), tr("Anzeige %1").arg(id),
                    tr("Die Bestandsaktion wurde nicht ausgeführt: die Anzeige konnte nicht gelesen werden (%1). Der "
                       "nächste Abgleich versucht es erneut.")
                        .arg(Dbfunc::failureCause(result.error)),
                    id);
    }
    return result.ran();
}
