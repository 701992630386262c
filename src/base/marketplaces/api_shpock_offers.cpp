#include "marketplaces/api_shpock.h"

#include "common/loggableurl.h"
#include "common/outsidefield.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

QString Api_Shpock::offerAmount(double amount)
{
    // Cents count: an offer of 99999.99 must not go out rounded to 100000.
    QString text = QString::number(amount, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

bool Api_Shpock::readConversation(const QString &key, ConversationIds &ids)
{
    // "comment_<item id>" or "offer_<group id>"; the id is the second piece.
    const QStringList pieces = key.split(QLatin1Char('_'));
    if (pieces.size() < 2) {
        lastError = tr("Die Unterhaltung hat keine gültige Kennung");
        return false;
    }
    if (!database)
        return false;
    const DbRead<DbRows> read =
        database->select(QStringLiteral("SELECT jsontextdata, adid FROM conversationsx WHERE cidlong=?"), {key});
    if (!read.ok()) {
        lastError = tr("Die Unterhaltung konnte nicht gelesen werden (%1)").arg(Dbfunc::failureCause(read.error()));
        return false;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty())
        return false;
    const QString stored = rows.first().value(QStringLiteral("jsontextdata")).toString();
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isObject()) {
        lastError = stored;
        return false;
    }
    lastError.clear();
    ids = ConversationIds();
    ids.itemId = rows.first().value(QStringLiteral("adid")).toString();
    ids.groupId = pieces.at(1);
    // The partner's latest activity that names itself is the one an answer refers to.
    const FieldRead<QJsonArray> messages = OutsideField::array(document.object(), QStringLiteral("messages"));
    for (const QJsonValue &value : messages.ok() ? messages.value() : QJsonArray()) {
        const FieldRead<QJsonObject> message = OutsideField::object(value);
        if (!message.ok())
            continue;
        const FieldRead<QString> boundness = OutsideField::text(message.value(), QStringLiteral("boundness"));
        const FieldRead<QString> cid = OutsideField::text(message.value(), QStringLiteral("cid"));
        if (boundness.ok() && boundness.value() == QLatin1String("INBOUND") && cid.ok() && !cid.value().trimmed().isEmpty())
            ids.actId = cid.value();
        const FieldRead<QString> type = OutsideField::text(message.value(), QStringLiteral("type"));
        if (type.ok() && type.value() == QLatin1String("cdc"))
            ids.dealChat = true;
    }
    return true;
}

bool Api_Shpock::ResponseToMessage(const QString &conversationId, const QString &conversationKey, const QString &text,
                                   const QStringList &imageFiles)
{
    Q_UNUSED(conversationId)
    Q_UNUSED(imageFiles) // Shpock answers carry no pictures
    if (!loginIfNeeded())
        return false;
    ConversationIds ids;
    if (!readConversation(conversationKey, ids))
        return false;
    const QString query = QCoreApplication::instance()->property(ids.dealChat ? "shpock_ActChat" : "shpock_AnswerQuestion").toString();
    const QString body = fillTemplate(query, {{QStringLiteral("$message$"), JsonEncodeAString(text)},
                                              {QStringLiteral("$itemid$"), JsonEncodeAString(ids.itemId)},
                                              {QStringLiteral("$questionid$"), JsonEncodeAString(ids.actId)},
                                              {QStringLiteral("$actid$"), JsonEncodeAString(ids.actId)},
                                              {QStringLiteral("$groupid$"), JsonEncodeAString(ids.groupId)}});
    // A message goes out once: had Shpock taken it, a second request would be a second message.
    const QString answer = callApi(graphQlUrl(), body, nullptr, SendOnce::Sending::Once);
    QJsonObject data;
    if (!checkAnswer(answer, data))
        return false;
    if (data.contains(QLatin1String("answerQuestion")) || data.contains(QLatin1String("actChat")))
        return true;
    lastError = tr("Unbekannter Fehler, bitte Adverdo Support benachrichtigen");
    return false;
}

bool Api_Shpock::offerAction(const QString &key, const char *templateProperty, const QString &successKey,
                             const QString &message, const QString &offer)
{
    if (!loginIfNeeded())
        return false;
    const QString query = QCoreApplication::instance()->property(templateProperty).toString();
    ConversationIds ids;
    if (!readConversation(key, ids))
        return false;
    if (ids.actId.isEmpty()) {
        lastError = tr("Es fehlt die interne ID");
        return false;
    }
    QList<QPair<QString, QString>> values{{QStringLiteral("$itemid$"), JsonEncodeAString(ids.itemId)},
                                          {QStringLiteral("$actid$"), JsonEncodeAString(ids.actId)},
                                          {QStringLiteral("$message$"), message},
                                          {QStringLiteral("$groupid$"), JsonEncodeAString(ids.groupId)}};
    if (!offer.isNull())
        values.append({QStringLiteral("$offer$"), offer});
    const QString body = fillTemplate(query, values);
    // An offer or its acceptance goes to the buyer once.
    const QString answer = callApi(graphQlUrl(), body, nullptr, SendOnce::Sending::Once);
    if (successKey == QLatin1String("actActConfirmDC"))
        qInfo() << "shpock deal confirmation answer" << loggableExcerpt(answer);
    QJsonObject data;
    if (!checkAnswer(answer, data))
        return false;
    if (data.contains(successKey))
        return true;
    lastError = answer;
    return false;
}

bool Api_Shpock::makeOffer(const QString &conversationKey, double amount, const QString &comment)
{
    if (!std::isfinite(amount) || amount < 0) {
        lastError = tr("Der Betrag des Gegenangebots ist ungültig");
        return false;
    }
    // The template leaves the quotation marks to us, so "no comment" can be a JSON null.
    const QString message =
        comment.isEmpty() ? QStringLiteral("null") : QLatin1Char('"') + JsonEncodeAString(comment) + QLatin1Char('"');
    return offerAction(conversationKey, "shpock_ActMakeOffer", QStringLiteral("actMakeOffer"), message,
                       offerAmount(amount));
}

bool Api_Shpock::acceptOffer(const QString &conversationKey)
{
    return offerAction(conversationKey, "shpock_ActAcceptOffer", QStringLiteral("actAcceptOffer"),
                       QStringLiteral("null"), QString());
}

bool Api_Shpock::acceptDeal(const QString &conversationKey)
{
    return offerAction(conversationKey, "shpock_ActConfirmDC", QStringLiteral("actActConfirmDC"),
                       QStringLiteral("null"), QString());
}
