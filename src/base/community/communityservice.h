#pragma once

#include <QPair>
#include <QString>
#include <QVector>

class QNetworkAccessManager;
class QNetworkReply;

// The maker's chat web service: form posts to paths under the relay base URL
// (application property "avapiurl"), each with its own time-out.
class CommunityService
{
public:
    CommunityService() = delete;

    using Form = QVector<QPair<QString, QString>>;

    static constexpr int kTimeoutSeconds = 30;

    // The answer's body, or an empty text on a network error or time-out; failure (when
    // given) then names its cause for the user.
    static QString post(const QString &path, const Form &items, QString *failure = nullptr);
    // The same to a full address (for callers off the GUI thread that took the base before).
    static QString postTo(const QString &url, const Form &items, QString *failure = nullptr);
    // The same sent without waiting; the reply goes with the manager and its
    // body is read with Statics::FormReplyText.
    static QNetworkReply *postLater(QNetworkAccessManager &manager, const QString &url, const Form &items);
    static QString baseUrl();
};
