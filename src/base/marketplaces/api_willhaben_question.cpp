#include "marketplaces/api_willhaben.h"

#include "common/jsonparse.h"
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
} // namespace

QByteArray Api_Willhaben::questionFormBody(const QString &page, const QString &text)
{
    static const QString kHidden = QStringLiteral("type=\"hidden\"");
    FormFields fields;
    int at = page.indexOf(kHidden);
    while (at >= 0) {
        const int start = at + kHidden.size();
        const int end = page.indexOf(QStringLiteral("/>"), start);
        const QString field = page.mid(start, end < 0 ? -1 : end - start);
        const QString name = attribute(field, QStringLiteral("name"));
        fields.append({name, name == QLatin1String("userAction") ? QStringLiteral("email.send")
                                                                 : attribute(field, QStringLiteral("value"))});
        at = page.indexOf(kHidden, start);
    }
    fields.append({QStringLiteral("text"), text});
    return latin1FormBody(fields);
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
    const QString target = onWebRoot(Statics::getstr(contactForm, QStringLiteral("action=\""), QStringLiteral("\"")));
    if (!onWebHost(target)) {
        lastError = foreignHost(target);
        return false;
    }

    QNetworkRequest request = formRequest(target, adAddress,
                                          "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                                          "application/x-www-form-urlencoded");
    // The question goes to the seller once.
    SendOnce::mark(request);
    const QByteArray body = questionFormBody(page, text);
    // Whatever body came back decides, also after a network error.
    const QString answer = lenientUtf8(BlockingHttp::send(*manager, request, &body, 30000).body);
    if (answer.contains(QLatin1String("wurde erfolgreich versendet")))
        return true;
    lastError = answer.contains(QLatin1String("Deine Anfrage konnte nicht"))
        ? tr("Du musst eine Nachricht manuell über willhaben senden und die Bedingungen akzeptieren")
        : tr("Nachricht konnte nicht gesendet werden");
    return false;
}
