// The steps that the refreshers of the conversation worker share: status texts,
// conversation insert and update, price copy, automatic answer, spam check and
// the announcement of a new message. Every outside value reaches SQL bound.
#include "conversations/marktde_conversations.h"

#include "common/picturestore.h"
#include "common/requestwatch.h"
#include "common/statics.h"
#include "conversations/conversationdocument.h"
#include "marketplaces/conversationanswer.h"
#include "marketplaces/iapi.h"
#include "storage/dbfunc.h"
#include "storage/unitunwind.h"
#include "workers/threadhelper.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>

#include <exception>
#include <new>

namespace {
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// The column is varchar(255).
constexpr int kLastErrorLength = 255;
} // namespace

QString MarktDe_Conversations::displayName(const QMap<QString, QVariant> &account, const QString &suffix)
{
    const QString name = account.value(QStringLiteral("accountname")).toString();
    return (name.trimmed().isEmpty() ? account.value(QStringLiteral("username")).toString() : name) + suffix;
}

DbRead<DbRows> MarktDe_Conversations::activeAccounts(Dbfunc *db, const QString &platform, const QString &condition)
{
    DbRead<DbRows> accounts =
        db->select(QStringLiteral("SELECT * FROM accounts WHERE platform LIKE ? AND active = 1") + condition, {platform});
    if (!accounts.ok())
        qWarning().noquote() << "No conversations of" << platform
                             << "are read this round: its accounts could not be read:" << accounts.error();
    return accounts;
}

bool MarktDe_Conversations::startAccount(const QMap<QString, QVariant> &account, const QString &display, int &accountId)
{
    if (appDown())
        return false;
    accountId = account.value(QStringLiteral("id")).toInt();
    emit SendAccountStatus(accountId, 2, display + QLatin1Char(' ') + tr("(wird geprüft …)"));
    return true;
}

bool MarktDe_Conversations::readChangedList(Dbfunc *db, int accountId, const QString &list, const QString &user,
                                            const QString &display, QJsonDocument &document)
{
    if (m_keptListAnswers.contains(accountId) && m_keptListAnswers.value(accountId) == list) {
        accountChecked(accountId, display);
        return false;
    }
    m_keptListAnswers.insert(accountId, list);
    QJsonParseError error;
    document = QJsonDocument::fromJson(list.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError) {
        accountChecked(accountId, display);
        return true;
    }
    m_keptListAnswers.remove(accountId);
    qWarning().noquote() << QStringLiteral("Reading GetConversations Json failed: ") + QString::number(error.error)
            + QLatin1Char(' ') + user;
    accountOffline(db, accountId, display, unreadableAnswer(list));
    return false;
}

QString MarktDe_Conversations::unreadableAnswer(const QString &answer)
{
    return answer.trimmed().isEmpty() ? tr("die Antwort war leer") : tr("die Antwort war nicht lesbar");
}

bool MarktDe_Conversations::guarded(Dbfunc *db, const std::function<bool()> &step, QString *cause)
{
    try {
        const UnitUnwind unwind(db);
        return step();
    } catch (const std::bad_alloc &) {
        *cause = tr("zu wenig Arbeitsspeicher");
    } catch (const std::exception &error) {
        *cause = tr("Programmfehler: %1").arg(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        *cause = tr("unbekannter Programmfehler");
    }
    return false;
}

bool MarktDe_Conversations::readConversation(Dbfunc *db, const QString &display, const QString &key,
                                             const QString &label, const std::function<bool()> &step, bool *thrown)
{
    QString cause;
    const bool read = guarded(
        db,
        [&] {
            if (m_conversationHook)
                m_conversationHook(key);
            return step();
        },
        &cause);
    if (read)
        m_toldFailures.remove(key);
    else if (!cause.isEmpty())
        conversationFailed(db, display, key, label, cause);
    if (thrown)
        *thrown = !cause.isEmpty();
    return read;
}

void MarktDe_Conversations::tellOnce(Dbfunc *db, const QString &key, const QString &title, const QString &text)
{
    if (m_toldFailures.contains(key))
        return;
    m_toldFailures.insert(key);
    sendHistory(db, text, title, QString(), QStringLiteral("xfail"), QStringLiteral("0"), QString());
}

void MarktDe_Conversations::conversationFailed(Dbfunc *db, const QString &display, const QString &key,
                                               const QString &label, const QString &cause)
{
    qWarning().noquote() << "Conversation not read:" << key << cause;
    tellOnce(db, key, display, tr("Die Unterhaltung „%1“ konnte nicht gelesen werden: %2").arg(label, cause));
}

QString MarktDe_Conversations::conversationText(Dbfunc *db, const QString &display, const QString &key,
                                                const QString &label, const QString &answer, bool read,
                                                const ConversationAnswer &notes, const QString &clientError)
{
    if (!read) {
        conversationFailed(db, display, key, label, clientError.isEmpty() ? unreadableAnswer(answer) : clientError);
        return QString();
    }
    if (notes.repaired)
        tellRepaired(db, display, key, label);
    if (notes.picturesMissing)
        m_picturesMissing.insert(key);
    else
        m_picturesMissing.remove(key);
    return answer;
}

bool MarktDe_Conversations::fetchMissingPictures(Dbfunc *db, const QString &key, const QMap<QString, QVariant> &row,
                                                 const std::function<QString()> &fetchText)
{
    if (!m_picturesMissing.contains(key))
        return true;
    const QString json = fetchText();
    if (json.isEmpty())
        return false;
    // Unstored, the conversation is read again next round.
    if (json != row.value(QStringLiteral("jsontextdata")).toString()
        && !db->executeSQL(QStringLiteral("UPDATE conversationsx SET jsontextdata=? WHERE id=?"),
                           {json, row.value(QStringLiteral("id"))})) {
        qWarning().noquote() << "Conversation" << key << "keeps its messages without the fetched pictures:"
                             << db->lastError;
        return false;
    }
    return true;
}

void MarktDe_Conversations::tellRepaired(Dbfunc *db, const QString &display, const QString &key, const QString &label)
{
    qInfo().noquote() << "Conversation answer held bytes that are no UTF-8:" << key;
    if (m_repairedConversations.contains(key))
        return;
    m_repairedConversations.insert(key);
    sendHistory(db,
                tr("Die Unterhaltung „%1“ enthielt unlesbare Zeichen: sie wurden ersetzt, alle Nachrichten "
                   "sind übernommen.")
                    .arg(label),
                display, QString(), QStringLiteral("warning"), QStringLiteral("0"), QString());
}

QString MarktDe_Conversations::accountKey(int accountId)
{
    return QStringLiteral("account:") + QString::number(accountId);
}

void MarktDe_Conversations::accountChecked(int accountId, const QString &display)
{
    m_toldFailures.remove(accountKey(accountId));
    emit SendAccountStatus(accountId, 1, checkedText(display));
}

void MarktDe_Conversations::accountFailed(Dbfunc *db, int accountId, const QString &status, const QString &entryTitle,
                                          const QString &entryText)
{
    emit SendAccountStatus(accountId, 0, status);
    tellOnce(db, accountKey(accountId), entryTitle, entryText);
}

void MarktDe_Conversations::accountOffline(Dbfunc *db, int accountId, const QString &display, const QString &cause)
{
    accountFailed(db, accountId, display + QLatin1Char(' ') + tr("(Abruf fehlgeschlagen)"), display,
                  cause.isEmpty() ? tr("Die Nachrichten konnten nicht abgerufen werden.")
                                  : tr("Die Nachrichten konnten nicht abgerufen werden: %1").arg(cause));
}

QString MarktDe_Conversations::checkedText(const QString &display) const
{
    return tr("%1 (zuletzt geprüft %2)").arg(display, now().toString(QStringLiteral("HH:mm:ss")));
}

QString MarktDe_Conversations::oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString MarktDe_Conversations::safeFilePart(const QString &id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return safe.match(id).hasMatch() ? id : Statics::HashString(id);
}

QString MarktDe_Conversations::fetchAdPicture(const QString &url, const QString &folder, const QString &fileName)
{
    if (folder.isEmpty() || url.trimmed().isEmpty())
        return url;
    // An ad picture is fetched once a run: the conversations about the ad share its thumbnail.
    const QString *kept = m_adPictures.object(url);
    if (kept && QFile::exists(folder + *kept))
        return *kept;
    if (QFile::exists(folder + fileName))
        QFile::remove(folder + fileName);
    const PictureStore::Stored stored =
        PictureStore::download(url, folder, fileName, PictureStore::Naming::ByFormat, &m_refusedPictures);
    if (stored.refused)
        return QString();
    if (!stored.ok())
        return url;
    const QString thumb = Statics::CreateThumb(folder + stored.file, folder);
    if (thumb != folder + stored.file)
        m_adPictures.insert(url, new QString(thumb));
    return thumb;
}

void MarktDe_Conversations::tellRefusedPictures(Dbfunc *db)
{
    const QString refused = m_refusedPictures.take();
    if (!refused.isEmpty())
        sendHistory(db, refused, tr("Nachrichten"), QString(), QStringLiteral("warning"), QString(), QString());
}

QString MarktDe_Conversations::localTimeText(const QString &iso)
{
    if (iso.isEmpty())
        return iso;
    const QString local = ConversationDocument::isoToLocal(iso);
    return local.isEmpty() ? iso : local;
}

bool MarktDe_Conversations::isToday(const QString &received) const
{
    const QDateTime when = QDateTime::fromString(Dbfunc::fixDateTime(received), kTimeFormat);
    return when.isValid() && when.date() == now().date();
}

DbRead<DbRows> MarktDe_Conversations::priceRows(Dbfunc *db, const QString &adId)
{
    DbRead<DbRows> ads =
        db->select(QStringLiteral("SELECT * FROM items WHERE (itemid=? OR marktdeid=?) AND folder<0 AND folder<>-10"),
                   {QStringLiteral("S_") + adId, adId});
    if (!ads.ok())
        qWarning().noquote() << "The ads of conversations about" << adId << "could not be read:" << ads.error();
    return ads;
}

// The price is a copy the next change of the conversation brings again: a refused write is logged.
void MarktDe_Conversations::copyPriceToRow(Dbfunc *db, const DbRows &ads, int rowId)
{
    if (ads.isEmpty())
        return;
    if (!db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=? WHERE id=?"),
                        {ads.first().value(QStringLiteral("price")).toInt(),
                         ads.first().value(QStringLiteral("pricetype")).toInt(), rowId}))
        qWarning().noquote() << "Conversation" << rowId << "keeps its price:" << db->lastError;
}

void MarktDe_Conversations::copyPriceToAd(Dbfunc *db, const DbRows &ads, const QString &adId)
{
    if (ads.isEmpty())
        return;
    if (!db->executeSQL(QStringLiteral("UPDATE conversationsx SET price=?, pricetype=? WHERE adid=?"),
                        {ads.first().value(QStringLiteral("price")).toInt(),
                         ads.first().value(QStringLiteral("pricetype")).toInt(), adId}))
        qWarning().noquote() << "Conversations about" << adId << "keep their price:" << db->lastError;
}

bool MarktDe_Conversations::unchanged(const QMap<QString, QVariant> &row, const Conversation &c)
{
    // Without the newest time the list gave, nothing tells the conversation unchanged: its messages are read.
    return c.received.ok() && row.value(QStringLiteral("receiveddate")).toString() == c.received.value()
        && !row.value(QStringLiteral("jsontextdata")).toString().isEmpty();
}

namespace {
// The fields of a conversation that were read, by their columns; the others stay out of the write.
void putRead(QMap<QString, QVariant> &row, const QString &column, const FieldRead<QString> &field)
{
    if (field.ok())
        row.insert(column, field.value());
}

FieldRead<QString> fixedHtml(const FieldRead<QString> &field)
{
    return field.then([](const QString &text) { return FieldRead<QString>::read(Statics::FixHtml(text)); });
}
} // namespace

void MarktDe_Conversations::putChangedColumns(QMap<QString, QVariant> &row, const Conversation &c)
{
    putRead(row, QStringLiteral("useridbuyer"), c.userIdBuyer);
    putRead(row, QStringLiteral("useridseller"), c.userIdSeller);
    putRead(row, QStringLiteral("boundness"), c.boundness);
    putRead(row, QStringLiteral("textshort"), c.shortText);
    putRead(row, QStringLiteral("receiveddate"), c.received);
    putRead(row, QStringLiteral("adstatus"), c.adStatus);
}

int MarktDe_Conversations::insertConversation(Dbfunc *db, const Conversation &c, const QMap<QString, QVariant> &extra)
{
    QMap<QString, QVariant> row{{QStringLiteral("platform"), c.platform},
                                {QStringLiteral("jsontextdata"), c.json},
                                {QStringLiteral("account"), c.account},
                                {c.keyColumn, c.key},
                                {QStringLiteral("adimage"), c.adImage},
                                {QStringLiteral("email"), QStringLiteral("")},
                                // A conversation the user has not seen yet.
                                {QStringLiteral("unread"), 1}};
    putChangedColumns(row, c);
    putRead(row, QStringLiteral("adtitle"), fixedHtml(c.adTitle));
    putRead(row, QStringLiteral("buyername"), fixedHtml(c.buyerName));
    putRead(row, QStringLiteral("sellername"), fixedHtml(c.sellerName));
    putRead(row, QStringLiteral("adid"), c.adId);
    putRead(row, QStringLiteral("role"), c.role);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    const int id = db->insertSqlClean(row, QStringLiteral("conversationsx"));
    if (id == 0)
        qWarning().noquote() << "Database error at: " + db->lastError + QStringLiteral(" INSERT INTO conversationsx");
    return id;
}

bool MarktDe_Conversations::updateConversation(Dbfunc *db, const Conversation &c, int rowId,
                                               const QMap<QString, QVariant> &extra)
{
    QMap<QString, QVariant> row{{QStringLiteral("archiv"), 0},
                                {QStringLiteral("jsontextdata"), c.json},
                                {QStringLiteral("account"), c.account},
                                // The partner's new message is unread; the user's own reply is not.
                                {QStringLiteral("unread"), is(c.boundness, QStringLiteral("OUTBOUND")) ? 0 : 1}};
    putChangedColumns(row, c);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        row.insert(it.key(), it.value());
    if (db->updateSqlClean(row, QStringLiteral("conversationsx"), QStringLiteral("id=") + QString::number(rowId)))
        return true;
    qWarning().noquote() << "Database error at: " + db->lastError + QStringLiteral(" UPDATE conversationsx");
    return false;
}

DbRead<QString> MarktDe_Conversations::autoReply(Dbfunc *db, const QString &text, const QString &signature,
                                                 const QString &json, const DbRows &ads, int rowId)
{
    if (text.isEmpty() || json.contains(QLatin1String("OUTBOUND")))
        return DbRead<QString>::read(QString());
    QString reply = text + signature;
    QString error;
    if (!ads.isEmpty() && !Statics::ReplaceShortCuts(ads.first(), reply, db, &error))
        return DbRead<QString>::failed(error);
    const DbRead<DbRows> rows = db->select(QStringLiteral("SELECT * FROM conversationsx WHERE id=?"), {rowId});
    if (!rows.ok())
        return rows.failedAs<QString>();
    if (!rows->isEmpty() && !Statics::ReplaceShortCuts(rows->first(), reply, db, &error))
        return DbRead<QString>::failed(error);
    return DbRead<QString>::read(reply);
}

void MarktDe_Conversations::sendAutoReply(Dbfunc *db, const QMap<QString, QVariant> &account, IApi *client,
                                          const QString &json, const DbRows &ads, int rowId,
                                          const QString &conversationId, const QString &conversationKey,
                                          const QString &text)
{
    const DbRead<QString> reply =
        autoReply(db, text.isEmpty() ? account.value(QStringLiteral("autoresponder")).toString() : text,
                  account.value(QStringLiteral("signtext")).toString(), json, ads, rowId);
    if (!reply.ok())
        autoReplyUnread(db, account, rowId, reply.error());
    else if (!reply->isEmpty())
        sendAutomatic(db, account, client, rowId, conversationId, conversationKey, *reply);
}

void MarktDe_Conversations::autoReplyUnread(Dbfunc *db, const QMap<QString, QVariant> &account, int rowId,
                                            const QString &error)
{
    // Half filled, the answer would reach the partner with its placeholders.
    qWarning().noquote() << "No automatic answer for conversation" << rowId << "- its row or the text shortcuts could not be read:" << error;
    tellOnce(db, QStringLiteral("autoreply:") + QString::number(rowId), displayName(account, QString()),
             tr("Die automatische Antwort auf eine neue Nachricht wurde nicht gesendet: die Unterhaltung oder die "
                "Textkürzel konnten nicht gelesen werden (%1).")
                 .arg(Dbfunc::failureCause(error)));
}

bool MarktDe_Conversations::sendAutomatic(Dbfunc *db, const QMap<QString, QVariant> &account, IApi *client, int rowId,
                                          const QString &conversationId, const QString &conversationKey,
                                          const QString &reply)
{
    const RequestWatch::NoConnectionProbe probe;
    if (client->ResponseToMessage(conversationId, conversationKey, reply, QStringList()))
        return true;
    qWarning().noquote() << "Autoresponder fails!" + client->GetLastErrorMessage();
    if (!probe.answerLost())
        return false;
    // Without its title the note names the conversation by its key.
    const DbRead<QString> stored = db->selectOne(QStringLiteral("SELECT adtitle FROM conversationsx WHERE id=?"), {rowId});
    const QString title = stored.ok() ? Statics::FixHtml(*stored) : conversationKey;
    const QString text = tr("Die automatische Antwort zu „%1“ wurde gesendet, aber nicht bestätigt (keine Antwort von "
                            "%2): ob sie ankam, ist unbekannt. Bitte in der Unterhaltung nachsehen; sie wird nicht von "
                            "selbst erneut gesendet.")
                             .arg(title, probe.lostHost());
    if (!db->executeSQL(QStringLiteral("UPDATE conversationsx SET lasterror=? WHERE id=?"),
                        {text.left(kLastErrorLength), rowId}))
        qWarning().noquote() << "Conversation" << rowId << "keeps no note of its automatic answer:" << db->lastError;
    tellOnce(db, QStringLiteral("autoreply:") + QString::number(rowId), displayName(account, QString()), text);
    return false;
}

DbRead<bool> MarktDe_Conversations::partnerBlocked(Dbfunc *db, const QString &partnerId, const QString &platform)
{
    if (partnerId.isEmpty())
        return DbRead<bool>::read(false);
    DbRead<bool> blocked = db->isBlackListed(partnerId, platform);
    if (!blocked.ok())
        qWarning().noquote() << "A new conversation of" << platform
                             << "waits for the next round: the block list could not be read:" << blocked.error();
    return blocked;
}

bool MarktDe_Conversations::spamCheck(Dbfunc *db, int rowId, bool blocked, const QString &text)
{
    bool spam = false;
    if (blocked) {
        qInfo() << "spam for blocked user found";
        spam = true;
    } else {
        const QString lower = text.toLower();
        for (const QString &line : qAsConst(m_spamFilterLines)) {
            if (lower.contains(line.toLower())) {
                qInfo() << "spam found";
                spam = true;
                break;
            }
        }
    }
    if (!spam)
        return false;
    // Spam is never announced; refused, the move stays undone and the counter unchanged.
    if (db->executeSQL(QStringLiteral("UPDATE conversationsx SET unread=1, folder = -50 WHERE id=?"), {rowId}))
        emit ChangeFolderCount(-50, 1, false);
    else
        qWarning().noquote() << "Conversation" << rowId << "not moved to the spam folder:" << db->lastError;
    return true;
}

bool MarktDe_Conversations::sendHistory(Dbfunc *db, const QString &textinfo, const QString &title,
                                        const QString &platform, const QString &infotype, const QString &itemid,
                                        const QString &indate)
{
    const QMap<QString, QVariant> row{{QStringLiteral("price"), 0},
                                      {QStringLiteral("pricetype"), 0},
                                      {QStringLiteral("indate"), indate.isEmpty() ? now().toString(kTimeFormat) : indate},
                                      {QStringLiteral("textinfo"), textinfo},
                                      {QStringLiteral("title"), title},
                                      {QStringLiteral("platform"), platform},
                                      {QStringLiteral("infotype"), infotype},
                                      {QStringLiteral("itemid"), itemid}};
    const int id = db->insertSqlClean(row, QStringLiteral("itemshistory"));
    if (id <= 0)
        return false;
    // Stored, the entry shows in the list when it is next read.
    const DbRead<QList<NewsItem>> news = db->selectNews(QStringLiteral("id=") + QString::number(id));
    if (!news.ok() || news->isEmpty())
        return false;
    emit sendaddNewsItem(news->first());
    return true;
}

void MarktDe_Conversations::announce(Dbfunc *db, int rowId, const QString &partnerName, const QString &lineText,
                                     const QString &historyText, const QString &title, const QString &adNumber, bool full,
                                     const QString &platform, const QString &indate)
{
    if (full) {
        m_notificationLines << QStringLiteral("Neue Nachricht von ") + partnerName + QStringLiteral("§§§") + lineText;
        m_touchedAdNumbers << adNumber;
    }
    if (sendHistory(db, historyText, title, platform, QStringLiteral("newmessage"), QString::number(rowId), indate)
        && full)
        emit MessageRefresh(QString::number(rowId));
}
