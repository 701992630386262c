// Stock-driven ad actions: an ad whose article ran out of stock or came back is
// paused, resumed or ended on every marketplace where it is online.
#include "shopimport/stockaction.h"

#include "adactions/adpostings.h"
#include "adactions/marketplaceclients.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "marketplaces/iapi.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

struct ActionTexts
{
    const char *failType;
    const char *failText;
    const char *workText;
    const char *successType;
    const char *successText;
    const char *statistic;
};

// Actions 1 (pause), 2 (resume) and 3 (end).
const ActionTexts kActions[] = {
    {"pausefail", QT_TRANSLATE_NOOP("Shopware", "Die Anzeige konnte auf %1 nicht pausiert werden"),
     QT_TRANSLATE_NOOP("Shopware", "wurde auf %1 automatisch pausiert"), "pause",
     QT_TRANSLATE_NOOP("Shopware", "Die Anzeige wurde auf %1 pausiert"), "pause"},
    {"resumefail", QT_TRANSLATE_NOOP("Shopware", "Die Anzeige konnte auf %1 nicht fortgesetzt werden"),
     QT_TRANSLATE_NOOP("Shopware", "wurde auf %1 automatisch fortgesetzt"), "resume",
     QT_TRANSLATE_NOOP("Shopware", "Die Anzeige wurde auf %1 fortgesetzt"), "resume"},
    {"endfail", QT_TRANSLATE_NOOP("Shopware", "Die Anzeige konnte auf %1 nicht beendet werden"),
     QT_TRANSLATE_NOOP("Shopware", "wurde auf %1 automatisch beendet"), "end",
     QT_TRANSLATE_NOOP("Shopware", "Die Anzeige wurde auf %1 beendet"), "end"},
};

// Whether the placement's state lets the action act on it; whole texts are compared.
bool actsOn(int action, const QString &state)
{
    switch (action) {
    case 1:
        return state != QLatin1String("PAUSED");
    case 2:
        return state == QLatin1String("PAUSED");
    case 3:
        return state != QLatin1String("DELETED");
    default:
        return false;
    }
}

bool perform(IApi &client, int action, const QString &placementId)
{
    switch (action) {
    case 1:
        return client.PauseAd(placementId);
    case 2:
        return client.ResumeAd(placementId);
    default:
        return client.DeleteAd(placementId);
    }
}

QString translated(const char *text)
{
    return QCoreApplication::translate("Shopware", text);
}

} // namespace

StockActionResult runStockAction(Dbfunc &db, MarketplaceClients &clients, int action, const QString &adId,
                                 const StockActionReports &reports)
{
    const DbRead<AdPostings> read = AdPostings::read(&db, adId, true);
    if (!read.ok())
        return {StockActionResult::Kind::Unread, read.error()};
    const AdPostings &ad = read.value();
    if (!ad.found())
        return {StockActionResult::Kind::NoSuchAd, QString()};
    const QString title = ad.adValue("title");
    // At the end of the program a running call is cancelled, not waited for: the placement
    // keeps its state, and the next pass acts on it.
    const RequestWatch::CancelScope cancelAtEnd;
    bool changed = false;
    for (const Posting &posting : ad.postings) {
        if (ThreadHelper::isAppDown())
            break;
        const DbRead<DbRows> accountsRead = db.select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {posting.accountId});
        if (!accountsRead.ok()) {
            // Not taken for a gone account: the posting keeps its state and the seller hears why.
            qWarning().noquote() << "Stock action of ad" << posting.clientId << "not run: its account could not be read:"
                                 << accountsRead.error();
            reports.news(QStringLiteral("xfail"), title,
                         translated(QT_TRANSLATE_NOOP("Shopware", "Das Konto zur Anzeige konnte nicht gelesen werden "
                                                                  "(%1)"))
                             .arg(Dbfunc::failureCause(accountsRead.error())),
                         posting.clientId);
            continue;
        }
        const DbRows &accounts = *accountsRead;
        if (accounts.isEmpty()) {
            reports.news(QStringLiteral("xfail"), title,
                         translated(QT_TRANSLATE_NOOP("Shopware", "Das Konto zur Anzeige ist nicht mehr vorhanden")),
                         posting.clientId);
            continue;
        }
        const DbRow &account = accounts.first();
        const QString platform = account.value(QStringLiteral("platform")).toString();
        const Marketplace marketplace = MarketplaceClients::marketplaceOf(platform);
        if (marketplace == Marketplace::None)
            continue;
        const DbRow &row = ad.rows.at(posting.resultRow);
        // A client is made only where it has something to do: making some of them already logs in.
        if (!actsOn(action, row.value(posting.stateColumn()).toString()))
            continue;
        const std::unique_ptr<IApi> client = clients.create(marketplace, account, &db);
        if (!client)
            continue;
        const ActionTexts &texts = kActions[action - 1];
        if (!perform(*client, action, posting.clientId)) {
            // Cancelled by the program's end: no answer of the marketplace.
            if (ThreadHelper::isAppDown())
                break;
            reports.news(QLatin1String(texts.failType), title, translated(texts.failText).arg(platform), adId);
            continue;
        }
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString state = action == 1 ? QStringLiteral("PAUSED") : action == 2 ? QStringLiteral("ACTIVE")
                                                                                   : QStringLiteral("DELETED");
        const QString table = posting.inRow() ? QStringLiteral("ip_items_platforms") : QStringLiteral("items");
        const QString key = posting.inRow() ? QStringLiteral("ip_id") : QStringLiteral("id");
        const QVariant keyValue = posting.inRow() ? posting.rowId : Dbfunc::idValue(adId);
        // The placement's new state with its work entry and statistics row: one unit.
        const bool started = db.beginWork();
        bool ok = Statics::addWorkEntry(&db, adId, translated(texts.workText).arg(platform))
            && db.addStat(QString::number(posting.accountId), posting.clientId, QLatin1String(texts.statistic), time);
        if (ok && action == 3)
            ok = db.executeSQL(QStringLiteral("UPDATE %1 SET %2=?, %3=?, %4='' WHERE %5=?")
                                   .arg(table, posting.endDateColumn(), posting.stateColumn(), posting.numberColumn(), key),
                               {time, state, keyValue});
        else if (ok)
            ok = db.executeSQL(QStringLiteral("UPDATE %1 SET %2=? WHERE %3=?").arg(table, posting.stateColumn(), key),
                               {state, keyValue});
        if (!db.endWork(started, ok)) {
            // Done on the marketplace, not in the database: told, and the ad stays where it is.
            reports.news(QLatin1String(texts.failType), title,
                         translated(texts.successText).arg(platform) + QStringLiteral(", ")
                             + translated(QT_TRANSLATE_NOOP("Shopware", "der neue Status konnte aber nicht gespeichert "
                                                                        "werden (%1)"))
                                   .arg(Dbfunc::failureCause(db.lastError)),
                         adId);
            continue;
        }
        reports.news(QLatin1String(texts.successType), title, translated(texts.successText).arg(platform), adId);
        changed = true;
    }
    if (!changed || action < 1 || action > 3)
        return {};

    // The ad follows the summary: to the action's folder once any placement changed, but only
    // from the folder it was read in: an ad the seller moved meanwhile stays where it was moved.
    const int folderActive = ad.adValue("folderactive").toInt();
    const int folder = ad.adValue("folder").toInt();
    const int activeCounter = folderActive >= 1 ? folderActive : -9;
    const int target = action == 1 ? -7 : action == 2 ? -9 : -8;
    const QVariant id = Dbfunc::idValue(adId);
    const bool started = db.beginWork();
    int moved = 0;
    bool ok = folder == target
        || db.executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id = ? AND folder = ?"), {target, id, folder},
                         &moved);
    if (ok && action == 3 && (folder == target || moved > 0))
        ok = db.executeSQL(QStringLiteral("UPDATE items SET hasonline=0 WHERE id = ?"),
                           {Dbfunc::idValue(ad.adValue("parentad"))});
    if (!db.endWork(started, ok)) {
        reports.news(QStringLiteral("xfail"), title,
                     translated(QT_TRANSLATE_NOOP("Shopware", "Die Anzeige konnte nicht in den Ordner ihres Status "
                                                              "verschoben werden (%1)"))
                         .arg(Dbfunc::failureCause(db.lastError)),
                     adId);
        return {};
    }
    if (moved == 0)
        return {};
    if (action == 1) {
        reports.count(activeCounter, -1);
        reports.count(-7, 1);
    } else if (action == 2) {
        reports.count(-7, -1);
        reports.count(activeCounter, 1);
    } else {
        reports.count(folderActive >= 1 && folder == -9 ? folderActive : folder, -1);
        reports.count(-8, 1);
    }
    return {};
}
