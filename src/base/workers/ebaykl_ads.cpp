// The ad refresh worker's loop: rounds over every marketplace with waits by time of
// day and number of ads, the automatic extension, and the news relays of the
// network edition.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "adactions/addeleter.h"
#include "adlist/foldertotals.h"
#include "common/counttext.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/unitunwind.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHash>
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
    const QVariant role = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return !role.isValid() || role.isNull() || role.toBool();
}

bool isSyncingWorkstation()
{
    const QVariant role = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return role.isValid() && !role.isNull() && role.toBool();
}

bool dataTransferRuns()
{
    const QVariant transfer = QCoreApplication::instance()->property("datatransfer");
    return transfer.isValid() && !transfer.isNull();
}

DbRead<QString> newestNewsId(Dbfunc *db)
{
    return db->selectOne(QStringLiteral("SELECT MAX(id) FROM itemshistory"));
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
                                              const PictureStore::SizedFetch &fetch)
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

EbayKl_Ads::Row EbayKl_Ads::fetchPictures(Dbfunc *db, const NewAd &ad, QStringList &fetched)
{
    Row columns;
    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(ad.adId);
    int counter = 1;
    bool firstRefused = false;
    int firstKept = -1;
    QHash<QString, QString> stored; // address -> file, for a thumbnail at the same address
    for (const auto &picture : usablePictures(ad.pictures)) {
        const QString file = stem + QString::number(picture.first) + QStringLiteral("_.jpg");
        const PictureStore::Stored result = storePicture(picture.second, folder, file);
        if (result.refused) {
            firstRefused = firstRefused || counter == 1;
            continue;
        }
        if (firstKept < 0)
            firstKept = picture.first;
        if (result.ok()) {
            fetched << folder + result.file;
            stored.insert(picture.second, result.file);
        }
        // A failed download keeps its column: a later round fetches the missing file.
        columns.insert(pictureColumn(counter++), result.ok() ? result.file : file);
    }
    // The thumbnail shows the first picture kept.
    QString thumbnail = ad.thumbnail;
    if (firstRefused)
        thumbnail = firstKept < 0 ? QString() : ad.thumbnails.value(firstKept);
    QString thumbValue = thumbnail.isNull() ? QStringLiteral("") : thumbnail;
    if (thumbnail.contains(QLatin1String("http"))) {
        const QString file = stem + QStringLiteral(".jpg");
        const QString same = stored.value(thumbnail);
        if (!same.isEmpty()) {
            // The same address as a picture just stored: its file serves, not a second download.
            thumbValue = stem + same.mid(same.lastIndexOf(QLatin1Char('.')));
            QFile::remove(folder + thumbValue);
            if (QFile::copy(folder + same, folder + thumbValue))
                fetched << folder + thumbValue;
        } else {
            const PictureStore::Stored result = storePicture(thumbnail, folder, file);
            thumbValue = result.refused ? QStringLiteral("") : result.ok() ? result.file : file;
            if (result.ok())
                fetched << folder + result.file;
        }
    }
    columns.insert(QStringLiteral("image_thumb"), thumbValue);
    return columns;
}

bool EbayKl_Ads::missingPictures(Dbfunc *db, const Row &copy)
{
    QString folder;
    for (int counter = 1; counter <= kMaxPictures; ++counter) {
        const QString file = copy.value(pictureColumn(counter)).toString();
        if (file.isEmpty())
            continue;
        if (folder.isEmpty())
            folder = db->getCurrentAdImageDir();
        if (!QFile::exists(folder + file))
            return true;
    }
    return false;
}

void EbayKl_Ads::fetchMissingPictures(Dbfunc *db, const Row &copy, const QStringList &urls,
                                      const std::function<QString(int)> &fileOf, const PictureStore::SizedFetch &fetch)
{
    if (urls.isEmpty() || !missingPictures(db, copy))
        return;
    const QString folder = db->getCurrentAdImageDir();
    QStringList files;
    for (int counter = 1; counter <= kMaxPictures; ++counter)
        files << copy.value(pictureColumn(counter)).toString();
    QStringList kept = files;
    QStringList fetched;
    for (int index = 0; index < files.size(); ++index) {
        const QString &file = files.at(index);
        if (file.isEmpty() || QFile::exists(folder + file))
            continue;
        int position = 0;
        while (position < urls.size() && pictureBase(fileOf(position)) != pictureBase(file))
            ++position;
        const QString url = urls.value(position);
        if (!url.contains(QLatin1String("http")))
            continue;
        const PictureStore::Stored stored = storePicture(url, folder, fileOf(position), fetch);
        if (stored.refused) {
            kept[index] = QString();
        } else if (stored.ok()) {
            kept[index] = stored.file;
            fetched << folder + stored.file;
        }
    }
    // The pictures kept follow each other without a gap.
    QStringList columns;
    for (const QString &file : qAsConst(kept)) {
        if (!file.isEmpty())
            columns << file;
    }
    QMap<QString, QVariant> changes;
    for (int index = 0; index < files.size(); ++index) {
        const QString value = columns.value(index);
        if (value != files.at(index))
            changes.insert(pictureColumn(index + 1), filled(value));
    }
    if (!changes.isEmpty()
        && !written(db, db->updateSqlClean(changes, QStringLiteral("items"),
                                           QStringLiteral("id=")
                                               + QString::number(copy.value(QStringLiteral("id")).toLongLong()))))
        removeUnnamedPictures(db, fetched);
}

void EbayKl_Ads::removeUnnamedPictures(Dbfunc *db, const QStringList &files)
{
    if (files.isEmpty())
        return;
    AdActionContext context;
    context.db = db;
    AdDeleter(context).removePictures(files);
}

bool EbayKl_Ads::storeNewAd(Dbfunc *db, Row row, const NewAd &ad, int total, int processed)
{
    QStringList fetched;
    const Row pictureColumns = fetchPictures(db, ad, fetched);
    for (auto it = pictureColumns.cbegin(); it != pictureColumns.cend(); ++it)
        row.insert(it.key(), it.value());

    // The ad, its picture rows, its statistics row and its entry are one unit.
    const bool started = db->beginWork();
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    if (id <= 0) {
        const QString error = db->lastError;
        written(db, false);
        // A unit refused this way rolls back even where its end fails: nothing of the ad stands.
        if (!db->endWork(started, false))
            qWarning() << "The unit of the new ad ended with an error:" << db->lastError;
        removeUnnamedPictures(db, fetched);
        emit getStatus(ui("Datenbankfehler bei %1").arg(error + QStringLiteral(" INSERT INTO items")), 0, 0);
        return false;
    }
    bool ok = true;
    if (!ad.imagePlatform.isEmpty()) {
        for (const QString &url : ad.pictures)
            ok = ok
                && db->insertSqlClean({{"itemid", id}, {"imagehash", Statics::HashString(url)}, {"imageurl", filled(url)},
                                       {"platform", ad.imagePlatform}},
                                      QStringLiteral("items_images"))
                    > 0;
    }
    ok = ok && db->addStat(ad.accountId, ad.adId, QStringLiteral("insert"), stampNow());
    const int newsId = ok ? addNews(db, QStringLiteral("newad"), ad.title, ui("Die Anzeige wurde neu eingelesen"),
                                    QString::number(id), false)
                          : 0;
    if (!written(db, db->endWork(started, ok && newsId > 0))) {
        removeUnnamedPictures(db, fetched);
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
    ++m_wakes;
    m_runNow = true;
    m_askedNow = true;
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
    // Unread, the first pass only learns where the entries stand: none is sent twice.
    const DbRead<QString> newest = newestNewsId(m_db);
    m_lastNewsId = newest.ok() ? newest->toInt() : -1;
    if (!newest.ok())
        qWarning() << "EbayKl_Ads: the newest entry could not be read:" << newest.error();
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
        // With "Konten automatisch synchronisieren" off only the seller's own "now" runs a round;
        // while the setting cannot be read, no automatic round runs either.
        const OptionRead autoSync = m_db->getOption(QStringLiteral("auto_sync"));
        const bool read = autoSync.ok();
        const bool automatic = read && autoSync.valueOr(QStringLiteral("1")) != QLatin1String("0");
        if (!m_askedNow && !automatic) {
            if (!read)
                qWarning() << "EbayKl_Ads: auto_sync could not be read, no automatic round now";
            wait(Wait::AfterRound, read ? roundWaitSeconds(now(), 0) : kFirstWaitSeconds, shutdown);
            continue;
        }
        m_askedNow = false;
        FolderCounts counts;
        bool completed = true;
        try {
            const UnitUnwind unwind(m_db);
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
        waitAfterRound(roundWaitSeconds(time, counts.active), shutdown);
    }
    // The connection goes before the worker reports its end, so the main
    // database object may close every connection once the thread has ended.
    delete m_db;
    m_db = nullptr;
    qDebug() << "EbayKl_Ads ended";
    emit finished();
}

void EbayKl_Ads::waitAfterRound(int seconds, bool &shutdown)
{
    // A wake that came during the round ends the wait below at once.
    while (m_refileOwed && seconds > kRefileRetrySeconds && !m_runNow) {
        const int wakes = m_wakes;
        wait(Wait::RefileRetry, kRefileRetrySeconds, shutdown);
        seconds -= kRefileRetrySeconds;
        // Woken: the next round, which re-files anyway, follows at once.
        if (shutdown || m_wakes != wakes)
            return;
        if (refile(false)) {
            const FolderCounts counts = countFolders();
            emit syncComplete(counts.active, counts.paused, counts.ended, counts.outgoing);
            // The refusal is mended; a listing the round could not read whole still is not.
            emit getStatus(roundCutText(), 100, 100);
        } else if (ThreadHelper::isAppDown()) {
            shutdown = true;
            return;
        } else {
            emit getStatus(refusalText(), 100, 100);
        }
    }
    wait(Wait::AfterRound, seconds, shutdown);
}

bool EbayKl_Ads::refile(bool countDown)
{
    int moved = 0;
    // willhaben and Shpock keep their states in platform rows alike: each counts down on its own.
    QStringList platformRows;
    if (countDown && m_willhabenRefreshed)
        platformRows << PlatformId::willhaben();
    if (countDown && m_shpockRefreshed)
        platformRows << PlatformId::shpock();
    const bool stood = Statics::MoveAdsToCorrectFolders(m_db, countDown && m_ebayRefreshed,
                                                        countDown && m_marktDeRefreshed, platformRows,
                                                        countDown && m_quokaRefreshed, &moved);
    if (moved > 0)
        qInfo() << "Re-filing moved" << moved << "ads";
    m_refileOwed = !stood && !ThreadHelper::isAppDown();
    if (m_refileOwed) {
        written(m_db, false);
        qWarning().noquote() << "Re-filing did not stand:" << m_db->lastError << "- tried again in"
                             << kRefileRetrySeconds << "seconds";
    }
    return stood;
}

bool EbayKl_Ads::written(Dbfunc *db, bool ok)
{
    if (!ok && m_writeRefusal.isEmpty())
        m_writeRefusal = Dbfunc::failureCause(db->lastError);
    return ok;
}

QString EbayKl_Ads::refusalText() const
{
    if (m_refileOwed)
        return countText(kRefileRetrySeconds / 60,
                         ui("Die Anzeigen konnten nicht in die Ordner ihres Status verschoben werden (%2), neuer "
                            "Versuch in %1 Minute"),
                         ui("Die Anzeigen konnten nicht in die Ordner ihres Status verschoben werden (%2), neuer "
                            "Versuch in %1 Minuten"))
            .arg(m_writeRefusal);
    if (!m_writeRefusal.isEmpty())
        return ui("Nicht alle Änderungen der Anzeigen konnten gespeichert werden (%1), sie folgen beim nächsten "
                  "Abgleich")
            .arg(m_writeRefusal);
    return QString();
}

QString EbayKl_Ads::roundEndText() const
{
    const QString refused = refusalText();
    return refused.isEmpty() ? roundCutText() : refused;
}

QString EbayKl_Ads::roundCutText() const
{
    if (m_roundCuts.isEmpty())
        return QString("");
    if (m_roundCuts.size() == 1)
        return m_roundCuts.first().second;
    QStringList accounts;
    for (const auto &cut : m_roundCuts)
        accounts << cut.first;
    accounts.removeDuplicates();
    return ui("Der Abgleich der Anzeigen ist unvollständig bei %1, Einzelheiten in den Aktivitäten")
        .arg(accounts.join(QStringLiteral(", ")));
}

bool EbayKl_Ads::runRound(FolderCounts &counts)
{
    emit syncStatus(true);
    m_notifications.clear();
    m_writeRefusal.clear();
    m_roundCuts.clear();
    // Kept, last round's marks would have ads extended that can no longer be.
    const bool marksDropped = written(
        m_db, m_db->executeSQL(QStringLiteral("UPDATE items SET canextend=0 WHERE (folder=-7 OR folder=-9) AND canextend = 1")));

    RefreshAdsWillhaben(m_db);
    RefreshAdsShpock(m_db);
    RefreshAdsMarktDe(m_db);
    RefreshAdsQuoka(m_db);
    RefreshAds(m_db);
    if (ThreadHelper::isAppDown())
        return false;

    refile(true);
    // The re-filing stops between two units once the program ends.
    if (ThreadHelper::isAppDown())
        return false;
    counts = countFolders();
    RefreshStats(m_db);
    if (marksDropped && extendingWanted(m_db))
        extendDueAds();

    emit syncComplete(counts.active, counts.paused, counts.ended, counts.outgoing);
    emit syncStatus(false);
    // What the round could not store is told where the seller looks: the status and the feed.
    const QString refused = refusalText();
    if (!refused.isEmpty()) {
        qWarning().noquote() << "Refresh round: writes refused:" << m_writeRefusal;
        addNews(m_db, QStringLiteral("xfail"), ui("Abgleich der Anzeigen"), refused, QStringLiteral("0"));
    }
    emit getStatus(roundEndText(), 100, 100);
    return true;
}

bool EbayKl_Ads::extendingWanted(Dbfunc *db)
{
    const OptionRead wanted = db->getOption(QStringLiteral("ExtendAds"));
    if (!wanted.ok()) {
        qWarning() << "No ad is extended now: the option ExtendAds could not be read";
        return false;
    }
    return wanted.valueOr(QStringLiteral("1")) == QLatin1String("1");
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
    const DbRead<DbRows> candidates = m_db->select(QStringLiteral("SELECT * FROM items WHERE (folder = -9 OR folder = -7) "
                                                                  "AND canextend=1 AND (ebay_active=1) AND disableextend=0"));
    if (!candidates.ok()) {
        qWarning() << "No ad is extended now: the due ads could not be read:" << candidates.error();
        return;
    }
    for (const DbRow &ad : candidates.value()) {
        if (ThreadHelper::isAppDown())
            return;
        if (text(ad, "ebay_active").toInt() != 1 || text(ad, "account").toInt() <= 0)
            continue;
        const DbRead<DbRows> accounts =
            m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {ad.value(QStringLiteral("account"))});
        // Still due, the ad is extended in a later round.
        if (!accounts.ok())
            qWarning() << "Ad" << text(ad, "id") << "not extended now, its account could not be read:" << accounts.error();
        if (!accounts.ok() || accounts->isEmpty())
            continue;
        const DbRow &account = accounts->first();
        Api_Ebay_Kleinanzeigen client(text(account, "username"), text(account, "password"),
                                      Statics::GetTokenFromString(text(account, "token")), m_db);
        QString newEnd;
        if (!client.ExtendAd(text(ad, "itemid"), newEnd)) {
            qInfo().noquote() << "eBay Kleinanzeigen Anzeige" << text(ad, "itemid") << text(ad, "title")
                              << "konnte nicht verlängert werden" << client.GetLastErrorMessage();
            continue;
        }
        written(m_db, m_db->executeSQL(QStringLiteral("UPDATE items SET enddate=?, canextend=0 WHERE id=?"),
                                       {newEnd, ad.value(QStringLiteral("id"))}));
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
    m_roundCuts.append({account, text});
}

std::optional<DbRows> EbayKl_Ads::refreshAccounts(Dbfunc *db, const QString &platform, const QString &sql,
                                                  const QVariantList &values)
{
    DbRead<DbRows> read = db->select(sql, values);
    if (read.ok())
        return read.take();
    qWarning() << platform << "ads not refreshed now, the accounts could not be read:" << read.error();
    emit getStatus(ui("Die Konten von %1 konnten nicht gelesen werden (%2)")
                       .arg(platform, Dbfunc::failureCause(read.error())),
                   0, 0);
    return std::nullopt;
}

std::optional<QStringList> EbayKl_Ads::knownNumbers(Dbfunc *db, const QString &account, const QString &sql,
                                                    const QVariant &accountId, const QString &column)
{
    const DbRead<DbRows> rows = db->select(sql, {accountId});
    if (!rows.ok()) {
        tellUnread(db, account, Dbfunc::failureCause(rows.error()));
        return std::nullopt;
    }
    QStringList known;
    for (const DbRow &row : rows.value()) {
        if (!row.value(column).toString().isEmpty())
            known << row.value(column).toString();
    }
    return known;
}

void EbayKl_Ads::tellUnread(Dbfunc *db, const QString &account, const QString &cause)
{
    qWarning().noquote() << "Ad listing of" << account << "not read";
    const QString text = cause.trimmed().isEmpty()
        ? ui("Die Anzeigen von %1 konnten nicht gelesen werden.").arg(account)
        : ui("Die Anzeigen von %1 konnten nicht gelesen werden: %2").arg(account, cause.trimmed());
    emit getStatus(text, 0, 0);
    addNews(db, QStringLiteral("xfail"), account, text, QStringLiteral("0"));
    m_stepCut = text;
    m_roundCuts.append({account, text});
}

void EbayKl_Ads::endStep(bool &countsDown)
{
    if (!m_stepCut.isEmpty())
        countsDown = false;
    emit getStatus(m_stepCut.isEmpty() ? ui("Anzeigen erfolgreich aktualisiert") : m_stepCut, 100, 100);
    m_stepCut.clear();
}

void EbayKl_Ads::sendNews(Dbfunc *db, int newsId)
{
    if (newsId <= 0)
        return;
    // Stored, it is listed at the next start.
    const DbRead<QList<NewsItem>> news = db->selectNews(QStringLiteral("id=") + QString::number(newsId));
    if (!news.ok())
        qWarning() << "Entry" << newsId << "could not be read back, not sent:" << news.error();
    else if (!news->isEmpty())
        emit sendaddNewsItem(news->first());
}

void EbayKl_Ads::doCheckNewsForNetworkClient(Dbfunc *db)
{
    // Unread, the entries wait for the next pass: none is skipped.
    const DbRead<QString> newestRead = newestNewsId(db);
    if (!newestRead.ok()) {
        qWarning() << "New entries not read now:" << newestRead.error();
        return;
    }
    const int newest = newestRead->toInt();
    if (m_lastNewsId < 0)
        m_lastNewsId = newest;
    if (newest <= m_lastNewsId)
        return;
    const DbRead<QList<NewsItem>> news =
        db->selectNews(QStringLiteral("id>") + QString::number(m_lastNewsId) + QStringLiteral(" ORDER BY id"));
    if (!news.ok()) {
        qWarning() << "New entries not read now:" << news.error();
        return;
    }
    // Entries written after the newest id was read go out now as well; the next pass
    // starts after the highest one sent, so none is passed on twice.
    int passed = newest;
    for (const NewsItem &item : news.value()) {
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
        const DbRead<DbRows> queued = db.select(QStringLiteral("SELECT * FROM clienttoserver"));
        if (!queued.ok())
            qWarning() << "Entries of the workstations not read now:" << queued.error();
        for (const DbRow &row : queued.ok() ? queued.value() : DbRows()) {
            const QString newsId = row.value(QStringLiteral("newsid")).toString();
            // Read before its queue entry goes, so one that cannot be read stays queued.
            const DbRead<QList<NewsItem>> news =
                db.selectNews(QStringLiteral("id=") + QString::number(newsId.toLongLong()));
            if (!news.ok()) {
                qWarning() << "Entry" << newsId << "not passed on now:" << news.error();
                continue;
            }
            // A queue entry that cannot be removed would be passed on again at every run.
            if (!db.executeSQL(QStringLiteral("DELETE FROM clienttoserver WHERE newsid = ?"), {Dbfunc::idValue(newsId)}))
                continue;
            if (!news->isEmpty())
                emit sendaddNewsItem(news->first());
        }
    }
    QTimer::singleShot(kRelayTimerMs, this, &EbayKl_Ads::doCheckNewsForNetwerkServer);
}
