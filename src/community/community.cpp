#include "community/community.h"

#include "common/statics.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QUrlQuery>
#include <QVariant>

namespace {
constexpr int kCheckTimeoutSeconds = 30;
}

Community::Community(QObject *parent)
    : QObject(parent)
{
}

bool Community::CheckAccount(QString user, QString password, QString os)
{
    return applyAccount(requestAccount(qApp->property("avapiurl").toString(), user, password, os));
}

Community::AccountAnswer Community::requestAccount(const QString &serviceBase, const QString &user,
                                                   const QString &password, const QString &os)
{
    AccountAnswer result;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), QString::fromLatin1(QUrl::toPercentEncoding(user)));
    form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(password)));
    form.addQueryItem(QStringLiteral("os"), QString::fromLatin1(QUrl::toPercentEncoding(os)));
    const QString reply = Statics::HttpGet(serviceBase + QStringLiteral("/community/v2_checkaccount.php"), &form,
                                           kCheckTimeoutSeconds, false);

    const QString failure = tr("Account kann nicht geprüft werden, der Service scheint ein Problem zu haben");
    QString parseError;
    const QJsonObject answer = Statics::GetJsonObjectFromString(reply, parseError);
    if (!parseError.isEmpty()) {
        result.message = failure + QStringLiteral(": ") + parseError;
        return result;
    }
    if (answer.value(QStringLiteral("Ack")).toString() != QLatin1String("Success")) {
        const QString message = answer.value(QStringLiteral("Message")).toString();
        result.message = message.isEmpty() ? failure : message;
        return result;
    }
    result.accepted = true;
    result.userId = answer.value(QStringLiteral("UserId")).toVariant();
    result.token = answer.value(QStringLiteral("Token")).toString();
    return result;
}

bool Community::applyAccount(const AccountAnswer &answer)
{
    m_message = answer.message;
    if (!answer.accepted)
        return false;
    qApp->setProperty("socketUserid", answer.userId);
    qApp->setProperty("communityToken", answer.token);
    return true;
}

QString Community::scramblePassword(const QString &password)
{
    if (password.isEmpty())
        return QString();
    SimpleCrypt crypt(CryptKeys::settingsKey());
    return crypt.encryptToString(password);
}

QString Community::unscramblePassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    SimpleCrypt crypt(CryptKeys::settingsKey());
    const QString plain = crypt.decryptToString(stored);
    return crypt.lastError() == SimpleCrypt::ErrorNoError ? plain : stored;
}
