#pragma once

#include <QByteArray>
#include <QString>

class QNetworkReply;
class QNetworkRequest;

// Every reply body is bounded, before and after inflating: a broken or hostile peer (an
// endless page, a small gzip answer that inflates to gigabytes) must not take the
// program's memory. The managers of this program ask for compressed answers themselves,
// so Qt never inflates on its own, and bodies are read through read() below.
namespace ReplyBody {

// JSON, XML and HTML answers: well above any real page.
constexpr qint64 kPageLimit = 32 * 1024 * 1024;
// Pictures and other single files downloaded.
constexpr qint64 kPictureLimit = 20 * 1024 * 1024;
// Files the user asks for by address (a CSV file to import).
constexpr qint64 kFileLimit = 256 * 1024 * 1024;

// The limit of the request's answer; kPageLimit unless set.
void setLimit(QNetworkRequest &request, qint64 bytes);
qint64 limit(const QNetworkRequest &request);

// Prepares a request before it is sent: asks for gzip itself unless the caller did.
void prepare(QNetworkRequest &request);
// Watches a reply while it runs: once it brings more than its limit it is aborted and
// marked, so nothing beyond the limit is kept.
void watch(QNetworkReply *reply);

struct Body
{
    QByteArray bytes;
    QString error; // German, empty on success
    bool ok() const { return error.isEmpty(); }
};

// The finished reply's body within the reply's limit, inflated when it came gzip-compressed
// (unless inflate is false: error answers are kept as received).
Body read(QNetworkReply *reply, bool inflate = true);
// Whether the reply was cut off for bringing more than its limit.
bool tooLarge(const QNetworkReply *reply);
// The user's text for an answer past the limit.
QString tooLargeText(qint64 limit);

} // namespace ReplyBody
