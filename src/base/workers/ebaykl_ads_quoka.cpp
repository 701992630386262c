// The Quoka step of a refresh round: with the session stored at the account, the own
// ads are read; unknown ones are added with their pictures, known copies follow
// dates, state, counters and edit key (with the continuation the marketplace offers),
// and copies gone from a complete listing are marked deleted.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "marketplaces/api_quoka.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QDebug>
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
        const QList<ListedAd> ads = client.GetMyAds(known);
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
        for (const ListedAd &ad : ads) {
            ++processed;
            const DbRead<DbRows> copiesRead =
                _db->select(QStringLiteral("SELECT * FROM items WHERE (folder=-9 OR folder=-7 OR folder=-2 OR folder=-8) "
                                           "AND account_quoka=? AND quokaid=?"),
                            {accountId.toLongLong(), ad.id});
            if (!copiesRead.ok()) {
                qInfo().noquote() << "Database error while reading existing ads from Quoka" << copiesRead.error();
                complete = false;
                continue;
            }
            const DbRows &copies = copiesRead.value();
            known.removeAll(ad.id);
            if (copies.isEmpty()) {
                // An ad whose state was not read has no folder to be read into; the next round tries again.
                if (linkHeldPosting(_db, ListedPosting::Marketplace::Quoka, accountId.toLongLong(), ad.id, ad.title,
                                    ad.priceCents)
                        == Held::None
                    && ad.state.ok())
                    importQuokaAd(_db, accountId, ad, ads.size(), processed);
                else if (!ad.state.ok())
                    qInfo().noquote() << "Quoka ad" << ad.id << "is not read in: its state could not be read";
                continue;
            }
            bool extended = false;
            for (const DbRow &copy : copies)
                updateQuokaCopy(_db, client, copy, ad, extended);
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

void EbayKl_Ads::importQuokaAd(Dbfunc *db, const QString &accountId, const ListedAd &ad, int total, int processed)
{
    const ListedState listed = ad.state.value();
    const QString state = listed == ListedState::Paused ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
    const QString start = newAdValue(ad.start, QDateTime()).toString(kFormat);
    const QString end = newAdValue(ad.end, QDateTime()).toString(kFormat);
    const QString title = newAdValue(ad.title, QStringLiteral(""));
    QMap<QString, QVariant> row{{"ebay_active", 0},
                                {"folder", listed == ListedState::Paused ? -7 : -9},
                                {"quokaid", ad.id},
                                {"quokaidmod", newAdValue(ad.editKey, QStringLiteral(""))},
                                {"quokastate", state},
                                {"quoka_active", 1},
                                {"account_quoka", accountId.toLongLong()},
                                {"title", title},
                                {"desc", filled(ad.description)},
                                {"postalcode", filled(ad.postalCode)},
                                {"price", newAdValue(ad.priceCents, qint64(0)) / 100.0},
                                {"pricetype", ad.priceType},
                                {"quokaviewcount", newAdValue(ad.views, qint64(0))},
                                {"quokawatchcount", newAdValue(ad.watchers, qint64(0))},
                                {"quokacatid", filled(ad.category)},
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
    for (int position = 0; position < ad.pictures.size() && position - refused < kMaxPictures; ++position) {
        const QString small = ad.pictures.at(position);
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
    const int newsId = id > 0 ? addNews(db, QStringLiteral("newad"), title, ui("Die Anzeige wurde neu eingelesen"),
                                        QString::number(id), false)
                              : 0;
    // An ad that could not be stored stays unknown; the next round tries again.
    if (!written(db, db->endWork(started, id > 0 && newsId > 0))) {
        removeUnnamedPictures(db, fetched);
        return;
    }
    sendNews(db, newsId);
    emit getStatus(ui("Aktualisiere Anzeige %1").arg(title), total, processed);
    m_notifications << ui("Neue Anzeige eingelesen") + QStringLiteral("§§§") + title;
}

void EbayKl_Ads::updateQuokaCopy(Dbfunc *db, Api_Quoka &client, const Row &copy, const ListedAd &ad, bool &extended)
{
    const QVariant copyId = copy.value(QStringLiteral("id"));
    QStringList large;
    for (const QString &small : ad.pictures)
        large << largeSize(small);
    const QString stem = fileStem(ad.id);
    fetchMissingPictures(db, copy, large, [&stem](int position) { return quokaPicture(stem, position); });
    // Only what the listing gave with its type is taken; every other field stays as it is.
    const QString editKey = newAdValue(ad.editKey, text(copy, "quokaidmod"));
    if (text(copy, "quokaidmod") != editKey)
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET quokaidmod=? WHERE id=?"), {filled(editKey), copyId}));
    // One ad is continued once, however many local copies it has.
    if (ad.canExtend && !extended && extendingWanted(db)
        && text(copy, "disableextend").toInt() == 0) {
        extended = true;
        QString newEnd;
        if (client.ExtendAd(ad.id + QStringLiteral("|||") + editKey, newEnd)) {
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
    QMap<QString, QVariant> changes;
    if (ad.start.ok() && text(copy, "quokastarttime") != ad.start.value().toString(kFormat))
        changes.insert(QStringLiteral("quokastarttime"), ad.start.value().toString(kFormat));
    if (ad.end.ok() && text(copy, "quokaenddate") != ad.end.value().toString(kFormat))
        changes.insert(QStringLiteral("quokaenddate"), ad.end.value().toString(kFormat));
    if (ad.state.ok()) {
        const QString state = ad.state.value() == ListedState::Paused ? QStringLiteral("PAUSED") : QStringLiteral("ACTIVE");
        if (text(copy, "quokastate") != state)
            changes.insert(QStringLiteral("quokastate"), state);
    }
    if (ad.views.ok() && views != ad.views.value())
        changes.insert(QStringLiteral("quokaviewcount"), ad.views.value());
    if (ad.watchers.ok() && watchers != ad.watchers.value())
        changes.insert(QStringLiteral("quokawatchcount"), ad.watchers.value());
    if (changes.isEmpty())
        return;
    changes.insert(QStringLiteral("quoka_active"), 1);
    // The counters are stored first: a change not stored is told by the next round, once.
    if (!written(db, writeColumns(db, QStringLiteral("items"), changes, QStringLiteral("id"), copyId))) {
        emit getStatus(ui("Datenbankfehler bei %1").arg(db->lastError + QStringLiteral(" UPDATE items SET quokastarttime")),
                       0, 0);
        return;
    }
    if (ad.views.ok() && views < ad.views.value()) {
        addNews(db, QStringLiteral("visitors"), text(copy, "title"),
                CounterText::newVisitors(ad.views.value() - views, QStringLiteral("Quoka")), copyId.toString());
        QThread::msleep(30);
    }
    if (ad.watchers.ok() && watchers < ad.watchers.value()) {
        addNews(db, QStringLiteral("watchers"), text(copy, "title"),
                CounterText::newWatchers(ad.watchers.value() - watchers, QStringLiteral("Quoka")), copyId.toString());
        QThread::msleep(30);
    }
    if (unsetDate(text(copy, "starttime")))
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET starttime=quokastarttime WHERE id=?"), {copyId}));
    if (unsetDate(text(copy, "enddate")))
        written(db, db->executeSQL(QStringLiteral("UPDATE items SET enddate=quokaenddate WHERE id=?"), {copyId}));
}
