#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

// A support request to the maker's ticket service: the JSON body, the log
// excerpt that may go with it, and the POST itself.
class SupportTicket
{
public:
    static constexpr int kTimeout = 30; // seconds

    explicit SupportTicket(const QString &baseUrl);

    QString url() const;
    // POSTs the body; true when the service answered "status: 201 Created".
    bool send(const QByteArray &body, QString *answer = nullptr) const;

    // The ticket object in the indented form of Qt's JSON writer, UTF-8.
    static QByteArray body(const QString &email, const QString &description);
    // The newest daily log of today and the three days before; the last candidate when none exists.
    static QString logFileFor(const QString &logDir, const QDate &today);
    // The message with the whole log appended, masked, control characters as U+FFFD, line breaks
    // as "<br/>"; the message unchanged without a log.
    static QString description(const QString &message, const QByteArray *log);
    // The log text masked by the log's own rule (loggableText).
    static QString redactSecrets(const QString &text);

private:
    QString m_baseUrl;
};
