#include "app/supportticket.h"

#include "common/loggableurl.h"
#include "common/statics.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

SupportTicket::SupportTicket(const QString &baseUrl)
    : m_baseUrl(baseUrl)
{
}

QString SupportTicket::url() const
{
    return m_baseUrl + QStringLiteral("/adverdo_v2/createticket.php");
}

bool SupportTicket::send(const QByteArray &body, QString *answer) const
{
    const QString reply = Statics::HttpGetJson(url(), QString::fromUtf8(body), {}, kTimeout, nullptr);
    if (answer)
        *answer = reply;
    return reply.contains(QLatin1String("status: 201 Created"));
}

QByteArray SupportTicket::body(const QString &email, const QString &description)
{
    QJsonObject ticket;
    ticket.insert(QStringLiteral("description"), description);
    ticket.insert(QStringLiteral("email"), email);
    ticket.insert(QStringLiteral("priority"), 1);
    ticket.insert(QStringLiteral("source"), 1);
    ticket.insert(QStringLiteral("status"), 2);
    ticket.insert(QStringLiteral("subject"), QStringLiteral("Supportanfrage über Adverdo"));
    ticket.insert(QStringLiteral("type"), QStringLiteral("Support"));
    return QJsonDocument(ticket).toJson(QJsonDocument::Indented);
}

QString SupportTicket::logFileFor(const QString &logDir, const QDate &today)
{
    const QDir dir(logDir);
    QString file;
    for (int back = 0; back < 4; ++back) {
        file = dir.filePath(QStringLiteral("Adverdo_") + today.addDays(-back).toString(QStringLiteral("yyyy_MM_dd"))
                            + QStringLiteral(".log"));
        if (QFileInfo::exists(file))
            break;
    }
    return file;
}

QString SupportTicket::description(const QString &message, const QByteArray *log)
{
    if (!log)
        return message;
    // The whole log: a control character an earlier version wrote stands as U+FFFD, never as the end.
    // Read by its size: the QByteArray overload stops at the first NUL.
    QString logText = withoutControls(redactSecrets(QString::fromUtf8(log->constData(), log->size())));
    logText.replace(QLatin1Char('\r'), QStringLiteral("<br/>"));
    logText.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    QString text = message;
    text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return text + QStringLiteral("<br/><br/><br/>") + logText;
}

QString SupportTicket::redactSecrets(const QString &text)
{
    // Also the lines that earlier versions wrote unmasked.
    return loggableText(text);
}
