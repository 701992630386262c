#include "conversations/conversationactions.h"

#include "adactions/marketplaceclients.h"
#include "common/marketplacehosts.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "marketplaces/api_kalaydo.h"
#include "marketplaces/api_marktde.h"
#include "marketplaces/api_quoka.h"
#include "marketplaces/api_willhaben.h"
#include "marketplaces/blockinghttp.h"
#include "storage/clientnotices.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QUrl>

#include <memory>

namespace {

QString text(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

// The conversation marketplaces, as an account's platform tells them. kalaydo has
// conversations but no ads, so the ad actions' list leaves it out.
enum class Market { None, EbayKleinanzeigen, MarktDe, Willhaben, Kalaydo, Quoka };

Market marketOf(const QString &platform)
{
    if (platform.toLower() == PlatformId::kalaydo())
        return Market::Kalaydo;
    switch (MarketplaceClients::marketplaceOf(platform)) {
    case Marketplace::EbayKleinanzeigen:
        return Market::EbayKleinanzeigen;
    case Marketplace::MarktDe:
        return Market::MarktDe;
    case Marketplace::Willhaben:
        return Market::Willhaben;
    case Marketplace::Quoka:
        return Market::Quoka;
    case Marketplace::Shpock:
    case Marketplace::None:
        break;
    }
    return Market::None;
}

// Folder counters know the messages root as -4; conversations store it as 0.
int counterFolder(int folder)
{
    return folder == 0 ? -4 : folder;
}

QString notice(const char *kind, const QString &id, const QString &value)
{
    return QLatin1String(kind) + id + QLatin1Char(':') + value;
}

} // namespace

ConversationActions::ConversationActions(Dbfunc *db) : m_db(db) {}

namespace {
DbRead<DbRow> firstRow(const DbRead<DbRows> &rows)
{
    return rows.ok() ? DbRead<DbRow>::read(rows->value(0)) : rows.failedAs<DbRow>();
}
} // namespace

DbRead<DbRow> ConversationActions::accountOf(const QString &accountId)
{
    return firstRow(m_db->select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {Dbfunc::idValue(accountId)}));
}

DbRead<DbRow> ConversationActions::conversationRow(const QString &id)
{
    return firstRow(m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE id=?"), {Dbfunc::idValue(id)}));
}

ConversationOutcome ConversationActions::unread(const QString &error)
{
    qWarning().noquote() << "Conversation action not run: what it acts on could not be read:" << error;
    ConversationOutcome outcome;
    outcome.stored = false;
    outcome.storeError = error;
    return outcome;
}

DbRead<ConversationRef> ConversationActions::refFor(const QString &id)
{
    ConversationRef ref;
    const DbRead<DbRow> read = conversationRow(id);
    if (!read.ok())
        return read.failedAs<ConversationRef>();
    const DbRow &row = *read;
    if (row.isEmpty())
        return DbRead<ConversationRef>::read(ref);
    ref.id = text(row, "id");
    ref.account = text(row, "account");
    ref.cid = text(row, "cid");
    ref.folder = row.value(QStringLiteral("folder")).toInt();
    ref.unread = row.value(QStringLiteral("unread")).toInt();
    return DbRead<ConversationRef>::read(ref);
}

QString ConversationActions::label(const DbRow &conversation)
{
    const QString partner = partnerOf(conversation).second;
    const QString title = text(conversation, "adtitle");
    if (partner.isEmpty())
        return title;
    return title.isEmpty() ? partner : partner + QStringLiteral(" (") + title + QLatin1Char(')');
}

QPair<QString, QString> ConversationActions::partnerOf(const DbRow &conversation)
{
    const bool selling = text(conversation, "role").toLower() == QLatin1String("seller");
    QPair<QString, QString> partner = selling
        ? qMakePair(text(conversation, "useridbuyer"), text(conversation, "buyername"))
        : qMakePair(text(conversation, "useridseller"), text(conversation, "sellername"));
    // Quoka conversations know the partner only by the conversation.
    if (text(conversation, "platform") == PlatformId::quoka())
        partner.first = text(conversation, "cidlong");
    return partner;
}

bool ConversationActions::marketplaceCall(Call call, const DbRow &account, const ConversationRef &row,
                                          const QString &cidLong, bool report, QString &error)
{
    const QString user = text(account, "username");
    const QString password = text(account, "password");
    const QString thread = call == Call::Delete ? QStringLiteral("TRASH") : QStringLiteral("BLOCK");
    bool ok = true;
    switch (marketOf(text(account, "platform"))) {
    case Market::EbayKleinanzeigen: {
        Api_Ebay_Kleinanzeigen client(user, password, Statics::GetTokenFromString(text(account, "token")), nullptr);
        ok = call == Call::Delete ? client.DeleteConversation(row.cid) : client.BlockUser(row.cid, report);
        error = client.GetLastErrorMessage();
        break;
    }
    case Market::MarktDe: {
        Api_MarktDe client(user, password, m_db);
        ok = client.ExecuteMailboxThreadAction(row.cid, thread);
        error = client.GetLastErrorMessage();
        break;
    }
    case Market::Kalaydo: {
        Api_Kalaydo client(user, password, m_db);
        ok = client.ExecuteMailboxThreadAction(row.cid, thread);
        error = client.GetLastErrorMessage();
        break;
    }
    case Market::Willhaben:
        if (call == Call::Delete) {
            Api_Willhaben client(user, password, text(account, "extradata"), text(account, "token"), m_db);
            ok = client.DeleteConversation(cidLong);
            error = client.GetLastErrorMessage();
        }
        break;
    case Market::Quoka:
        if (call == Call::Delete) {
            Api_Quoka client(user, password, text(account, "token"), m_db);
            ok = client.DeleteConversation(cidLong);
            error = client.GetLastErrorMessage();
        }
        break;
    case Market::None:
        break;
    }
    if (ok)
        error.clear();
    return ok;
}

bool ConversationActions::inOneUnit(ConversationOutcome &outcome, const std::function<bool()> &writes)
{
    const bool started = m_db->beginWork();
    const bool ok = writes();
    const QString error = m_db->lastError;
    outcome.stored = m_db->endWork(started, ok);
    if (!outcome.stored) {
        outcome.storeError = error.isEmpty() ? m_db->lastError : error;
        outcome.finished.clear();
        outcome.counters.clear();
    }
    return outcome.stored;
}

ConversationOutcome ConversationActions::archive(const QList<ConversationRef> &rows, bool restore)
{
    ConversationOutcome outcome;
    QList<bool> counted;
    for (const ConversationRef &row : rows) {
        const DbRead<DbRow> accountRead = accountOf(row.account);
        if (!accountRead.ok())
            return unread(accountRead.error());
        const DbRow &account = *accountRead;
        counted << !account.isEmpty();
        if (restore || account.isEmpty())
            continue;
        const DbRead<DbRow> conversationRead = conversationRow(row.id);
        if (!conversationRead.ok())
            return unread(conversationRead.error());
        const DbRow &conversation = *conversationRead;
        QString error;
        if (!marketplaceCall(Call::Delete, account, row, text(conversation, "cidlong"), false, error))
            outcome.refused.append({label(conversation), error});
    }
    inOneUnit(outcome, [&] {
        for (const ConversationRef &row : rows)
            if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET archiv=? WHERE id=?"),
                                  {restore ? 0 : 1, Dbfunc::idValue(row.id)}))
                return false;
        return true;
    });
    if (!outcome.stored)
        return outcome;
    for (int i = 0; i < rows.size(); ++i) {
        outcome.finished << rows.at(i).id;
        // Counters count unread, not archived conversations of existing accounts.
        if (rows.at(i).unread == 1 && counted.at(i))
            outcome.counters[counterFolder(rows.at(i).folder)] += restore ? 1 : -1;
    }
    return outcome;
}

ConversationOutcome ConversationActions::deletePermanently(const QList<ConversationRef> &rows, bool archived)
{
    ConversationOutcome outcome;
    // Per row: the trash record's messageid, null when the account is gone.
    QStringList trash;
    for (const ConversationRef &row : rows) {
        const DbRead<DbRow> accountRead = accountOf(row.account);
        if (!accountRead.ok())
            return unread(accountRead.error());
        const DbRow &account = *accountRead;
        if (account.isEmpty()) {
            trash << QString();
            continue;
        }
        const DbRead<DbRow> conversationRead = conversationRow(row.id);
        if (!conversationRead.ok())
            return unread(conversationRead.error());
        const DbRow &conversation = *conversationRead;
        const QString cidLong = text(conversation, "cidlong");
        QString key;
        switch (marketOf(text(account, "platform"))) {
        case Market::EbayKleinanzeigen:
        case Market::MarktDe:
        case Market::Kalaydo:
            key = row.cid;
            break;
        case Market::Willhaben:
        case Market::Quoka:
            key = cidLong;
            break;
        case Market::None:
            break;
        }
        trash << Statics::HashString(key + row.dateText);
        QString error;
        if (!archived && !marketplaceCall(Call::Delete, account, row, cidLong, false, error))
            outcome.refused.append({label(conversation), error});
    }
    inOneUnit(outcome, [&] {
        QStringList notices;
        for (int i = 0; i < rows.size(); ++i) {
            const QString id = rows.at(i).id;
            if (!trash.at(i).isNull()
                && !m_db->executeSQL(QStringLiteral("INSERT INTO message_trash (messageid) VALUES (?)"), {trash.at(i)}))
                return false;
            if (!m_db->executeSQL(QStringLiteral("DELETE FROM conversationsx WHERE id=?"), {Dbfunc::idValue(id)}))
                return false;
            notices << notice("convremove:", id, QStringLiteral("0"));
        }
        return ClientNotices::add(m_db, notices);
    });
    if (!outcome.stored)
        return outcome;
    for (int i = 0; i < rows.size(); ++i) {
        outcome.finished << rows.at(i).id;
        if (!archived && rows.at(i).unread == 1 && !trash.at(i).isNull())
            outcome.counters[counterFolder(rows.at(i).folder)] -= 1;
    }
    return outcome;
}

ConversationOutcome ConversationActions::block(const QList<ConversationRef> &rows, bool report,
                                               const std::function<bool(const QString &)> &blockAnyway)
{
    ConversationOutcome outcome;
    struct Planned
    {
        QString id;
        DbRow conversation;
        bool counted;
    };
    QList<Planned> planned;
    for (const ConversationRef &row : rows) {
        const DbRead<DbRow> conversationRead = conversationRow(row.id);
        if (!conversationRead.ok())
            return unread(conversationRead.error());
        const DbRow &conversation = *conversationRead;
        if (conversation.isEmpty())
            continue;
        const DbRead<DbRow> accountRead = accountOf(row.account);
        if (!accountRead.ok())
            return unread(accountRead.error());
        const DbRow &account = *accountRead;
        QString error;
        if (!account.isEmpty()
            && !marketplaceCall(Call::Block, account, row, text(conversation, "cidlong"), report, error)
            && !(blockAnyway && blockAnyway(error)))
            continue;
        planned.append({row.id, conversation, !account.isEmpty()});
    }
    inOneUnit(outcome, [&] {
        QStringList notices;
        for (const Planned &entry : planned) {
            const QPair<QString, QString> partner = partnerOf(entry.conversation);
            const QString platform = text(entry.conversation, "platform");
            if (!m_db->addToBlackList(partner.first, platform, partner.second))
                return false;
            if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET folder=-50 WHERE id=?"),
                                  {Dbfunc::idValue(entry.id)}))
                return false;
            notices << notice("convmove:", entry.id, QStringLiteral("-50"));
        }
        return ClientNotices::add(m_db, notices);
    });
    if (!outcome.stored)
        return outcome;
    for (const Planned &entry : planned) {
        outcome.finished << entry.id;
        const int folder = counterFolder(entry.conversation.value(QStringLiteral("folder")).toInt());
        if (entry.counted && folder != -50 && entry.conversation.value(QStringLiteral("unread")).toInt() == 1
            && entry.conversation.value(QStringLiteral("archiv")).toInt() == 0) {
            outcome.counters[folder] -= 1;
            outcome.counters[-50] += 1;
        }
    }
    return outcome;
}

bool ConversationActions::setMarker(const QStringList &ids, int value)
{
    ConversationOutcome outcome;
    return inOneUnit(outcome, [&] {
        QStringList notices;
        for (const QString &id : ids) {
            if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET marker=? WHERE id=?"),
                                  {value, Dbfunc::idValue(id)}))
                return false;
            notices << notice("convmarker:", id, QString::number(value));
        }
        return ClientNotices::add(m_db, notices);
    });
}

QList<int> ConversationActions::addNote(const QStringList &ids, const QString &note)
{
    QList<int> created;
    ConversationOutcome outcome;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    inOneUnit(outcome, [&] {
        QStringList notices;
        for (const QString &id : ids) {
            const int noteId = m_db->insertSqlClean(
                {{QStringLiteral("parentid"), Dbfunc::idValue(id)}, {QStringLiteral("note"), note},
                 {QStringLiteral("created"), now}},
                QStringLiteral("conversationsx_notes"));
            if (noteId <= 0)
                return false;
            created << noteId;
            notices << notice("convmarker:", id, QStringLiteral("0"));
        }
        return ClientNotices::add(m_db, notices);
    });
    return outcome.stored ? created : QList<int>();
}

bool ConversationActions::changeNote(const QString &noteId, const QString &note)
{
    return m_db->executeSQL(QStringLiteral("UPDATE conversationsx_notes SET note=? WHERE id=?"),
                            {note, Dbfunc::idValue(noteId)});
}

bool ConversationActions::deleteNote(const QString &noteId)
{
    return m_db->executeSQL(QStringLiteral("DELETE FROM conversationsx_notes WHERE id=?"), {Dbfunc::idValue(noteId)});
}

bool ConversationActions::setFixedNote(const QStringList &ids, const QString &note)
{
    const QString cut = note.left(kFixedNoteLength);
    ConversationOutcome outcome;
    return inOneUnit(outcome, [&] {
        for (const QString &id : ids)
            if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET fixednote=? WHERE id=?"),
                                  {cut, Dbfunc::idValue(id)}))
                return false;
        return true;
    });
}

bool ConversationActions::rereadTexts(const QStringList &ids)
{
    ConversationOutcome outcome;
    return inOneUnit(outcome, [&] {
        for (const QString &id : ids)
            if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET receiveddate='2001-01-01 00:00:00' "
                                                 "WHERE id=?"),
                                  {Dbfunc::idValue(id)}))
                return false;
        return true;
    });
}

QString ConversationActions::gradeText(Grade grade)
{
    switch (grade) {
    case Grade::Middling:
        return QStringLiteral("0.5");
    case Grade::Bad:
        return QStringLiteral("0.0");
    case Grade::Excellent:
        break;
    }
    return QStringLiteral("1.0");
}

ConversationActions::Rating ConversationActions::rate(const QString &id, Grade grade)
{
    Rating rating;
    const auto unreadRating = [&rating](const QString &error) {
        qWarning().noquote() << "No rating sent: the conversation or its account could not be read:" << error;
        rating.error = QCoreApplication::translate("Conversations",
                                                   "Die Bewertung wurde nicht gesendet: die Datenbank konnte nicht "
                                                   "gelesen werden (%1).")
                           .arg(Dbfunc::failureCause(error));
        return rating;
    };
    const DbRead<DbRow> conversationRead =
        firstRow(m_db->select(QStringLiteral("SELECT account,cid,adid,role,useridbuyer,useridseller FROM conversationsx "
                                             "WHERE id=?"),
                              {Dbfunc::idValue(id)}));
    if (!conversationRead.ok())
        return unreadRating(conversationRead.error());
    const DbRow &conversation = *conversationRead;
    if (conversation.isEmpty()) {
        rating.missingConversation = true;
        rating.error = QCoreApplication::translate("Conversations", "Die Konversation ist nicht vorhanden");
        qWarning() << "Conversation not found?";
        return rating;
    }
    const DbRead<DbRow> accountRead = accountOf(text(conversation, "account"));
    if (!accountRead.ok())
        return unreadRating(accountRead.error());
    const DbRow &account = *accountRead;
    if (account.isEmpty()) {
        rating.missingAccount = true;
        rating.error = QCoreApplication::translate("Conversations",
                                                   "Das Konto dieser Konversation ist nicht mehr vorhanden");
        return rating;
    }
    const bool selling = text(conversation, "role").toLower() == QLatin1String("seller");
    const QString other = text(conversation, selling ? "useridbuyer" : "useridseller");
    const QString own = text(conversation, selling ? "useridseller" : "useridbuyer");
    Api_Ebay_Kleinanzeigen client(text(account, "username"), text(account, "password"),
                                  Statics::GetTokenFromString(text(account, "token")), nullptr);
    if (!client.SendFeedback(gradeText(grade), text(conversation, "adid"), other, own)) {
        rating.error = client.GetLastErrorMessage();
        rating.httpCode = client.lastStatusCode;
        return rating;
    }
    rating.sent = true;
    if (!m_db->executeSQL(QStringLiteral("UPDATE conversationsx SET ratingPossible=0 WHERE id=?"),
                          {Dbfunc::idValue(id)}))
        qWarning() << "The sent rating could not be stored for conversation" << id;
    return rating;
}

QString ConversationActions::adAddress(const QString &platform, const QString &adId)
{
    const auto encoded = [](const QString &part) { return QString::fromLatin1(QUrl::toPercentEncoding(part)); };
    QString address;
    const QString lower = platform.toLower();
    if (platform == PlatformId::ebayKleinanzeigen())
        address = Api_Ebay_Kleinanzeigen::webBaseUrl() + QStringLiteral("/s-anzeige/x/") + encoded(adId);
    else if (lower == PlatformId::marktDe())
        address = BlockingHttp::baseUrl("marktdeweburl", QLatin1String(MarketplaceHosts::MarktDeHome))
            + QStringLiteral("/x/x/a/") + encoded(adId) + QLatin1Char('/');
    else if (lower == PlatformId::kalaydo())
        address = Api_Kalaydo::webUrl() + QStringLiteral("/kleinanzeigen/x/x/a/") + encoded(adId) + QLatin1Char('/');
    else if (lower == PlatformId::quoka().toLower())
        address = Api_Quoka::webUrl() + QStringLiteral("/a/a/c0a") + encoded(adId) + QStringLiteral("/seite.html");
    else if (lower == PlatformId::shpock())
        address = BlockingHttp::baseUrl("shpockweburl", QLatin1String(MarketplaceHosts::ShpockHome))
            + QStringLiteral("/i/") + encoded(adId) + QLatin1Char('/');
    else if (lower == PlatformId::willhaben()) {
        const QStringList parts = adId.split(QLatin1Char('|'));
        if (parts.size() >= 2)
            address = Api_Willhaben::baseUrl() + QStringLiteral("/iad/object?adId=") + encoded(parts.at(1));
    }
    const QString scheme = QUrl(address).scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return QString();
    return address;
}
