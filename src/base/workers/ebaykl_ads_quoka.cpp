// The Quoka step of a refresh round: with the session stored at the account, the own
// ads are read; unknown ones are added with their pictures, known copies follow
// dates, state, counters and edit key (with the continuation the marketplace offers),
// and copies gone from a complete listing are marked deleted.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "marketplaces/api_quoka.h"
#include "storage/aditem.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QScopeGuard>
#include <QThread>

using namespace AdsText;

namespace {
const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The listing names the small size of a picture; its large size differs in one path part.
QString largeSize(const QString &small)
{
    return QString(small).replace(QLatin1String("/t"), QLatin1String("/b"));
}

QString quokaPicture(const QString &stem, int position)
{
    return stem + QLatin1Char('_') + QString::number(position) + QStringLiteral(".jpg");
}

bool unsetDate(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("0000-00-00 00:00:00");
}
} // namespace

void EbayKl_Ads::RefreshAdsQuoka(Dbfunc *_db)
{
    const RefusedEntry refused(*this, _db, QStringLiteral("Quoka"));
    m_quokaRefreshed = false;
    m_stepCut.clear();
    const std::optional<DbRows> read = refreshAccounts(
        _db, QStringLiteral("Quoka"), QStringLiteral("SELECT * FROM accounts WHERE platform LIKE ? AND active=1"),
        {PlatformId::quoka()});
    const DbRows accounts = read.value_or(DbRows());
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        m_quokaRefreshed = true;
        const DbRow &account = accounts.at(position);
        const QString name = accountName(account);
        const QString accountId = text(account, "id");
        emit getStatus(refreshingText(account), accounts.size(), position);
        Api_Quoka client(text(account, "username"), text(account, "password"), text(account, "token"), _db);
        const std::optional<QStringList> knownRead =
            knownNumbers(_db, name,
                         QStringLiteral("SELECT quokaid FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2 OR "
                                        "folder=-8) AND account_quoka=?"),
                         account.value(QStringLiteral("id")), QStringLiteral("quokaid"));
        if (!knownRead)
            continue;
        QStringList known = *knownRead;
        const QList<AdItem *> ads = client.GetMyAds(known);
        const auto release = qScopeGuard([&ads] { qDeleteAll(ads); });
        // Incomplete: nothing is marked deleted for not being listed.
        if (!client.listCutText.isEmpty()) {
            tellCutShort(_db, name, client.listCutText);
            continue;
        }
        if (client.listCutShort || client.statusCode != 200 || !client.GetLastErrorMessage().isEmpty()) {
            qInfo().noquote() << "Quoka ads not read, status code" << client.statusCode;
            tellUnread(_db, name, client.GetLastErrorMessage());
            continue;
        }
        bool complete = true;
        int processed = 0;
        for (const AdItem *ad : ads) {
            ++processed;
            if (ad->id.isEmpty())
                continue;
            const DbRead<DbRows> copiesRead =
                _db->select(QStringLiteral("SELECT * FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2 OR folder=-8) "
                                           "AND account_quoka=? AND quokaid=?"),
                            {accountId.toLongLong(), ad->id});
            if (!copiesRead.ok()) {
                qInfo().noquote() << "Database error while reading existing ads from Quoka" << copiesRead.error();
                complete = false;
                continue;
            }
            const DbRows &copies = copiesRead.value();
            known.removeAll(ad->id);
            if (copies.isEmpty()) {
                if (linkHeldPosting(_db, ListedPosting::Marketplace::Quoka, accountId.toLongLong(), ad->id, ad->title,
                                    ad->price)
                    == Held::None)
                    importQuokaAd(_db, accountId, *ad, ads.size(), processed);
                continue;
            }
            bool extended = false;
            for (const DbRow &copy : copies)
                updateQuokaCopy(_db, client, copy, *ad, extended);
        }
        if (complete
            && !markGone(_db, QStringLiteral("UPDATE items SET quokastate='DELETED' WHERE quokastate NOT LIKE 'ACTIVE_%' "
                                             "AND quokaid IN (%1)"),
                         {}, known)
            && !ThreadHelper::isAppDown())
            written(_db, false);
        emit getStatus(ui("Anzeigen von %1 wurden aktualisiert").arg(name), accounts.size(), position);
    }
    // The step has no closing status of its own; a listing cut short is told last.
    if (!m_stepCut.isEmpty())
        endStep(m_quokaRefreshed);
}

void EbayKl_Ads::importQuokaAd(Dbfunc *db, const QString &accountId, const AdItem &ad, int total, int processed)
{
    const QString state = ad.folder == -7 ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
    const QString start = ad.starttime.toString(kFormat);
    const QString end = ad.enddate.toString(kFormat);
    QMap<QString, QVariant> row{{"ebay_active", 0},
                                {"folder", ad.folder},
                                {"quokaid", ad.id},
                                {"quokaidmod", filled(ad.quokaidmod)},
                                {"quokastate", state},
                                {"quoka_active", 1},
                                {"account_quoka", accountId.toLongLong()},
                                {"title", filled(ad.title)},
                                {"desc", filled(ad.desc)},
                                {"postalcode", filled(ad.postalcode)},
                                {"price", ad.price},
                                {"pricetype", ad.pricetype},
                                {"quokaviewcount", ad.viewcount},
                                {"quokawatchcount", ad.watchcount},
                                {"quokacatid", filled(ad.catid)},
                                {"readin", stampNow()},
                                {"quokastarttime", filled(start)},
                                {"quokaenddate", filled(end)},
                                {"starttime", filled(start)},
                                {"enddate", filled(end)},
                                {"adtype", ad.offer ? 0 : 1}};
    const QString folder = db->getCurrentAdImageDir();
    const QString stem = fileStem(ad.id);
    // The column follows the position; a refused picture takes no place, so the ones after it
    // move up. A failed download keeps its column naming the missing file, which a later round
    // fetches.
    QStringList fetched;
    int refused = 0;
    bool thumbnailAsked = false;
    for (int position = 0; position < ad.images.size() && position - refused < kMaxPictures; ++position) {
        const QString small = ad.images.at(position);
        const QString file = quokaPicture(stem, position);
        const PictureStore::Stored stored = storePicture(largeSize(small), folder, file);
        if (stored.refused) {
            ++refused;
            continue;
        }
        if (stored.ok())
            fetched << folder + stored.file;
        row.insert(pictureColumn(position - refused + 1), stored.ok() ? stored.file : file);
        // The thumbnail is the small size of the first picture kept.
        if (!thumbnailAsked) {
            thumbnailAsked = true;
            const PictureStore::Stored thumb =
                storePicture(small, folder, stem + QLatin1Char('_') + QString::number(position) + QStringLiteral("_thumb.jpg"));
            if (thumb.ok()) {
                fetched << folder + thumb.file;
                row.insert(QStringLiteral("image_thumb"), thumb.file);
            }
        }
    }
    const bool started = db->beginWork();
    const int id = db->insertSqlClean(row, QStringLiteral("items"));
    const int newsId = id > 0 ? addNews(db, QStringLiteral("newad"), ad.title, ui("Die Anzeige wurde neu eingelesen"),
                                        QString::number(id), false)
                              : 0;
    // An ad that could not be stored stays unknown; the next round tries again.
    if (!written(db, db->endWork(started, id > 0 && newsId > 0))) {
        removeUnnamedPictures(db, fetched);
        return;
    }
    sendNews(db, newsId);
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(ad.title), total, processed);
    m_notifications << ui("Neue Anzeige eingelesen") + QStringLiteral("§§§") + ad.title;
}

void EbayKl_Ads::updateQuokaCopy(Dbfunc *db, Api_Quoka &client, const Row &copy, const AdItem &ad, bool &extended)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    QStringList large;
    for (const QString &small : ad.images)
        large << largeSize(small);
    const QString stem = fileStem(ad.id);
    fetchMissingPictures(db, copy, large, [&stem](int position) { return quokaPicture(stem, position); });
    const QString state = ad.folder == -7 ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
    const QString start = filled(ad.starttime.toString(kFormat));
    const QString end = filled(ad.enddate.toString(kFormat));
    if (text(copy, "quokaidmod") != ad.quokaidmod)
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET quokaidmod=? WHERE id=?"), {filled(ad.quokaidmod), copyId}));
    // One ad is continued once, however many local copies it has.
    if (ad.canextend && !extended && extendingWanted(db)
        && text(copy, "disableextend").toInt() == 0) {
        extended = true;
        QString newEnd;
        if (client.ExtendAd(ad.id + QStringLiteral("|||") + ad.quokaidmod, newEnd)) {
            written(db, db->executeSQL(QStringLiteral("UPDATE items SET quokaenddate=? WHERE id=?"), {newEnd, copyId}));
            addNews(db, QStringLiteral("extend"), text(copy, "title"), ui("Die Anzeige wurde auf Quoka verlängert"),
                    copyId.toString());
        } else {
            qInfo().noquote() << "Quoka Anzeige" << text(copy, "quokaid") << text(copy, "title")
                              << "konnte nicht verlängert werden" << client.GetLastErrorMessage();
        }
    }
    const int views = copy.value(QStringLiteral("quokaviewcount")).toInt();
    const int watchers = copy.value(QStringLiteral("quokawatchcount")).toInt();
    if (text(copy, "quokastate") == state && views == ad.viewcount && watchers == ad.watchcount
        && text(copy, "quokaidmod") == ad.quokaidmod && text(copy, "quokaenddate") == end
        && text(copy, "quokastarttime") == start)
        return;
    // The counters are stored first: a change not stored is told by the next round, once.
    if (!written(db, db->executeSQL(QStringLiteral("UPDATE items SET quokastarttime=?, quokaenddate=?, quokastate=?, "
                                                   "quoka_active=1, quokaviewcount=?, quokawatchcount=?, quokaidmod=? "
                                                   "WHERE id=?"),
                                    {start, end, state, ad.viewcount, ad.watchcount, filled(ad.quokaidmod), copyId}))) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE items SET quokastarttime")),
                       0, 0);
        return;
    }
    if (views < ad.viewcount) {
        addNews(db, QStringLiteral("visitors"), text(copy, "title"),
                CounterText::newVisitors(ad.viewcount - views, QStringLiteral("Quoka")), copyId.toString());
        QThread::msleep(30);
    }
    if (watchers < ad.watchcount) {
        addNews(db, QStringLiteral("watchers"), text(copy, "title"),
                CounterText::newWatchers(ad.watchcount - watchers, QStringLiteral("Quoka")), copyId.toString());
        QThread::msleep(30);
    }
    if (unsetDate(text(copy, "starttime")))
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET starttime=quokastarttime WHERE id=?"), {copyId}));
    if (unsetDate(text(copy, "enddate")))
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET enddate=quokaenddate WHERE id=?"), {copyId}));
}
