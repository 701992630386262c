#include "community/community.h"

#include "common/statics.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QUrlQuery>
#include <QVariant>

namespace {
constexpr int kCheckTimeoutMs = 30000;
}

Community::Community(QObject *parent)
    : QObject(parent)
{
}

bool Community::CheckAccount(QString user, QString password, QString os)
{
    m_message.clear();
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("username"), QString::fromLatin1(QUrl::toPercentEncoding(user)));
    form.addQueryItem(QStringLiteral("password"), QString::fromLatin1(QUrl::toPercentEncoding(password)));
    form.addQueryItem(QStringLiteral("os"), QString::fromLatin1(QUrl::toPercentEncoding(os)));
    const QString url = qApp->property("avapiurl").toString() + QStringLiteral("/community/v2_checkaccount.php");
    const QString reply = Statics::HttpGet(url, &form, kCheckTimeoutMs, false);

    const QString failure = tr("Account kann nicht geprüft werden, der Service scheint ein Problem zu haben");
    QString parseError;
    const QJsonObject answer = Statics::GetJsonObjectFromString(reply, parseError);
    if (!parseError.isEmpty()) {
        m_message = failure + QStringLiteral(": ") + parseError;
        return false;
    }
    if (answer.value(QStringLiteral("Ack")).toString() != QLatin1String("Success")) {
        const QString message = answer.value(QStringLiteral("Message")).toString();
        m_message = message.isEmpty() ? failure : message;
        return false;
    }
    qApp->setProperty("socketUserid", answer.value(QStringLiteral("UserId")).toVariant());
    qApp->setProperty("communityToken", answer.value(QStringLiteral("Token")).toString());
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
