// The counter statistics of the eBay Kleinanzeigen ads: visitor and watcher counts
// with their history, the extendable marks, and the round's one desktop notification.
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_ads_text.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"
#include "workers/threadhelper.h"

using namespace AdsText;

namespace {
NewsItem counterNews(int id, const QString &title, const QString &textInfo, const QString &type,
                     const QString &adId)
{
    NewsItem item;
    item.id = id;
    item.indate = EbayKl_Ads::currentTime();
    item.title = title;
    item.textinfo = textInfo;
    item.infotype = type;
    item.itemid = adId;
    return item;
}
} // namespace

void EbayKl_Ads::RefreshStats(Dbfunc *_db)
{
    const std::optional<DbRows> accountsRead = refreshAccounts(
        _db, QStringLiteral("eBay Kleinanzeigen"),
        QStringLiteral("SELECT * FROM accounts WHERE platform = 'eBay Kleinanzeigen' AND active=1"), {});
    if (!accountsRead || accountsRead->isEmpty())
        return;
    const DbRows &accounts = *accountsRead;
    for (int position = 0; position < accounts.size(); ++position) {
        if (ThreadHelper::isAppDown())
            return;
        const DbRow &account = accounts.at(position);
        const QString token = text(account, "token");
        if (!token.contains(QLatin1String("accountType")))
            continue;
        emit getStatus(ui("Aktualisiere Statistik von %1").arg(accountName(account)), accounts.size(),
                       position);
        Api_Ebay_Kleinanzeigen client(text(account, "username"), text(account, "password"),
                                      Statics::GetTokenFromString(token), _db);
        const QVariant accountId = account.value(QStringLiteral("id"));
        const DbRead<DbRows> adsRead = _db->select(QStringLiteral("SELECT id,itemid,viewcount,watchcount,title FROM items "
                                                                  "WHERE ebay_active=1 AND itemid<>'' AND (state = "
                                                                  "'ACTIVE' OR state = 'PAUSED' OR state = 'DELAYED') "
                                                                  "AND (folder=-9 OR folder=-7) AND account=?"),
                                                   {accountId});
        // Without the stored counters nothing is compared: the account waits for the next round.
        if (!adsRead.ok())
            qWarning() << "Statistics of" << text(account, "accountname") << "not refreshed now:" << adsRead.error();
        if (!adsRead.ok() || adsRead->isEmpty())
            continue;
        const DbRows &ads = adsRead.value();
        QStringList ids;
        QMap<QString, int> storedViews, storedWatchers;
        QMap<QString, QString> titles;
        for (const DbRow &ad : ads) {
            const QString id = text(ad, "itemid");
            ids << id;
            storedViews.insert(id, ad.value(QStringLiteral("viewcount")).toInt());
            storedWatchers.insert(id, ad.value(QStringLiteral("watchcount")).toInt());
            titles.insert(id, text(ad, "title"));
        }
        const StatsRead views = client.GetStats(ids, 0);
        const StatsRead watchers = client.GetStats(ids, 1);
        const StatsRead extendable = client.GetStats(ids, 2);
        const auto canExtend = [&extendable](const QString &id) {
            const FieldRead<qint64> mark = extendable.of(id);
            return mark.ok() && mark.value() == 1;
        };

        // An ad whose views or watchers were not read (its batch failed, the answer left it out or
        // gave no count) keeps its stored counters this round: nothing of them is written or told,
        // and the next round reads them again.
        int held = 0;
        {
            // The counters of one ad, its history row and its entries stand or fall together, in
            // short units of several ads; the program's end is looked for between the units.
            WriteUnits units(*_db);
            for (const QString &id : ids) {
                const FieldRead<qint64> viewsRead = views.of(id);
                const FieldRead<qint64> watchersRead = watchers.of(id);
                if (!viewsRead.ok() || !watchersRead.ok()) {
                    ++held;
                    continue;
                }
                const int newViews = int(viewsRead.value());
                const int newWatchers = int(watchersRead.value());
                const int oldViews = storedViews.value(id);
                const int oldWatchers = storedWatchers.value(id);
                const bool viewsGrew = newViews > oldViews;
                const bool watchersChanged = newWatchers != oldWatchers;
                QMap<QString, QVariant> changes;
                QList<NewsItem> records;
                QStringList notices;
                if (canExtend(id))
                    changes.insert(QStringLiteral("canextend"), 1);
                if (!units.begin())
                    break;
                // The ad's counters, history row and entries stand or fall together.
                bool ok = true;
                if (viewsGrew || watchersChanged) {
                    ok = _db->executeSQL(QStringLiteral("UPDATE conversationsx SET viewcount=?,watchcount=? WHERE adid = ?"),
                                         {newViews, newWatchers, id})
                        && _db->insertSql(QStringLiteral("INSERT INTO items_stats (indate,itemid,viewcount,watchcount) "
                                                         "VALUES (?,?,?,?)"),
                                          {stampNow(), id, newViews, newWatchers})
                            > 0;
                }
                const QString title = titles.value(id);
                if (viewsGrew && ok) {
                    changes.insert(QStringLiteral("viewcount"), newViews);
                    const DbRead<QString> localRead =
                        _db->selectOne(QStringLiteral("SELECT id FROM items WHERE itemid=?"), {id});
                    ok = localRead.ok();
                    const QString localId = ok ? localRead.value() : QString();
                    if (ok && !localId.isEmpty()) {
                        const QString info =
                            CounterText::newVisitors(newViews - oldViews, QStringLiteral("eBay Kleinanzeigen"));
                        const int newsId = addNews(_db, QStringLiteral("visitors"), title, info, localId, false);
                        ok = newsId > 0;
                        records << counterNews(newsId, title, info, QStringLiteral("visitors"), localId);
                    }
                }
                if (watchersChanged && ok) {
                    const QString info = newWatchers > oldWatchers
                        ? CounterText::newWatchers(newWatchers - oldWatchers, QStringLiteral("eBay Kleinanzeigen"))
                        : CounterText::fewerWatchers(oldWatchers - newWatchers, QStringLiteral("eBay Kleinanzeigen"));
                    changes.insert(QStringLiteral("watchcount"), newWatchers);
                    const DbRead<QString> localRead =
                        _db->selectOne(QStringLiteral("SELECT id FROM items WHERE itemid=?"), {id});
                    ok = localRead.ok();
                    const QString localId = ok ? localRead.value() : QString();
                    if (ok && !localId.isEmpty()) {
                        const int newsId = addNews(_db, QStringLiteral("watchers"), title, info, localId, false);
                        ok = newsId > 0;
                        records << counterNews(newsId, title, info, QStringLiteral("watchers"), localId);
                        notices << title + QStringLiteral("§§§") + info;
                    }
                }
                if (ok && !changes.isEmpty()) {
                    QStringList assignments;
                    QVariantList values;
                    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
                        assignments << it.key() + QStringLiteral("=?");
                        values << it.value();
                    }
                    ok = _db->executeSQL(QStringLiteral("UPDATE items SET ") + assignments.join(QLatin1Char(','))
                                             + QStringLiteral(" WHERE itemid=? AND account=?"),
                                         values + QVariantList{id, accountId.toLongLong()});
                }
                // Sent once stored: a refused unit leaves the counters as they were, and the next
                // round reports the change then.
                units.afterCommit([this, records, notices] {
                    m_notifications << notices;
                    for (const NewsItem &record : records)
                        emit sendaddNewsItem(record);
                });
                if (!units.end(ok))
                    break;
            }
            if (!units.finish()) {
                if (units.stopped())
                    return;
                written(_db, false);
            }
        }
        if (held > 0)
            qWarning() << held << "ads of" << text(account, "accountname")
                       << "keep their counters this round: they were not read";
        QVariantList due;
        for (const QString &id : ids) {
            if (canExtend(id))
                due << id;
        }
        if (!due.isEmpty()) {
            WriteUnits units(*_db);
            units.executeIds(QStringLiteral("UPDATE items SET canextend=1 WHERE account=? AND itemid IN (%1)"),
                             {accountId.toLongLong()}, due);
            if (!units.finish()) {
                if (units.stopped())
                    return;
                written(_db, false);
            }
        }
    }
    if (m_notifications.size() == 1)
        emit sendNotification(m_notifications.first());
    else if (m_notifications.size() > 1)
        emit sendNotification(ui("Neues im Adverdo") + QStringLiteral("§§§")
                              + ui("Es gibt mehrere Neuigkeiten zu Deinen Anzeigen!"));
    m_notifications.clear();
    emit getStatus(m_writeRefusal.isEmpty() ? ui("Statistiken erfolgreich aktualisiert") : refusalText(), 100, 100);
}
