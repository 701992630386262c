// plentymarkets: the login that renews the access token, and the category import
// with its call limits.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/pagedumps.h"
#include "common/pageguard.h"
#include "common/secretvalues.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr int kPlentyTimeoutSeconds = 30;

} // namespace

namespace {
// A text as a JSON string, quotes and escapes included.
QString jsonString(const QString &text)
{
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}
} // namespace

QString Shopware::plentyLoginBody(const QString &user, const QString &password)
{
    // Built, not pasted: quotes or backslashes in a password stay part of it.
    return QStringLiteral("{\"username\": ") + jsonString(user) + QStringLiteral(", \"password\": ")
        + jsonString(password) + QLatin1Char('}');
}

bool Shopware::readPlentyTokens(const QJsonObject &answer, PlentyTokens &tokens)
{
    const QJsonValue access = answer.value(QStringLiteral("accessToken"));
    if (access.isUndefined() || access.isNull())
        return false;
    tokens.access = access.toString();
    tokens.refresh = answer.value(QStringLiteral("refreshToken")).toString();
    SecretValues::addSecret(tokens.access);
    SecretValues::addSecret(tokens.refresh);
    tokens.expiry = QDateTime::currentDateTime()
                        .addSecs(answer.value(QStringLiteral("expiresIn")).toVariant().toLongLong())
                        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return true;
}

bool Shopware::UpdateCurrentTokenFromPlenty(Dbfunc &db)
{
    const QStringList login = plentyLogin.split(QStringLiteral("|||"));
    if (login.size() < 2) {
        lastError = tr("Keine Zugangsdaten hinterlegt");
        return false;
    }
    const QString reply = shopRequest(shopUrl + QStringLiteral("/rest/login"), plentyLoginBody(login.at(0), login.at(1)),
                                      {}, kPlentyTimeoutSeconds);
    const QJsonObject answer = GetJsonObjectFromString(reply);
    if (!lastError.isEmpty())
        return false;
    PlentyTokens tokens;
    if (!readPlentyTokens(answer, tokens)) {
        lastError = tr("Der Token wurde nicht zurückgegeben");
        return false;
    }
    if (!db.executeSQL(QStringLiteral("UPDATE extapis SET extapis_field4=?, extapis_field5=?, extapis_field6=? WHERE id=?"),
                       {scrambledShopSecret(tokens.access), scrambledShopSecret(tokens.refresh), tokens.expiry,
                        Dbfunc::idValue(plentyRowId)}))
        qWarning().noquote() << "plentymarkets sign-in: its tokens were not stored, the next pass signs in again:"
                             << db.lastError;
    apiToken = tokens.access;
    refreshToken = tokens.refresh;
    return true;
}

int Shopware::plentyDecaySeconds(const QMap<QString, QString> &replyHeaders)
{
    const QString shortLeft = QStringLiteral("X-Plenty-Global-Short-Period-Calls-Left");
    const QString decay = QStringLiteral("X-Plenty-Global-Short-Period-Decay");
    const QString longLeft = QStringLiteral("X-Plenty-Global-Long-Period-Calls-Left");
    if (!replyHeaders.contains(shortLeft) || replyHeaders.value(shortLeft).toInt() > 0
        || !replyHeaders.contains(decay) || !replyHeaders.contains(longLeft))
        return 0;
    if (replyHeaders.value(longLeft).toInt() <= 0)
        return -1;
    return qMax(0, replyHeaders.value(decay).toInt());
}

bool Shopware::keepPlentyCallLimits(const QMap<QString, QString> &replyHeaders)
{
    const int seconds = plentyDecaySeconds(replyHeaders);
    if (seconds < 0) {
        lastError = tr("Du hast die max. Anzahl an plentymarkets-API-Aufrufen für heute überschritten");
        return false;
    }
    if (seconds == 0)
        return true;
    qInfo() << "Sleep" << seconds << "to wait for next free calls";
    // A wake-up does not shorten it (the next pass then follows this one at once); the shut-down does.
    bool shutdown = false;
    bool wake = false;
    wait(Wait::CallLimit, seconds, shutdown, wake);
    if (wake)
        doNow = true;
    if (shutdown) {
        lastError = tr("Die Synchronisation wurde beim Beenden abgebrochen");
        return false;
    }
    return true;
}

bool Shopware::GetCategoriesFromPlenty(Dbfunc &db)
{
    lastError = QStringLiteral("");
    InterfaceFolders folders(db, uid, InterfaceFolders::plentymarkets());
    if (!openInterfaceFolders(db, folders))
        return false;
    QList<PlentyCat> categories;
    PageGuard guard("plentymarkets", PageGuard::kMaxShopItems);
    PageDumps dumps(db, QStringLiteral("plenty_cats_"), QStringLiteral(".log"));
    for (int page = 1;; ++page) {
        emit getStatus(tr("%1 Kategorien Seite %2").arg(name).arg(page), 2, 1);
        QString url = shopUrl + QStringLiteral("/rest/categories?type=item&lang=de&itemsPerPage=50&page=")
            + QString::number(page);
        if (plentyId > 0)
            url += QStringLiteral("&plentyId=") + QString::number(plentyId);
        QMap<QString, QString> headers;
        const QString reply = shopRequest(url, QString(), {{QStringLiteral("Authorization"),
                                                            QStringLiteral("Bearer ") + apiToken}},
                                          kPlentyTimeoutSeconds, &headers);
        dumps.add(page, reply);
        // The answer stays in the log folder when the walk ends on it without the categories.
        // Nothing is stored of a list that could not be read whole.
        const auto unusable = [&](const QString &reason) {
            dumps.failed();
            return walkPageFailed(guard, page == 1, reason);
        };
        if (reply.isEmpty())
            return unusable(tr("Kategorien konnten nicht abgerufen werden, Token gültig?"));
        if (reply.contains(QLatin1String("\"error\"")))
            return unusable(tr("Die Zugangsdaten sind falsch oder der Token ist abgelaufen"));
        // Any other refusal is no page of categories, even when it is a JSON object.
        if (!requestFailure.isEmpty())
            return unusable(requestFailure);
        QString parseError;
        const QJsonValue value = parseJson(reply, parseError);
        if (!value.isObject())
            return unusable(unusableReply(reply));
        emit getStatus(tr("%1 Kategorien verarbeiten Seite %2").arg(name).arg(page), 2, 1);
        const QJsonObject answer = value.toObject();
        if (answer.value(QStringLiteral("isException")).toBool())
            return unusable(tr("Fehler: %1")
                                .arg(answer.value(QStringLiteral("class")).toString() + QLatin1Char(' ')
                                     + answer.value(QStringLiteral("message")).toString()));
        const QJsonValue lastPage = answer.value(QStringLiteral("isLastPage"));
        const bool last = lastPage.isNull() || lastPage.toBool();
        // A page without its categories is no empty page.
        if (!answer.value(QStringLiteral("entries")).isArray())
            return unusable(unusableReply(reply));
        const QJsonArray entries = answer.value(QStringLiteral("entries")).toArray();
        QStringList ids;
        for (const QJsonValue &element : entries) {
            const QJsonObject entry = element.toObject();
            ids << ShopJson::idText(entry.value(QStringLiteral("id")));
            const QJsonValue details = entry.value(QStringLiteral("details"));
            if (!details.isArray() || details.toArray().isEmpty())
                continue;
            QJsonObject chosen = details.toArray().first().toObject();
            for (const QJsonValue &detail : details.toArray()) {
                if (detail.toObject().value(QStringLiteral("lang")).toString() == QLatin1String("de")) {
                    chosen = detail.toObject();
                    break;
                }
            }
            categories << PlentyCat{entry.value(QStringLiteral("id")).toInt(),
                                    chosen.value(QStringLiteral("name")).toString(),
                                    entry.value(QStringLiteral("parentCategoryId")).toInt()};
        }
        if (!keepPlentyCallLimits(headers))
            return false;
        // A page without categories ends the list unless it says there are more; then the
        // categories past it are unread.
        if (!guard.more(entries.size(), lastPage.isBool() && !lastPage.toBool())) {
            if (!guard.cutShort())
                break;
            dumps.failed();
            return walkCutShort(guard);
        }
        if (last) {
            guard.reachedEnd();
            break;
        }
        // The same page again, or only categories read already, each time with another field,
        // would never reach the last one.
        if (!guard.bringsNew(ids)) {
            dumps.failed();
            return walkCutShort(guard);
        }
    }
    const bool started = db.beginWork();
    GenerateCats(categories, 0, folders);
    return commitFolders(db, folders, started);
}

void Shopware::GenerateCats(const QList<PlentyCat> &list, int parent, InterfaceFolders &folders)
{
    QList<qint64> ids;
    QList<qint64> parents;
    for (const PlentyCat &category : list) {
        ids << category.id;
        parents << category.parentId;
    }
    for (const int index : categoryTreeOrder(ids, parents, parent))
        folders.store(QString::number(ids.at(index)), QString::number(parents.at(index)), list.at(index).name);
}
