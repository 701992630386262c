#include "marketplaces/api_willhaben.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Name or value of a hidden field: the double-quoted form first, the single-quoted one when that is empty.
QString attribute(const QString &field, const QString &name)
{
    const QString value = Statics::getstr(field, name + QStringLiteral("=\""), QStringLiteral("\""));
    return value.isEmpty() ? Statics::getstr(field, name + QStringLiteral("='"), QStringLiteral("'")) : value;
}

// Query encoding that leaves letters outside ASCII alone: the contact form takes
// ISO 8859-1 bytes, not percent-encoded UTF-8. "+" is escaped like every delimiter.
QString encodeFormText(const QString &text)
{
    QString encoded;
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            encoded += QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
        else
            encoded += c;
    }
    return encoded;
}
} // namespace

QByteArray Api_Willhaben::questionFormBody(const QString &page, const QString &text)
{
    static const QString kHidden = QStringLiteral("type=\"hidden\"");
    QStringList items;
    int at = page.indexOf(kHidden);
    while (at >= 0) {
        const int start = at + kHidden.size();
        const int end = page.indexOf(QStringLiteral("/>"), start);
        const QString field = page.mid(start, end < 0 ? -1 : end - start);
        const QString name = attribute(field, QStringLiteral("name"));
        const QString value =
            name == QLatin1String("userAction") ? QStringLiteral("email.send") : attribute(field, QStringLiteral("value"));
        items << encodeFormText(name) + QLatin1Char('=') + encodeFormText(value);
        at = page.indexOf(kHidden, start);
    }
    items << QStringLiteral("text=") + encodeFormText(text);
    return items.join(QLatin1Char('&')).toLatin1();
}

bool Api_Willhaben::SendQuestion(const QString &text, const QString &adAddress)
{
    if (!loggedIn) {
        QString answer;
        bool commercial = false;
        if (!doLogin(answer, commercial, false))
            return false;
    }
    const QString page = downloadUrl(adAddress, baseUrl(), true);
    const QString contactForm = Statics::getstr(page, QStringLiteral("contact-form-box"), QStringLiteral("</form>"));
    const QString target = Statics::getstr(contactForm, QStringLiteral("action=\""), QStringLiteral("\""));

    QNetworkRequest request{QUrl(baseUrl() + target)};
    request.setRawHeader("User-Agent", qApp->property("browseragent").toString().toUtf8());
    request.setRawHeader("Referer", adAddress.toUtf8());
    request.setRawHeader("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    request.setRawHeader("Accept-Language", "de-DE");
    request.setRawHeader("Accept-Charset", "ISO-8859-1,utf-8;q=0.7,*;q=0.7");
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const QByteArray body = questionFormBody(page, text);
    // Whatever body came back decides, also after a network error.
    const QString answer = QString::fromUtf8(BlockingHttp::send(*manager, request, &body, 30000).body);
    if (answer.contains(QLatin1String("wurde erfolgreich versendet")))
        return true;
    lastError = answer.contains(QLatin1String("Deine Anfrage konnte nicht"))
        ? tr("Du musst eine Nachricht manuell über willhaben senden und die Bedingungen akzeptieren")
        : tr("Nachricht konnte nicht gesendet werden");
    return false;
}
