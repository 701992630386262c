// Queued pause, resume and end actions on the eBay Kleinanzeigen, MarktDe and
// Quoka postings of one ad.
#include "workers/ebaykl_lister.h"
#include "workers/ebaykl_lister_text.h"

#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/queuedaction.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <memory>

using namespace ListerText;

namespace {
struct Action
{
    int code;
    const char *success;
    const char *successText;
    const char *statistic;
    const char *newState;
    const char *failure;
    const char *failureText;
};

const Action kActions[] = {
    {1, "pause", QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde auf %1 pausiert"), "pause", "PAUSED", "pausefail",
     QT_TRANSLATE_NOOP("QObject", "Die Anzeige konnte auf %1 nicht pausiert werden")},
    {2, "resume", QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde auf %1 fortgesetzt"), "resume", "ACTIVE",
     "resumefail", QT_TRANSLATE_NOOP("QObject", "Die Anzeige konnte auf %1 nicht fortgesetzt werden")},
    {3, "end", QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde auf %1 beendet"), "stop", "DELETED", "endfail",
     QT_TRANSLATE_NOOP("QObject", "Die Anzeige konnte auf %1 nicht beendet werden")}};

// One posting of the ad: its number, and the value its client takes.
struct ActionPosting
{
    QString number;
    QString handed;
};

// The canextend value that queues the action.
int queuedValue(int code)
{
    return code == 1 ? 10 : code == 2 ? 11 : 55;
}

bool skips(int code, const QString &state)
{
    if (code == 1)
        return state == QLatin1String("PAUSED");
    if (code == 2)
        return state != QLatin1String("PAUSED");
    return state == QLatin1String("DELETED");
}
} // namespace

bool EbayKl_Lister::doAction(Dbfunc *db, int code, const QString &adId)
{
    const QVariant id = Dbfunc::idValue(adId);
    const DbRead<DbRows> read = db->select(QStringLiteral("SELECT * FROM items left join ip_items_platforms ON items.id = "
                                                          "ip_items_platforms.ip_parentid WHERE id=?"),
                                           {id});
    if (!read.ok()) {
        // Still queued, the action is tried again next round.
        qWarning() << "Lister: the queued action of ad" << adId << "could not be read, tried again next round:"
                   << read.error();
        return false;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty()) {
        emit SendError(ui("Die gesuchte Anzeige konnte nicht gefunden werden"));
        return false;
    }
    // Cleared first, so a failed action is not tried again by itself, and nothing starts it a
    // second time while its requests run; one that is no longer queued is left alone.
    if (!QueuedAction::take(db, id, queuedValue(code)))
        return false;
    const Action *action = nullptr;
    for (const Action &candidate : kActions) {
        if (candidate.code == code)
            action = &candidate;
    }

    QStringList seen;
    bool changed = false;
    // The program's end cut the action short: a cancelled request is no answer.
    bool interrupted = false;
    for (const DbRow &row : rows) {
        if (interrupted)
            break;
        QMap<int, ActionPosting> postings;
        auto gather = [&](const char *accountColumn, const char *activeColumn, const char *numberColumn,
                          const QString &handed) {
            const int account = row.value(QLatin1String(accountColumn)).toInt();
            const QString number = row.value(QLatin1String(numberColumn)).toString();
            const QString key = QString::number(account) + QLatin1Char('-') + number;
            if (account < 1 || row.value(QLatin1String(activeColumn)).toInt() != 1 || number.isEmpty()
                || seen.contains(key) || postings.contains(account))
                return;
            seen << key;
            postings.insert(account, ActionPosting{number, handed.isEmpty() ? number : handed});
        };
        gather("account", "ebay_active", "itemid", QString());
        gather("account_marktde", "marktde_active", "marktdeid", QString());
        gather("account_quoka", "quoka_active", "quokaid",
               row.value(QStringLiteral("quokaid")).toString() + QStringLiteral("|||")
                   + row.value(QStringLiteral("quokaidmod")).toString());
        gather("ip_account", "ip_active", "ip_itemid", QString());

        for (auto it = postings.cbegin(); it != postings.cend(); ++it) {
            const QString title = row.value(QStringLiteral("title")).toString();
            const DbRead<DbRows> accountRead = db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {it.key()});
            if (!accountRead.ok()) {
                // Taken off the queue already: the seller hears that it was not carried out.
                qWarning() << "Lister: the account of ad" << adId << "could not be read, action not run:"
                           << accountRead.error();
                const QString told = ui("Das Konto zur Anzeige konnte nicht gelesen werden (%1), bitte erneut versuchen")
                                         .arg(Dbfunc::failureCause(accountRead.error()));
                addFullNews(db, QStringLiteral("xfail"), title, told, it.value().number);
                emit SendError(Statics::NotificationText(title, told));
                continue;
            }
            const DbRows &accounts = accountRead.value();
            if (accounts.isEmpty()) {
                addFullNews(db, QStringLiteral("xfail"), title, ui("Das Konto zur Anzeige ist nicht mehr vorhanden"),
                            it.value().number);
                continue;
            }
            const DbRow &account = accounts.first();
            const QString platform = account.value(QStringLiteral("platform")).toString();
            const QString user = account.value(QStringLiteral("username")).toString();
            const QString password = account.value(QStringLiteral("password")).toString();
            const QString token = account.value(QStringLiteral("token")).toString();
            std::unique_ptr<IApi> client;
            QString stateColumn;
            if (platform == PlatformId::ebayKleinanzeigen()) {
                client = std::make_unique<Api_Ebay_Kleinanzeigen>(user, password, Statics::GetTokenFromString(token), db);
                stateColumn = QStringLiteral("state");
            } else if (platform.toLower() == PlatformId::marktDe()) {
                client = std::make_unique<Api_MarktDe>(user, password, db);
                stateColumn = QStringLiteral("marktdestate");
            } else if (platform.toLower() == QLatin1String("quoka")) {
                client = std::make_unique<Api_Quoka>(user, password, token, db);
                stateColumn = QStringLiteral("quokastate");
            } else {
                continue;
            }
            if (!action || skips(code, row.value(stateColumn).toString()))
                continue;
            // A request started now would be cancelled at once.
            if (ThreadHelper::isAppDown()) {
                interrupted = true;
                break;
            }
            const QString &handed = it.value().handed;
            const bool ok = code == 1 ? client->PauseAd(handed) : code == 2 ? client->ResumeAd(handed)
                                                                            : client->DeleteAd(handed);
            if (!ok && ThreadHelper::isAppDown()) {
                interrupted = true;
                break;
            }
            if (!ok) {
                addFullNews(db, QLatin1String(action->failure), title, ui(action->failureText).arg(platform), adId);
                continue;
            }
            // The new state with its statistics row; told as done only once it is stored.
            const bool started = db->beginWork();
            const bool stored =
                db->addStat(QString::number(it.key()), it.value().number, QLatin1String(action->statistic),
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                && db->executeSQL(QStringLiteral("UPDATE items SET %1=? WHERE id = ?").arg(stateColumn),
                                  {QLatin1String(action->newState), id});
            if (!db->endWork(started, stored)) {
                addFullNews(db, QLatin1String(action->failure), title,
                            ui(action->successText).arg(platform) + QStringLiteral(", ")
                                + ui("der neue Status konnte aber nicht gespeichert werden (%1)")
                                      .arg(Dbfunc::failureCause(db->lastError)),
                            adId);
                continue;
            }
            addFullNews(db, QLatin1String(action->success), title, ui(action->successText).arg(platform), adId);
            changed = true;
        }
    }

    if (interrupted) {
        // Queued again for the next start, unless another action was queued meanwhile; the
        // postings already done are skipped then by their state.
        QueuedAction::putBack(db, id, queuedValue(code));
    }
    if (!changed)
        return true;
    const int folderActive = rows.first().value(QStringLiteral("folderactive")).toInt();
    const int shownIn = folderActive >= 1 ? folderActive : -9;
    // An action finished after an earlier start was cut short finds the ad filed already;
    // the counters move only with the folder.
    const int folder = rows.first().value(QStringLiteral("folder")).toInt();
    if ((code == 1 && folder == -7) || (code == 2 && folder == -9))
        return true;
    // Only from the folder it was read in: an ad moved meanwhile stays where it was moved.
    int moved = 0;
    if (code == 1 || code == 2) {
        if (!db->executeSQL(QStringLiteral("UPDATE items SET folder=? WHERE id = ? AND folder = ?"),
                            {code == 1 ? -7 : -9, id, folder}, &moved))
            qWarning().noquote() << "Lister: ad" << adId << "not moved to the folder of its state, the next refresh "
                                    "round files it:" << db->lastError;
    }
    if (code == 1 && moved > 0) {
        emit ChangeFolderCount(shownIn, -1, false);
        emit ChangeFolderCount(-7, 1, false);
    } else if (code == 2 && moved > 0) {
        emit ChangeFolderCount(-7, -1, false);
        emit ChangeFolderCount(shownIn, 1, false);
    } else if (code == 3) {
        emit ChangeFolderCount(shownIn, -1, false);
        emit ChangeFolderCount(-8, 1, false);
    }
    return true;
}
