// Posting one outbox ad: willhaben, Shpock, MarktDe and Quoka, then eBay
// Kleinanzeigen, then filing the ad and the success entries.
#include "workers/ebaykl_lister.h"
#include "workers/ebaykl_lister_text.h"
#include "workers/listedposting.h"

#include "adactions/outboxqueue.h"
#include "common/counttext.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "marketplaces/formserviceclient.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

#include <utility>

using namespace ListerText;

namespace {
// What tells the four marketplaces apart in the posting.
struct MarketColumns
{
    const char *number;
    const char *state;
    const char *changed;
    const char *account;
    const char *prefix;
    bool platformRow; // the posting lives in ip_items_platforms
};

const MarketColumns &columnsOf(int market)
{
    static const MarketColumns columns[] = {
        {"ip_itemid", "ip_state", "ip_do_update", "ip_account", QT_TRANSLATE_NOOP("QObject", "willhaben: %1"), true},
        {"ip_itemid", "ip_state", "ip_do_update", "ip_account", QT_TRANSLATE_NOOP("QObject", "shpock: %1"), true},
        {"marktdeid", "marktdestate", "do_update_marktde", "account_marktde", QT_TRANSLATE_NOOP("QObject", "MarktDe: %1"),
         false},
        {"quokaid", "quokastate", "do_update_quoka", "account_quoka", QT_TRANSLATE_NOOP("QObject", "Quoka: %1"), false}};
    return columns[market];
}

const QString kAccountColumns = QStringLiteral(
    "a.token,a.impress,a.footer,a.username,a.password,a.myname AS accountmyname,a.postalcode AS accountpostalcode,"
    "a.myphone AS accountmyphone,a.street AS accountstreet");

QString rowsQuery(int market)
{
    switch (market) {
    case 0:
        return QStringLiteral("SELECT a.platform, a.extradata, a.iscompany, a.citylong, a.currency AS accountcurrency, ")
            + kAccountColumns
            + QStringLiteral(",a.country AS accountcountry,i.*, ip.*  FROM accounts a, items i, ip_items_platforms ip "
                             "WHERE ip.ip_parentid=i.id AND ip.ip_platformtype=? AND i.id=? AND a.id=ip.ip_account AND "
                             "ip.ip_active=1 AND (a.extradata IS NULL OR a.extradata = '')");
    case 1:
        return QStringLiteral("SELECT a.platform, a.extradata, a.iscompany, a.citylong, a.currency AS accountcurrency, ")
            + kAccountColumns
            + QStringLiteral(",i.*, ip.*  FROM accounts a, items i, ip_items_platforms ip WHERE ip.ip_parentid=i.id AND "
                             "ip.ip_platformtype=? AND i.id=? AND a.id=ip.ip_account AND ip.ip_active=1");
    default:
        return QStringLiteral("SELECT a.platform, a.iscompany, ") + kAccountColumns
            + (market == 2 ? QStringLiteral(",i.*  FROM accounts a, items i WHERE i.id=? AND a.id=i.account_marktde AND "
                                            "i.marktde_active=1")
                           : QStringLiteral(",i.*  FROM accounts a, items i WHERE i.id=? AND a.id=i.account_quoka AND "
                                            "i.quoka_active=1"));
    }
}

QString platformType(int market)
{
    return market == 0 ? PlatformId::willhaben() : PlatformId::shpock();
}

bool queuedFromOnline(const DbRow &row)
{
    const int from = row.value(QStringLiteral("folderold")).toInt();
    return from == -9 || from == -7;
}
} // namespace

bool EbayKl_Lister::doList(const QString &adId, const QString *progressTitle)
{
    Posting posting;
    posting.adId = adId;
    posting.id = Dbfunc::idValue(adId);
    // The progress entry and the hold in one write.
    const bool started = m_db->beginWork();
    m_holdEntries = true;
    // Unread, the status could not be given back when the posting is put off: the ad is not taken.
    const DbRead<QString> heldError = m_db->selectOne(QStringLiteral("SELECT lasterror FROM items WHERE id=?"), {posting.id});
    if (heldError.ok())
        posting.heldError = heldError.value();
    else
        qWarning() << "Lister: ad" << adId << "could not be read, it is posted in a later round:" << heldError.error();
    // Only an ad nobody holds is taken: another workstation that read the same outbox
    // may have taken it since, and is posting it now.
    int taken = 0;
    const bool held = heldError.ok() && m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror='', is_edit=1 WHERE id=? AND is_edit=0"),
                                       {posting.id}, &taken)
        && taken == 1;
    if (held && progressTitle) {
        posting.progressEntry = writeEntry(m_db, QStringLiteral("progress"), *progressTitle,
                                           ui("Anzeige wird gerade bearbeitet"), adId, QString(""));
        m_heldEntries.removeAll(posting.progressEntry);
    }
    m_holdEntries = false;
    if (!m_db->endWork(started, held)) {
        m_heldEntries.clear();
        return false;
    }
    // The progress entry goes when the posting ends, on every road, after the ad's own state.
    struct EndOfProgress
    {
        EbayKl_Lister *worker;
        Posting &posting;
        ~EndOfProgress() { worker->dropProgress(posting); }
    } endOfProgress{this, posting};
    // It is shown once a marketplace answered: a posting put off before, while offline, leaves
    // nothing in the feed. The maker's clock, asked first, says nothing of the marketplaces.
    if (posting.progressEntry > 0) {
        const DbRead<QList<NewsItem>> progress =
            m_db->selectNews(QStringLiteral("id=") + QString::number(posting.progressEntry));
        if (progress.ok())
            posting.progress = progress->value(0);
        else
            qWarning() << "Lister: the progress entry of ad" << adId << "could not be read, it is not shown:"
                       << progress.error();
    }
    RequestWatch::NoConnectionProbe reached;
    const QString clock = FormServiceClient::timeServiceUrl();
    reached.whenAnswered([this, &posting, &clock](const QUrl &url) {
        if (!url.toString().startsWith(clock))
            showProgress(posting);
    });
    const DbRead<DbRows> ads = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {posting.id});
    if (!ads.ok()) {
        // Nothing is posted from an ad that could not be read: it waits in the outbox as it was.
        qWarning() << "Lister: ad" << adId << "could not be read, it is posted in a later round:" << ads.error();
        putOff(posting);
        return false;
    }
    // Deleted between the queue query and now: nothing to post, nothing to touch.
    if (ads->isEmpty())
        return true;
    posting.ad = ads->first();
    posting.shownTitle = text(posting.ad, "title");
    QString unread;
    if (!Statics::ReplaceShortCuts(posting.ad, posting.shownTitle, m_db, &unread)) {
        // Its texts would go out with the shortcut codes in them.
        qWarning() << "Lister: the text shortcuts could not be read, ad" << adId << "is posted in a later round:" << unread;
        putOff(posting);
        return false;
    }

    // The hold ends with the posting on every road but a reported failure, which
    // parks the ad in the outbox with its text until the user queues it again.
    // An exception lets the hold go as well, so the ad is not stuck unseen.
    struct Release
    {
        EbayKl_Lister *worker;
        Posting &posting;
        ~Release()
        {
            if (posting.release && !posting.released && (posting.allOk || posting.leftOutbox)
                && !worker->m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0 WHERE id=? AND is_edit=1"),
                                             {posting.id}))
                worker->tellStillHeld(posting);
        }
    } release{this, posting};

    for (Market market : {Market::Willhaben, Market::Shpock, Market::MarktDe, Market::Quoka}) {
        postOn(market, posting);
        if (posting.ended) {
            storeWriteBack(posting);
            return true;
        }
        if (ThreadHelper::isAppDown()) {
            putOff(posting);
            return true;
        }
    }
    postOnEbay(posting);
    if (posting.ended) {
        storeWriteBack(posting);
        return true;
    }
    fileAd(posting);
    return true;
}

void EbayKl_Lister::postOn(Market market, Posting &posting)
{
    const int index = static_cast<int>(market);
    const MarketColumns &columns = columnsOf(index);
    QVariantList values;
    if (columns.platformRow)
        values << platformType(index);
    values << posting.id;
    const DbRead<DbRows> rows = m_db->select(rowsQuery(index), values);
    if (!rows.ok()) {
        // Whether and how the ad goes there is unknown: the posting waits for a later round.
        qWarning() << "Lister: the posting of ad" << posting.adId << "could not be read, put off:" << rows.error();
        return putOff(posting);
    }
    if (rows->isEmpty())
        return;
    const DbRow &row = rows->first();
    const QString number = text(row, columns.number);
    const QString state = text(row, columns.state);
    const bool active = state.contains(QLatin1String("ACTIVE"))
        || (market == Market::Quoka && state == QLatin1String("PAUSED"));
    const bool online = active && !number.isEmpty() && queuedFromOnline(row);
    if (!number.isEmpty() && !online)
        return;
    const QString prefix = ui(columns.prefix);
    const DbRead<bool> duplicate = number.isEmpty() ? isDuplicate(market, row) : DbRead<bool>::read(false);
    if (!duplicate.ok()) {
        // Unread, the check is neither "not online" (a second copy) nor "online" (a false refusal).
        qWarning() << "Lister: the duplicate check of ad" << posting.adId << "could not run, put off:"
                   << duplicate.error();
        return putOff(posting);
    }
    if (duplicate.value()) {
        SetAndEmitFail(prefix.arg(ui("Die Anzeige ist bereits mit identischem Titel und Preis online")), posting.adId,
                       text(row, "title"));
        posting.allOk = false;
        return;
    }

    Outcome &outcome = market == Market::Willhaben ? posting.willhaben
        : market == Market::Shpock                 ? posting.shpock
        : market == Market::MarktDe                ? posting.marktde
                                                   : posting.quoka;
    QString handedBack = number;
    QString password;
    bool ok = false;
    const RequestWatch::NoConnectionProbe probe;
    switch (market) {
    case Market::Willhaben: ok = doWillhaben(row, handedBack); break;
    case Market::Shpock: ok = doShpock(row, handedBack); break;
    case Market::MarktDe: ok = doMarktde(row, handedBack); break;
    case Market::Quoka: ok = doQuoka(row, handedBack, password); break;
    }
    if (!ok && probe.answerLost())
        return leaveUnknown(posting, prefix, text(row, "title"), probe.lostHost());
    if (!ok && probe.met()) {
        m_unreachableHost = probe.host();
        m_noConnection = true;
        return putOff(posting);
    }

    if (ok) {
        outcome.unchanged = row.value(QLatin1String(columns.changed)).toInt() == 0;
        if (number.isEmpty()) {
            writeListed(market, row, posting, handedBack, password);
            outcome.listed = true;
        } else {
            writeUpdated(market, row, posting);
            outcome.updated = true;
        }
        return;
    }

    if (market == Market::Shpock) {
        if (lastError.toLower().contains(QLatin1String("a session is")))
            lastError = ui("Login abgelaufen, Konto in den Einstellungen bearbeiten und speichern");
        if (lastError.contains(QLatin1String("recaptcha"))) {
            // The ad goes back into the queue and a later round tries again.
            SetAndEmitFail(ui("CAPTCHA! Ich warte 2 Minuten und inseriere dann..."), posting.adId, text(row, "title"));
            if (!m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0, lasterror=? WHERE id=?"),
                                  {QStringLiteral("WILLSEND") + ui("Wird demnächst inseriert/aktualisiert..."), posting.id}))
                tellStillHeld(posting);
            posting.ended = true;
            posting.release = false;
            return;
        }
    } else if (market == Market::Quoka && lastError == QLatin1String("Bitte auswählen.")) {
        lastError = ui("Im Quoka Profil auf der Webseite wurde kein Name und PLZ hinterlegt");
    }
    SetAndEmitFail(prefix.arg(lastError), posting.adId, text(row, "title"));
    posting.allOk = false;
}

void EbayKl_Lister::putOff(Posting &posting)
{
    posting.ended = true;
    // An ad whose failure was already told stays parked with it, as after any failure.
    posting.release = false;
    if (!posting.allOk)
        return;
    // What the marketplaces before answered stands first: released without it, the ad would be
    // posted there a second time.
    if (!storeWriteBack(posting))
        return;
    // An empty status goes back as '' (the column takes no NULL).
    const QString status = posting.heldError.isNull() ? QStringLiteral("") : posting.heldError;
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0, lasterror=? WHERE id=? AND is_edit=1"),
                          {status, posting.id}))
        tellStillHeld(posting);
}

void EbayKl_Lister::tellStillHeld(const Posting &posting)
{
    // Held, the ad is not posted by itself again: the seller queues it anew.
    qWarning() << "Lister: ad" << posting.adId << "stays held, its hold could not be released:" << m_db->lastError;
    if (!m_failedAds.contains(posting.adId))
        m_failedAds << posting.adId;
    m_lastFailure = ui("Die Anzeige %1 bleibt im Ausgang angehalten (%2), bitte reihe sie erneut ein")
                        .arg(posting.shownTitle, Dbfunc::failureCause(m_db->lastError));
}

void EbayKl_Lister::leaveUnknown(Posting &posting, const QString &prefix, const QString &title, const QString &host)
{
    posting.allOk = false;
    posting.ended = true;
    posting.release = false;
    const QString reason = prefix.arg(ui("Das Inserieren wurde gesendet, die Antwort von %1 blieb aus. Ob die Anzeige "
                                         "online ist, ist unbekannt: bitte im Konto prüfen, bevor Du sie erneut "
                                         "einstellst. Sie wird nicht von selbst noch einmal gesendet.")
                                          .arg(host));
    // Held apart from a failure: no automatic re-queueing (a shop's article update) lets it go.
    if (storeUnanswered(posting.adId, reason)) {
        SetAndEmitFail(reason, posting.adId, title);
        return;
    }
    // Refused past the bound: parked as an ordinary failure, a shop pass could queue it again.
    // This run keeps the hold itself, never sends the ad again and stores the hold every round.
    m_unanswered.insert(posting.adId, reason);
    qWarning() << "Lister: ad" << posting.adId << "lost its posting's answer, its hold is kept in memory:"
               << m_db->lastError;
    SetAndEmitFail(reason + QLatin1Char(' ')
                       + ui("Der Vermerk konnte nicht gespeichert werden (%1); bis er gespeichert ist, sendet "
                            "Adverdo sie in diesem Lauf nicht noch einmal.")
                             .arg(Dbfunc::failureCause(m_db->lastError)),
                   posting.adId, title);
}

bool EbayKl_Lister::storeUnanswered(const QString &adId, const QString &reason)
{
    // An ad the seller took out of the outbox meanwhile is left where it went.
    return m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=?, lasterror=? WHERE id=? AND folder=-2"),
                            {OutboxQueue::kResultUnknown, reason, Dbfunc::idValue(adId)});
}

void EbayKl_Lister::storeUnansweredHolds()
{
    for (auto it = m_unanswered.begin(); it != m_unanswered.end();) {
        if (!storeUnanswered(it.key(), it.value())) {
            qWarning() << "Lister: the hold of ad" << it.key() << "is still not stored, tried again next round:"
                       << m_db->lastError;
            return;
        }
        it = m_unanswered.erase(it);
    }
}

void EbayKl_Lister::showProgress(Posting &posting)
{
    if (posting.progress.id <= 0 || std::exchange(posting.progressShown, true))
        return;
    emit sendaddNewsItem(posting.progress);
}

void EbayKl_Lister::dropProgress(Posting &posting)
{
    const int entry = std::exchange(posting.progressEntry, 0);
    if (entry <= 0)
        return;
    // Left behind, it would not be listed again: a start lists no progress entries.
    if (!m_db->executeSQL(QStringLiteral("DELETE FROM itemshistory WHERE id=?"), {entry}))
        qWarning() << "Lister: the progress entry" << entry << "could not be removed:" << m_db->lastError;
    if (!std::exchange(posting.progressShown, false))
        return;
    NewsItem gone;
    gone.id = entry;
    gone.infotype = QStringLiteral("progress");
    gone.platform = posting.adId;
    emit sendremoveNewsItem(gone);
}

void EbayKl_Lister::tellNoConnection(const QString &adId, const QString &host)
{
    if (!m_offline.begins())
        return;
    const QString text = countText(kNoConnectionSeconds,
                                   ui("Keine Internetverbindung (%2 nicht erreichbar). Die Anzeigen bleiben im "
                                      "Ausgang, nächster Versuch in %1 Sekunde."),
                                   ui("Keine Internetverbindung (%2 nicht erreichbar). Die Anzeigen bleiben im "
                                      "Ausgang, nächster Versuch in %1 Sekunden."))
                             .arg(host);
    const QString title = ui("Anzeigen im Ausgang");
    // The entry names the ad tried, so its row in the outbox shows its state again.
    emitwhat(QStringLiteral("newaderror"), title, text, adId);
    // The notice has the entry's title: where it lands in the feed, the feed lists it once.
    emit SendError(Statics::NotificationText(title, text));
}

DbRead<bool> EbayKl_Lister::isDuplicate(Market market, const Row &row)
{
    // Titles compare as the database's LIKE does, without wildcards from the title itself.
    const QString title = text(row, "title");
    const QString titleLiteral = Dbfunc::likeLiteral(title);
    const int price = row.value(QStringLiteral("price")).toInt();
    DbRead<int> found = DbRead<int>::read(0);
    switch (market) {
    case Market::Willhaben:
    case Market::Shpock:
        found = m_db->selectCount(
                   QStringLiteral("SELECT i.id FROM items i, ip_items_platforms ip WHERE ip.ip_parentid=i.id AND "
                                  "ip.ip_platformtype=? AND ")
                       + sameTitle(QStringLiteral("i.title"), m_db->isMysql)
                       + QStringLiteral(" AND (i.folder = -9 OR i.folder = -7) AND (ip.ip_state LIKE 'ACTIVE%' OR "
                                        "ip.ip_state='PAUSED') AND ip.ip_account = ?"),
                   {platformType(static_cast<int>(market)), title, titleLiteral,
                    row.value(QStringLiteral("ip_account")).toInt()});
        break;
    case Market::MarktDe:
        found = m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE ") + sameTitle(QStringLiteral("title"), m_db->isMysql)
                                     + QStringLiteral(" AND price=? AND (folder = -9 OR folder = -7) AND (marktdestate "
                                                      "LIKE 'ACTIVE%' OR marktdestate='PAUSED') AND account_marktde = ?"),
                                 {title, titleLiteral, price, row.value(QStringLiteral("account_marktde")).toInt()});
        break;
    case Market::Quoka:
        found = m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE ") + sameTitle(QStringLiteral("title"), m_db->isMysql)
                                     + QStringLiteral(" AND postalcode = ? AND price=? AND (quokastate LIKE 'ACTIVE%' OR "
                                                      "quokastate='PAUSED') AND (folder = -9 OR folder = -7) AND "
                                                      "account_quoka = ?"),
                                 {title, titleLiteral, text(row, "postalcode"), price,
                                  row.value(QStringLiteral("account_quoka")).toInt()});
        break;
    }
    if (!found.ok())
        return found.failedAs<bool>();
    return DbRead<bool>::read(found.value() > 0);
}

void EbayKl_Lister::writeListed(Market market, const Row &row, Posting &posting, const QString &number,
                                const QString &password)
{
    const ListedPosting::Marketplace listed = market == Market::Willhaben ? ListedPosting::Marketplace::Willhaben
        : market == Market::Shpock                                      ? ListedPosting::Marketplace::Shpock
        : market == Market::MarktDe                                     ? ListedPosting::Marketplace::MarktDe
                                                                        : ListedPosting::Marketplace::Quoka;
    writeAnswer(posting,
                ListedPosting::statements(listed, posting.id, row.value(QStringLiteral("ip_id")), number, password));
}

void EbayKl_Lister::writeUpdated(Market market, const Row &row, Posting &posting)
{
    const MarketColumns &columns = columnsOf(static_cast<int>(market));
    const QString state = row.value(QStringLiteral("folderold")).toInt() == -7 ? QStringLiteral("PAUSED")
                                                                                : QStringLiteral("ACTIVE");
    if (columns.platformRow)
        writeAnswer(posting, {qMakePair(QStringLiteral("UPDATE ip_items_platforms SET ip_do_update=0, ip_state=? WHERE "
                                                       "ip_id=?"),
                                        QVariantList{state, row.value(QStringLiteral("ip_id"))})});
    else
        writeAnswer(posting, {qMakePair(QStringLiteral("UPDATE items SET %1=0, %2=? WHERE id=?")
                                            .arg(QLatin1String(columns.changed), QLatin1String(columns.state)),
                                        QVariantList{state, posting.id})});
}

void EbayKl_Lister::writeAnswer(Posting &posting, const QList<QPair<QString, QVariantList>> &statements)
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const auto &statement : statements)
        ok = ok && m_db->executeSQL(statement.first, statement.second);
    if (m_db->endWork(started, ok))
        return;
    qWarning() << "Lister: the marketplace answer for ad" << posting.adId << "is kept for the filing:" << m_db->lastError;
    posting.writeBack << statements;
}

void EbayKl_Lister::fileAd(Posting &posting)
{
    const DbRow &ad = posting.ad;
    const int folderOld = ad.value(QStringLiteral("folderold")).toInt();
    const int folderActive = ad.value(QStringLiteral("folderactive")).toInt();
    const QVariant parent = ad.value(QStringLiteral("parentad"));
    const bool shopArticle = !text(ad, "externalid").isEmpty();
    // Unread, the template stays: nothing is deleted on a setting that could not be read.
    const OptionRead killTemplate = m_db->getOption(QStringLiteral("KillTemplate"));
    if (!killTemplate.ok())
        qWarning() << "Lister: KillTemplate could not be read, the template of ad" << posting.adId << "is kept:"
                   << killTemplate.error();
    const bool keepTemplates =
        !killTemplate.ok() || killTemplate.valueOr(QStringLiteral("0")) == QLatin1String("0") || shopArticle;
    const int activeFolder = folderActive != 0 && folderActive != -9 ? folderActive : -9;
    const bool anyListed = posting.willhaben.listed || posting.shpock.listed || posting.marktde.listed
        || posting.quoka.listed || posting.ebay.listed;
    const QString clearTemplate = QStringLiteral(
        "starttime='',enddate='',itemid='',state='',marktdeid='',marktdestate='',quokaid='',quokaidmod='',"
        "quokastate='',folder=? WHERE id=?");

    // One unit: what the eBay Kleinanzeigen step learned, the filing, the success entries and
    // the end of the hold. The window hears of it only once the database holds it.
    QList<QPair<int, int>> counters;
    QString entryIds = posting.adId;
    const bool started = m_db->beginWork();
    m_holdEntries = true;
    bool ok = true;
    auto run = [&](const QString &sql, const QVariantList &values) { ok = ok && m_db->executeSQL(sql, values); };
    for (const auto &statement : posting.writeBack)
        run(statement.first, statement.second);
    for (const QString &entry : posting.workEntries)
        ok = ok && Statics::addWorkEntry(m_db, posting.adId, entry);

    if (posting.allOk) {
        // The ad leaves the folder it was read in; one the seller moved meanwhile stays there.
        int moved = 0;
        const QVariantList fromRead{posting.id, posting.ad.value(QStringLiteral("folder"))};
        if (folderOld == -9 || folderOld == -7 || folderOld == -8) {
            const int target = folderOld == -8 ? activeFolder : folderOld == -9 ? activeFolder : folderOld;
            ok = ok
                && m_db->executeSQL(folderOld == -8 ? QStringLiteral("UPDATE items SET folder=-9 WHERE id=? AND folder=?")
                                                    : QStringLiteral("UPDATE items SET folder=folderold WHERE id=? AND "
                                                                     "folder=?"),
                                    fromRead, &moved);
            if (moved > 0)
                counters << qMakePair(-2, -1) << qMakePair(target, 1);
            if (parent.toInt() > 0)
                run(QStringLiteral("UPDATE items SET hasonline=1,hasonlinesince=? WHERE id=?"), {stamp(), parent});
        } else {
            counters << qMakePair(-2, -1);
            const int copy = m_db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), posting.adId, QString(),
                                                QString());
            // Without a copy no row would carry the marketplace numbers: the ad stays as it is.
            ok = ok && copy > 0;
            if (ok && !keepTemplates) {
                run(QStringLiteral("DELETE FROM items WHERE id=?"), {posting.id});
            } else if (ok) {
                run(QStringLiteral("UPDATE items SET parentad = ? WHERE id=?"), {posting.id, copy});
                run(QStringLiteral("UPDATE ip_items_platforms SET ip_state='', ip_itemid='', ip_starttime='', "
                                   "ip_enddate='', ip_viewcount=0, ip_watchcount=0, ip_commentcount=0 WHERE ip_parentid=?"),
                    {posting.id});
                run(QStringLiteral("UPDATE items SET totalviewcount=0, totalwatchcount=0, ") + clearTemplate,
                    {folderOld, posting.id});
                counters << qMakePair(folderOld, 1);
            }
            run(QStringLiteral("UPDATE items SET folder=-9, is_edit=0 WHERE id=?"), {copy});
            counters << qMakePair(activeFolder, 1);
            if (ok && keepTemplates)
                run(QStringLiteral("UPDATE items SET hasonline=0 WHERE id=?"), {posting.id});
            entryIds += QLatin1Char(',') + QString::number(copy);
        }
    } else if (anyListed && (folderOld > 0 || folderOld == -10) && keepTemplates) {
        // The online part leaves the template and waits in the outbox as an ad of the active folder.
        const int copy =
            m_db->DuplicateRow(QStringLiteral("items"), QStringLiteral("id"), posting.adId, QString(), QString());
        ok = ok && copy > 0;
        run(QStringLiteral("UPDATE items SET parentad = ?, folderold=-9 WHERE id=?"), {posting.id, copy});
        run(QStringLiteral("UPDATE ip_items_platforms SET ip_state='', ip_itemid='', ip_starttime='', ip_enddate='', "
                           "ip_viewcount=0, ip_watchcount=0 WHERE ip_parentid=?"),
            {posting.id});
        run(QStringLiteral("UPDATE items SET totalviewcount=0, totalwatchcount=0, hasonline=1, hasonlinesince=?,")
                + clearTemplate,
            {stamp(), folderOld, posting.id});
        counters << qMakePair(folderOld, 1);
        posting.leftOutbox = true;
    }

    if (ok)
        sendSuccessEntries(posting, entryIds);
    const bool release = ok && posting.release && (posting.allOk || posting.leftOutbox);
    if (release)
        ok = ok && m_db->executeSQL(QStringLiteral("UPDATE items SET is_edit=0 WHERE id=? AND is_edit=1"), {posting.id});
    m_holdEntries = false;

    if (!m_db->endWork(started, ok)) {
        m_heldEntries.clear();
        const QString error = m_db->lastError;
        qWarning() << "Lister: filing of ad" << posting.adId << "failed:" << error;
        // When even the marketplace's answer does not stand, that is what the seller must hear.
        if (storeWriteBack(posting))
            SetAndEmitFail(ui("Die Anzeige konnte nicht abgelegt werden: %1").arg(error), posting.adId, posting.shownTitle);
        posting.allOk = false;
        posting.leftOutbox = false;
        return;
    }
    posting.released = release;
    for (const auto &counter : counters)
        emit ChangeFolderCount(counter.first, counter.second, false);
    sendHeldEntries(m_db);
}

// Should the filing fail, the marketplace numbers and states are written alone: lost,
// the next round would post the ad a second time.
bool EbayKl_Lister::storeWriteBack(Posting &posting)
{
    if (posting.writeBack.isEmpty() && posting.workEntries.isEmpty())
        return true;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const auto &statement : posting.writeBack)
        ok = ok && m_db->executeSQL(statement.first, statement.second);
    for (const QString &entry : posting.workEntries)
        ok = ok && Statics::addWorkEntry(m_db, posting.adId, entry);
    if (m_db->endWork(started, ok)) {
        posting.writeBack.clear();
        posting.workEntries.clear();
        return true;
    }
    const QString error = m_db->lastError;
    qWarning() << "Lister: the marketplace answer for ad" << posting.adId << "could not be stored:" << error;
    // Held: a release would queue the ad for a posting it already had.
    posting.release = false;
    posting.allOk = false;
    SetAndEmitFail(ui("Die Antwort des Marktplatzes konnte nicht gespeichert werden (%1). Bitte prüfe die Anzeige "
                      "online, bevor Du sie erneut einreihst")
                       .arg(Dbfunc::failureCause(error)),
                   posting.adId, posting.shownTitle);
    return false;
}

void EbayKl_Lister::sendSuccessEntries(const Posting &posting, const QString &entryIds)
{
    struct Entry
    {
        const Outcome &outcome;
        const char *listed;
        const char *updated;
    };
    const Entry entries[] = {
        {posting.marktde, QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf MarktDe inseriert"),
         QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf MarktDe aktualisiert")},
        {posting.ebay, QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf eBay Kleinanzeigen inseriert"),
         QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf eBay Kleinanzeigen aktualisiert")},
        {posting.quoka, QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf Quoka inseriert"),
         QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf Quoka aktualisiert")},
        {posting.shpock, QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf shpock inseriert"),
         QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf shpock aktualisiert")},
        {posting.willhaben, QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf willhaben inseriert"),
         QT_TRANSLATE_NOOP("QObject", "Die Anzeige wurde erfolgreich auf willhaben aktualisiert")}};
    bool changed = false;
    for (const Entry &entry : entries) {
        if (entry.outcome.listed) {
            emitwhat(QStringLiteral("newad"), posting.shownTitle, ui(entry.listed), entryIds);
            changed = true;
        } else if (entry.outcome.updated && !entry.outcome.unchanged) {
            emitwhat(QStringLiteral("editad"), posting.shownTitle, ui(entry.updated), entryIds);
            changed = true;
        } else if (entry.outcome.updated) {
            emitwhat(QStringLiteral("editad"), posting.shownTitle, QStringLiteral("NO"), entryIds);
        }
    }
    if (posting.allOk && !changed)
        emitwhat(QStringLiteral("isokfolder"), posting.shownTitle, ui("Keine Änderungen notwendig"), entryIds);
}
