// The ad refresh worker's loop: rounds over every marketplace with waits by time of
// day and number of ads, the automatic extension, and the news relays of the
// network edition.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "adlist/foldertotals.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

#include <exception>
#include <memory>

using namespace AdsText;

namespace {
EbayKl_Ads::WaitFunction &waitFunction()
{
    static EbayKl_Ads::WaitFunction function;
    return function;
}

EbayKl_Ads::Clock &clockFunction()
{
    static EbayKl_Ads::Clock function;
    return function;
}

QDateTime now()
{
    return EbayKl_Ads::currentTime();
}

// Unset on a single-user installation, true on the syncing workstation, false on a viewer.
bool runsRounds()
{
    const QVariant role = qApp->property("mysqlsyncworkstation");
    return !role.isValid() || role.isNull() || role.toBool();
}

bool isSyncingWorkstation()
{
    const QVariant role = qApp->property("mysqlsyncworkstation");
    return role.isValid() && !role.isNull() && role.toBool();
}

bool dataTransferRuns()
{
    const QVariant transfer = qApp->property("datatransfer");
    return transfer.isValid() && !transfer.isNull();
}

int newestNewsId(Dbfunc *db)
{
    return db->selectOne(QStringLiteral("SELECT MAX(id) FROM itemshistory")).toInt();
}
} // namespace

EbayKl_Ads::EbayKl_Ads(QObject *mainWindow)
    : QObject(nullptr)
{
    Q_UNUSED(mainWindow)
}

EbayKl_Ads::~EbayKl_Ads()
{
    delete m_db;
}

void EbayKl_Ads::setWaitFunction(WaitFunction wait)
{
    waitFunction() = std::move(wait);
}

void EbayKl_Ads::setClock(Clock function)
{
    clockFunction() = std::move(function);
}

QDateTime EbayKl_Ads::currentTime()
{
    return clockFunction() ? clockFunction()() : QDateTime::currentDateTime();
}

int EbayKl_Ads::roundWaitSeconds(const QDateTime &time, int activeCount)
{
    const int hour = time.time().hour();
    const bool night = hour >= 23 || hour <= 7;
    if (activeCount > 5000)
        return 7200;
    if (night || activeCount > 1500)
        return 3600;
    return 900;
}

QString EbayKl_Ads::fileStem(const QString &marketplaceId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    QString stem = marketplaceId;
    stem.remove(unsafe);
    // An id made only of other characters still gets a name of its own.
    return stem.isEmpty() ? Statics::HashString(marketplaceId) : stem;
}

QString EbayKl_Ads::pictureColumn(int counter)
{
    return counter == 1 ? QStringLiteral("image") : QStringLiteral("image") + QString::number(counter);
}

QList<QPair<int, QString>> EbayKl_Ads::usablePictures(const QStringList &urls)
{
    QList<QPair<int, QString>> result;
    for (int position = 0; position < urls.size() && result.size() < kMaxPictures; ++position) {
        const QString &url = urls.at(position);
        if (!url.isEmpty() && url.contains(QLatin1String("http")))
            result << qMakePair(position, url);
    }
    return result;
}

PictureStore::Stored EbayKl_Ads::storePicture(const QString &url, const QString &folder, const QString &file,
                                              const PictureStore::Fetch &fetch)
{
    return PictureStore::download(url, folder, file, PictureStore::Naming::ByFormat, &m_refusedPictures, fetch);
}

EbayKl_Ads::RefusedEntry::RefusedEntry(EbayKl_Ads &worker, Dbfunc *db, const QString &title)
    : m_worker(worker)
    , m_db(db)
    , m_title(title)
{
    m_worker.m_refusedPictures.clear();
}

EbayKl_Ads::RefusedEntry::~RefusedEntry()
{
    const QString refused = m_worker.m_refusedPictures.take();
    if (!refused.isEmpty())
        m_worker.addNews(m_db, QStringLiteral("warning"), m_title, refused, QString());
}

EbayKl_Ads::Row EbayKl_Ads::fetchPictures(Dbfunc *db, const QString &adId, const QStringList &urls,
                                          const QString &thumbnail)
{
    Row columns;
    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(adId);
    int counter = 1;
    bool firstRefused = false;
    for (const auto &picture : usablePictures(urls)) {
        const QString file = stem + QString::number(picture.first) + QStringLiteral("_.jpg");
        const PictureStore::Stored stored = storePicture(picture.second, folder, file);
        if (stored.refused) {
            firstRefused = firstRefused || counter == 1;
            continue;
        }
        // A failed download keeps its column: a later round fetches the missing file.
        columns.insert(pictureColumn(counter++), stored.ok() ? stored.file : file);
    }
    QString thumbValue = thumbnail.isNull() ? QStringLiteral("") : thumbnail;
    if (thumbnail.contains(QLatin1String("http"))) {
        // The thumbnail shows the first picture: not one that was refused.
        thumbValue = QStringLiteral("");
        if (!firstRefused) {
            const QString file = stem + QStringLiteral(".jpg");
            const PictureStore::Stored stored = storePicture(thumbnail, folder, file);
            if (!stored.refused)
                thumbValue = stored.ok() ? stored.file : file;
        }
    }
    columns.insert(QStringLiteral("image_thumb"), thumbValue);
    return columns;
}

bool EbayKl_Ads::storeNewAd(Dbfunc *db, Row row, const NewAd &ad, int total, int processed)
{
    const Row pictureColumns = fetchPictures(db, ad.adId, ad.pictures, ad.thumbnail);
    for (auto it = pictureColumns.cbegin(); it != pictureColumns.cend(); ++it)
        row.insert(it.key(), it.value());

    // The ad, its picture rows, its statistics row and its entry are one unit.
    const bool started = db->beginWork();
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0) {
        const QString error = db->lastError;
        db->endWork(started, false);
        emit getStatus(ui("Datenbankfehler bei %1").arg(error + QStringLiteral(" INSERT INTO items")), 0, 0);
        return false;
    }
    if (!ad.imagePlatform.isEmpty()) {
        for (const QString &url : ad.pictures)
            db->insertSqlClean({{"itemid", id}, {"imagehash", Statics::HashString(url)}, {"imageurl", filled(url)},
                                {"platform", ad.imagePlatform}},
                               QStringLiteral("items_images"));
    }
    db->addStat(ad.accountId, ad.adId, QStringLiteral("insert"), stampNow());
    const int newsId = addNews(db, QStringLiteral("newad"), ad.title, ui("Die Anzeige wurde neu eingelesen"),
                               QString::number(id), false);
    if (!db->endWork(started, true)) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" INSERT INTO items")), 0, 0);
        return false;
    }
    sendNews(db, newsId);
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(ad.title), total, processed);
    m_notifications << ui("Neue Anzeige eingelesen") + QStringLiteral("§§§") + ad.title;
    return true;
}

void EbayKl_Ads::openDatabase()
{
    delete m_db;
    m_db = new Dbfunc(true, QStringLiteral("EbayKl_Ads"));
}

void EbayKl_Ads::DoAdsNow(bool doit)
{
    Q_UNUSED(doit)
    m_runNow = true;
}

void EbayKl_Ads::wait(Wait kind, int seconds, bool &shutdown)
{
    if (waitFunction())
        waitFunction()(kind, seconds, shutdown, m_runNow);
    else
        ThreadHelper::WaitSeconds(seconds, shutdown, m_runNow);
}

void EbayKl_Ads::doWork()
{
    if (!m_db)
        openDatabase();
    m_lastNewsId = newestNewsId(m_db);
    if (isSyncingWorkstation())
        QTimer::singleShot(kRelayTimerMs, this, &EbayKl_Ads::doCheckNewsForNetwerkServer);

    bool shutdown = false;
    wait(Wait::First, kFirstWaitSeconds, shutdown);
    while (!shutdown) {
        qDebug() << "EbayKl_Ads pass";
        if (!runsRounds() || dataTransferRuns()) {
            doCheckNewsForNetworkClient(m_db);
            wait(Wait::AfterRelay, kRelayWaitSeconds, shutdown);
            continue;
        }
        FolderCounts counts;
        bool completed = true;
        try {
            completed = runRound(counts);
        } catch (const std::exception &error) {
            qCritical("ebaykl_ads: %s", error.what());
            emit syncStatus(false);
        } catch (...) {
            qCritical("ebaykl_ads: unknown fatal error");
            emit syncStatus(false);
        }
        if (!completed)
            break;
        const QDateTime time = now();
        if (time.time().hour() >= 23 || time.time().hour() <= 7)
            qInfo() << "night shift mode for ads";
        wait(Wait::AfterRound, roundWaitSeconds(time, counts.active), shutdown);
    }
    // The connection goes before the worker reports its end, so the main
    // database object may close every connection once the thread has ended.
    delete m_db;
    m_db = nullptr;
    qDebug() << "EbayKl_Ads ended";
    emit finished();
}

bool EbayKl_Ads::runRound(FolderCounts &counts)
{
    emit syncStatus(true);
    m_notifications.clear();
    // Only the Shpock and willhaben steps raise it: their new listings' states count down then.
    m_platformRowsRefreshed = false;
    m_db->executeSQL(QStringLiteral("UPDATE items SET canextend=0 WHERE (folder=-7 OR folder=-9) AND canextend = 1"));

    RefreshAdsWillhaben(m_db);
    RefreshAdsShpock(m_db);
    RefreshAdsMarktDe(m_db);
    RefreshAdsQuoka(m_db);
    RefreshAds(m_db);
    if (ThreadHelper::isAppDown())
        return false;

    Statics::MoveAdsToCorrectFolders(m_db, m_ebayRefreshed, m_marktDeRefreshed, m_platformRowsRefreshed,
                                     m_quokaRefreshed);
    // The re-filing stops between two units once the program ends.
    if (ThreadHelper::isAppDown())
        return false;
    counts = countFolders();
    RefreshStats(m_db);
    if (m_db->getOption(QStringLiteral("ExtendAds"), QStringLiteral("1")) == QLatin1String("1"))
        extendDueAds();

    emit syncComplete(counts.active, counts.paused, counts.ended, counts.outgoing);
    emit syncStatus(false);
    emit getStatus(QString(""), 100, 100);
    return true;
}

EbayKl_Ads::FolderCounts EbayKl_Ads::countFolders()
{
    FolderCounts counts;
    const QMap<int, int> system = FolderTotals::systemFolders(*m_db);
    counts.active = system.value(-9);
    counts.paused = system.value(-7);
    counts.ended = system.value(-8);
    counts.outgoing = system.value(-2);
    const QMap<int, int> userFolders = FolderTotals::activeUserFolders(*m_db);
    for (auto it = userFolders.cbegin(); it != userFolders.cend(); ++it)
        emit SendFolderUpdate(it.key(), it.value());
    return counts;
}

void EbayKl_Ads::extendDueAds()
{
    const DbRows candidates = m_db->select(QStringLiteral("SELECT * FROM items WHERE (folder = -9 OR folder = -7) AND "
                                                          "canextend=1 AND (ebay_active=1) AND disableextend=0"));
    for (const DbRow &ad : candidates) {
        if (ThreadHelper::isAppDown())
            return;
        if (text(ad, "ebay_active").toInt() != 1 || text(ad, "account").toInt() <= 0)
            continue;
        const DbRows accounts = m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"),
                                             {ad.value(QStringLiteral("account"))});
        if (accounts.isEmpty())
            continue;
        const DbRow &account = accounts.first();
        Api_Ebay_Kleinanzeigen client(text(account, "username"), text(account, "password"),
                                      Statics::GetTokenFromString(text(account, "token")), m_db);
        QString newEnd;
        if (!client.ExtendAd(text(ad, "itemid"), newEnd)) {
            qInfo().noquote() << "eBay Kleinanzeigen Anzeige" << text(ad, "itemid") << text(ad, "title")
                              << "konnte nicht verlängert werden" << client.GetLastErrorMessage();
            continue;
        }
        m_db->executeSQL(QStringLiteral("UPDATE items SET enddate=?, canextend=0 WHERE id=?"),
                         {newEnd, ad.value(QStringLiteral("id"))});
        addNews(m_db, QStringLiteral("extend"), text(ad, "title"),
                ui("Die Anzeige wurde auf %1 verlängert").arg(text(account, "platform")), text(ad, "id"));
    }
}

int EbayKl_Ads::addNews(Dbfunc *db, const QString &type, const QString &title, const QString &textInfo,
                        const QString &itemId, bool send)
{
    const int id = db->insertSql(
        QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,itemid) "
                       "VALUES (0,0,?,?,?,?,?,?)"),
        {stampNow(), filled(textInfo), filled(title), QString(""), type,
         filled(itemId)});
    if (send)
        sendNews(db, id);
    return id;
}

void EbayKl_Ads::tellCutShort(Dbfunc *db, const QString &account, const QString &text)
{
    qWarning().noquote() << "Ad listing of" << account << "cut short";
    emit getStatus(text, 0, 0);
    addNews(db, QStringLiteral("xfail"), account, text, QStringLiteral("0"));
    m_stepCut = text;
}

void EbayKl_Ads::tellUnread(const QString &account, const QString &cause)
{
    qWarning().noquote() << "Ad listing of" << account << "not read";
    const QString text = cause.trimmed().isEmpty()
        ? ui("Die Anzeigen von %1 konnten nicht gelesen werden.").arg(account)
        : ui("Die Anzeigen von %1 konnten nicht gelesen werden: %2").arg(account, cause.trimmed());
    emit getStatus(text, 0, 0);
    m_stepCut = text;
}

void EbayKl_Ads::endStep()
{
    emit getStatus(m_stepCut.isEmpty() ? ui("Anzeigen erfolgreich aktualisiert") : m_stepCut, 100, 100);
    m_stepCut.clear();
}

void EbayKl_Ads::sendNews(Dbfunc *db, int newsId)
{
    if (newsId <= 0)
        return;
    const QList<NewsItem> news = db->selectNews(QStringLiteral("id=") + QString::number(newsId));
    if (!news.isEmpty())
        emit sendaddNewsItem(news.first());
}

void EbayKl_Ads::doCheckNewsForNetworkClient(Dbfunc *db)
{
    const int newest = newestNewsId(db);
    if (newest <= m_lastNewsId)
        return;
    const QList<NewsItem> news =
        db->selectNews(QStringLiteral("id>") + QString::number(m_lastNewsId) + QStringLiteral(" ORDER BY id"));
    // Entries written after the newest id was read go out now as well; the next pass
    // starts after the highest one sent, so none is passed on twice.
    int passed = newest;
    for (const NewsItem &item : news) {
        emit sendaddNewsItem(item);
        passed = qMax(passed, item.id);
    }
    m_lastNewsId = passed;
}

void EbayKl_Ads::doCheckNewsForNetwerkServer()
{
    if (ThreadHelper::isAppDown())
        return;
    {
        Dbfunc db(true, QStringLiteral("doCheckNewsForNetwerkServer"));
        const DbRows queued = db.select(QStringLiteral("SELECT * FROM clienttoserver"));
        for (const DbRow &row : queued) {
            const QString newsId = row.value(QStringLiteral("newsid")).toString();
            // A queue entry that cannot be removed would be passed on again at every run.
            if (!db.executeSQL(QStringLiteral("DELETE FROM clienttoserver WHERE newsid = ?"), {Dbfunc::idValue(newsId)}))
                continue;
            const QList<NewsItem> news = db.selectNews(QStringLiteral("id=") + QString::number(newsId.toLongLong()));
            if (!news.isEmpty())
                emit sendaddNewsItem(news.first());
        }
    }
    QTimer::singleShot(kRelayTimerMs, this, &EbayKl_Ads::doCheckNewsForNetwerkServer);
}
