// plentymarkets: the login that renews the access token, and the category import
// with its call limits.
#include "shopimport/interfacefolders.h"
#include "shopimport/shopjson.h"
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/outsidefield.h"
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
    // Tokens that can't be read are none: the stored ones stay. An answer without a refresh
    // token leaves it null, and the one held stays.
    const FieldRead<QString> access = OutsideField::text(answer, QStringLiteral("accessToken"));
    const FieldRead<QString> refresh = OutsideField::text(answer, QStringLiteral("refreshToken"));
    if (!access.ok() || refresh.state() == FieldState::OtherType)
        return false;
    tokens.access = access.value();
    tokens.refresh = refresh.ok() ? refresh.value() : QString();
    SecretValues::addSecret(tokens.access);
    SecretValues::addSecret(tokens.refresh);
    // A lifetime that can't be read renews the tokens at the next pass.
    const FieldRead<qint64> lifetime = OutsideField::whole(answer, QStringLiteral("expiresIn"));
    tokens.expiry = QDateTime::currentDateTime()
                        .addSecs(lifetime.ok() ? lifetime.value() : 0)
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
    if (tokens.refresh.isNull())
        tokens.refresh = refreshToken;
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
    if (!replyHeaders.contains(shortLeft) || !replyHeaders.contains(decay) || !replyHeaders.contains(longLeft))
        return 0;
    // Calls left that can't be read are none left: the pass stops rather than run the account into
    // the shop's limit. A pause that can't be read is none.
    const FieldRead<qint64> shortCalls = OutsideField::wholeText(replyHeaders.value(shortLeft));
    const FieldRead<qint64> longCalls = OutsideField::wholeText(replyHeaders.value(longLeft));
    const FieldRead<qint64> seconds = OutsideField::wholeText(replyHeaders.value(decay));
    if (shortCalls.ok() && shortCalls.value() > 0)
        return 0;
    if (!longCalls.ok() || longCalls.value() <= 0)
        return -1;
    return seconds.ok() ? int(qBound<qint64>(0, seconds.value(), 24 * 3600)) : 0;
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
            return unusable(tr("Kategorien konnte nicht abgerufen werden, Token gültig?"));
        if (reply.contains(QLatin1String("\"error\"")))
            return unusable(tr("Die Zugangsdaten sind falsch oder der Token ist abgelaufen"));
        // Any other refusal is no page of categories, even when it is a JSON object.
        if (!requestFailure.isEmpty())
            return unusable(requestFailure);
        QString parseError;
        const FieldRead<QJsonObject> object = OutsideField::object(parseJson(reply, parseError));
        if (!object.ok())
            return unusable(unusableReply(reply));
        emit getStatus(tr("%1 Kategorien verarbeiten Seite %2").arg(name).arg(page), 2, 1);
        const QJsonObject &answer = object.value();
        const FieldRead<bool> exception = OutsideField::flag(answer, QStringLiteral("isException"));
        if (exception.ok() && exception.value()) {
            const FieldRead<QString> kind = ShopJson::optionalText(answer.value(QStringLiteral("class")));
            const FieldRead<QString> message = ShopJson::optionalText(answer.value(QStringLiteral("message")));
            return unusable(tr("Fehler: %1")
                                .arg((kind.ok() ? kind.value() : QString()) + QLatin1Char(' ')
                                     + (message.ok() ? message.value() : QString())));
        }
        // A page that can't say whether it is the last is no page of the list; one that names it
        // null is the last, one without it is not.
        const FieldRead<bool> lastPage = OutsideField::flag(answer, QStringLiteral("isLastPage"));
        if (lastPage.state() == FieldState::OtherType)
            return unusable(unusableReply(reply));
        const bool last = lastPage.ok() ? lastPage.value() : answer.contains(QStringLiteral("isLastPage"));
        // A page without its categories is no empty page.
        const FieldRead<QJsonArray> listed = OutsideField::array(answer, QStringLiteral("entries"));
        if (!listed.ok())
            return unusable(unusableReply(reply));
        const QJsonArray &entries = listed.value();
        QStringList ids;
        for (const QJsonValue &element : entries) {
            // A category whose id, parent or name can't be read keeps its folder as it is.
            const FieldRead<QJsonObject> entry = OutsideField::object(element);
            const FieldRead<qint64> id =
                entry.ok() ? OutsideField::whole(entry.value(), QStringLiteral("id")) : FieldRead<qint64>::otherType();
            if (!id.ok())
                continue;
            ids << QString::number(id.value());
            const QJsonValue parentValue = entry.value().value(QStringLiteral("parentCategoryId"));
            const FieldRead<qint64> parent = parentValue.isUndefined() || parentValue.isNull()
                ? FieldRead<qint64>::read(0)
                : OutsideField::whole(parentValue);
            const FieldRead<QJsonArray> details = OutsideField::array(entry.value(), QStringLiteral("details"));
            if (!details.ok() || details.value().isEmpty() || !parent.ok())
                continue;
            FieldRead<QJsonObject> chosen = OutsideField::object(details.value().first());
            for (const QJsonValue &detail : details.value()) {
                const FieldRead<QJsonObject> language = OutsideField::object(detail);
                const FieldRead<QString> lang =
                    language.ok() ? OutsideField::text(language.value(), QStringLiteral("lang")) : FieldRead<QString>::absent();
                if (lang.ok() && lang.value() == QLatin1String("de")) {
                    chosen = language;
                    break;
                }
            }
            const FieldRead<QString> categoryName =
                chosen.ok() ? OutsideField::text(chosen.value(), QStringLiteral("name")) : FieldRead<QString>::otherType();
            if (!categoryName.ok())
                continue;
            categories << PlentyCat{id.value(), categoryName.value(), parent.value()};
        }
        if (!keepPlentyCallLimits(headers))
            return false;
        // A page without categories ends the list unless it says there are more; then the
        // categories past it are unread.
        if (!guard.more(entries.size(), lastPage.ok() && !lastPage.value())) {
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
