#include "shopimport/picturedownloads.h"

#include "common/keptconnections.h"
#include "common/loggableurl.h"
#include "common/mynetworkaccessmanager.h"
#include "common/picturecheck.h"
#include "common/picturestore.h"
#include "common/refusedpictures.h"
#include "common/replybody.h"
#include "common/replytimeout.h"
#include "common/statics.h"
#include "common/thumbnail.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRunnable>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cerrno>
#include <limits>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The browser name the program's other picture downloads send: some shops' picture hosts
// refuse clients they do not know.
const char kBrowserAgent[] = "Mozilla/5.0 (Windows; U; Windows NT 6.1; en-US) AppleWebKit/534.20 "
                             "(KHTML, like Gecko) Chrome/11.0.672.2 Safari/534.20";
constexpr int kMaxRedirects = 5;
// Answers waiting for their check: the network may outrun the decoding, and each holds a picture.
constexpr int kMaxWaiting = 2 * PictureDownloads::kParallel;

bool keptPicture(const QString &path, const QString &fileName)
{
    if (!QFile::exists(path))
        return false;
    // A file kept from an earlier run counts only when it is a picture under its format's name,
    // one that a download would keep today. Its bytes take their room at once: the lock held here
    // is what the answers holding the room need before they give it back.
    PictureCheck::Reader kept(path, PictureCheck::Reader::Room::Count);
    const QByteArray format = PictureCheck::judge(kept);
    return !format.isEmpty() && PictureStore::nameForFormat(fileName, format) == fileName;
}

QString temporaryPathFor(const QString &path)
{
    static std::atomic<quint64> counter{0};
    const QFileInfo info(path);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
        + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-') + QString::number(++counter);
}

// The checks of every set of downloads run on the same threads, kept between passes: starting
// and joining a pool's threads for each pass cost the end of the pass milliseconds. Two cores
// are left to the fetchers, the import's own thread and the window: the answers set the pace,
// and a fetcher waiting for a core holds up downloads, where a check that waits holds up none.
QThreadPool &checkPool()
{
    // Never destroyed: the program's end does not wait for a check that still runs.
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(qMax(2, QThread::idealThreadCount() - 2));
        return made;
    }();
    return *pool;
}

#if defined(Q_OS_LINUX)
enum class Nameless { Written, Failed, Unsupported };

// A file without a name in the target's folder, linked under the target's name once written:
// one change to the folder, where a temporary name and a rename make three, and every thread
// writing into the same folder waits for each of them. An existing target is replaced through
// a temporary name. Unsupported where the file system or a missing /proc does not allow it.
Nameless writeNameless(const QString &path, const QByteArray &bytes)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    // Created as any new file is (not private as a QTemporaryFile): the folder may be shared.
    const int descriptor = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return Nameless::Unsupported;
    bool written = true;
    for (qint64 done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += qMax<ssize_t>(count, 0);
    }
    Nameless result = written ? Nameless::Unsupported : Nameless::Failed;
    if (written) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
        const QByteArray target = QFile::encodeName(path);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0) {
            result = Nameless::Written;
        } else if (errno == EEXIST) {
            const QByteArray temporary = QFile::encodeName(temporaryPathFor(path));
            result = Nameless::Failed;
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) == 0) {
                if (::rename(temporary.constData(), target.constData()) == 0)
                    result = Nameless::Written;
                else
                    ::unlink(temporary.constData());
            }
        }
    }
    ::close(descriptor);
    return result;
}
#endif

// The picture appears under its name whole or not at all: nobody ever sees half a picture. No
// sync per file: a fetched picture can be fetched again, and the files of a unit are synced
// together before its rows commit (syncWritten()).
bool writeReplacing(const QString &path, const QByteArray &bytes)
{
#if defined(Q_OS_LINUX)
    const Nameless nameless = writeNameless(path, bytes);
    if (nameless != Nameless::Unsupported)
        return nameless == Nameless::Written;
#endif
    // A temporary file beside the target, renamed over it.
    const QString temporaryPath = temporaryPathFor(path);
    QFile temporary(temporaryPath);
    if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = temporary.write(bytes) == bytes.size() && temporary.flush();
    temporary.close();
#ifdef Q_OS_UNIX
    const bool renamed =
        written && ::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(path).constData()) == 0;
#else
    const bool renamed = written && (!QFile::exists(path) || QFile::remove(path)) && QFile::rename(temporaryPath, path);
#endif
    if (!renamed)
        QFile::remove(temporaryPath);
    return renamed;
}

// One sync of the folder's file system for all the files written instead of one per file.
bool syncFolder(const QString &folder)
{
#if defined(Q_OS_LINUX)
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ok = descriptor >= 0 && ::syncfs(descriptor) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return ok;
#else
    Q_UNUSED(folder)
#if defined(Q_OS_UNIX)
    ::sync();
#endif
    return true;
#endif
}

} // namespace

// What a fetch brought.
struct PictureFetcherResult
{
    bool ok = false;
    bool tooLarge = false;   // larger than a picture may be: refused, not failed
    bool unadmitted = false; // no room for its body in the decode budget: to be fetched again later
    QByteArray bytes;
    DecodeBudget::Held held; // the bytes' room in the files' share of the decode budget
    QString warning;         // logged by the owner unless a stop cut the download short
};

// Fetches pictures on a thread of its own: the work each answer costs on its way in is shared
// out among several threads instead of all falling on the thread that waits for the page's
// pictures. Plain addresses go on kept connections of its own; where a proxy would be used,
// through a network manager.
class PictureFetcher : public QObject
{
public:
    using Result = PictureFetcherResult;
    // Takes the result over: the answer's room in the budget goes on with it, held nowhere else.
    using Report = std::function<void(Result)>;

    // Runs on the fetcher's thread; `report` is called there once the picture is in or failed.
    // An answer's body is taken only once its room in the files' share of the decode budget is
    // (as long as it announces, or as large as a picture may be); where there is none the
    // request ends unread, to be sent again once there is.
    void fetch(const QString &url, const QString &fileName, int timeoutMs, const Report &report)
    {
        auto room = std::make_shared<DecodeBudget::Held>();
        request(url, fileName, timeoutMs, 0, [report, room](Result result) {
            if (result.ok) {
                result.held = *room;
                if (result.held)
                    result.held->shrink(result.bytes.size());
            }
            room->reset();
            report(std::move(result));
        }, room);
    }
    void abortAll()
    {
        if (m_kept)
            m_kept->abortAll();
        const QList<QNetworkReply *> running = m_replies;
        for (QNetworkReply *reply : running)
            reply->abort();
    }

private:
    // What the answer brought, whichever way it came.
    struct Answer
    {
        int status = 0;
        QByteArray location;
        QUrl url;
        QByteArray bytes;
    };

    bool kept(const QUrl &url)
    {
        // The proxy question is asked once per host.
        const QString key = url.scheme() + QLatin1String("://") + url.authority();
        const auto known = m_suits.constFind(key);
        if (known != m_suits.cend())
            return *known;
        const bool suits = KeptConnections::suits(url);
        m_suits.insert(key, suits);
        return suits;
    }

    // Takes the room for an answer's body, or says there is none.
    static bool admit(const std::shared_ptr<DecodeBudget::Held> &room, qint64 announced)
    {
        const qint64 bytes = announced >= 0 ? qMin(announced, ReplyBody::kPictureLimit) : ReplyBody::kPictureLimit;
        room->reset();
        *room = DecodeBudget::Reservation::ifFree(bytes, DecodeBudget::Share::Files);
        return bool(*room);
    }

    static void unadmitted(const Report &report)
    {
        Result result;
        result.unadmitted = true;
        report(result);
    }

    void request(const QString &url, const QString &fileName, int timeoutMs, int redirects, const Report &report,
                 const std::shared_ptr<DecodeBudget::Held> &room)
    {
        const QUrl address(url, QUrl::TolerantMode);
        if (kept(address)) {
            if (!m_kept)
                m_kept = new KeptConnections(this);
            static const QList<QByteArray> headers{QByteArray("User-Agent: ") + kBrowserAgent,
                                                   QByteArray("Accept-Encoding: gzip, deflate")};
            m_kept->get(
                address, headers, ReplyBody::kPictureLimit, timeoutMs,
                        [this, url, address, fileName, timeoutMs, redirects, report, room](const KeptConnections::Answer &kept) {
                            if (kept.unadmitted)
                                return unadmitted(report);
                            if (kept.tooLarge) {
                                Result result;
                                result.tooLarge = true;
                                QDebug(&result.warning).noquote() << "Reply of" << loggableUrl(url) << "exceeds"
                                                                  << ReplyBody::kPictureLimit << "bytes, aborted";
                                return report(result);
                            }
                            if (kept.error != QNetworkReply::NoError)
                                return failed(url, fileName, kept.error, report);
                            answered(url, fileName, timeoutMs, redirects, report,
                                     Answer{kept.status, kept.location, address, kept.body}, room);
                        },
                [room](qint64 announced) { return admit(room, announced); });
            return;
        }
        if (!m_manager)
            m_manager = new MyNetworkAccessManager(this);
        QNetworkRequest request(address);
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(kBrowserAgent));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(kMaxRedirects);
        ReplyBody::setLimit(request, ReplyBody::kPictureLimit);
        QNetworkReply *reply = m_manager->get(request);
        ReplyTimeout::set(reply, timeoutMs);
        m_replies << reply;
        // The body's room once its head is in; none, and the request ends before the body comes.
        auto refused = std::make_shared<bool>(false);
        connect(reply, &QNetworkReply::metaDataChanged, this, [reply, room, refused] {
            if (*refused || reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid())
                return;
            bool known = false;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
            const bool plain = known && reply->rawHeader("Content-Encoding").isEmpty();
            if (!admit(room, plain ? announced : -1)) {
                *refused = true;
                reply->abort();
            }
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, fileName, timeoutMs, redirects, report, room, refused] {
            m_replies.removeOne(reply);
            reply->deleteLater();
            if (*refused)
                return unadmitted(report);
            if (reply->error() != QNetworkReply::NoError)
                return failed(url, fileName, reply->error(), report);
            const ReplyBody::Body body = ReplyBody::read(reply);
            if (!body.ok()) {
                Result result;
                result.tooLarge = ReplyBody::tooLarge(reply) || body.error == ReplyBody::tooLargeText(ReplyBody::kPictureLimit);
                return report(result);
            }
            answered(url, fileName, timeoutMs, redirects, report,
                     Answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Location"),
                            reply->url(), body.bytes},
                     room);
        });
    }

    static void failed(const QString &url, const QString &fileName, QNetworkReply::NetworkError error, const Report &report)
    {
        Result result;
        QDebug(&result.warning).noquote() << "Can't download" << loggableUrl(url) << "to" << fileName
                                          << ", return:" << error;
        report(result);
    }

    void answered(const QString &url, const QString &fileName, int timeoutMs, int redirects, const Report &report,
                  const Answer &answer, const std::shared_ptr<DecodeBudget::Held> &room)
    {
        Result result;
        if (!answer.location.isEmpty()) {
            // A redirect the network manager did not follow itself, or any on a kept connection.
            if (redirects >= kMaxRedirects) {
                QDebug(&result.warning).noquote() << "Too many redirects from" << loggableUrl(url);
                return report(result);
            }
            const QUrl target = answer.url.resolved(QUrl(QString::fromUtf8(answer.location), QUrl::TolerantMode));
            // Never from an encrypted address to a plain one.
            if (answer.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                && target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                return failed(url, fileName, QNetworkReply::InsecureRedirectError, report);
            room->reset();
            return request(target.toString(), fileName, timeoutMs, redirects + 1, report, room);
        }
        // Only a successful answer is a download; an error page is not saved.
        if (answer.status < 200 || answer.status > 299) {
            QDebug(&result.warning).noquote() << "Can't download" << loggableUrl(url) << ", status" << answer.status;
            return report(result);
        }
        result.ok = true;
        result.bytes = answer.bytes;
        report(result);
    }

    QNetworkAccessManager *m_manager = nullptr;
    KeptConnections *m_kept = nullptr;
    QHash<QString, bool> m_suits;
    QList<QNetworkReply *> m_replies;
};

PictureDownloads::PictureDownloads(const QString &folder, const QString &thumbFolder, int maxPerArticle,
                                   RefusedPictures *refused)
    : m_folder(folder)
    , m_thumbFolder(thumbFolder)
    , m_max(maxPerArticle)
    , m_refused(refused)
{
    m_syncPool.setMaxThreadCount(1);
}

PictureDownloads::~PictureDownloads()
{
    // The fetchers' and the check jobs report to this object: none may outlive it, and none
    // starts another download from now on.
    {
        QMutexLocker lock(&m_mutex);
        stopAll();
    }
    waitForJobs();
    for (const Fetcher &fetcher : qAsConst(m_fetchers))
        fetcher.thread->quit();
    for (const Fetcher &fetcher : qAsConst(m_fetchers))
        fetcher.thread->wait();
    waitForJobs();
    // The stop ends the sync rounds after the one that runs.
    m_sync.waitForFinished();
}

int PictureDownloads::add(const QList<Picture> &pictures, bool overwrite, bool thumbnail, bool emptyTakesPlace)
{
    Article article;
    article.emptyTakesPlace = emptyTakesPlace;
    article.overwrite = overwrite;
    article.thumbnail = thumbnail;
    for (const Picture &picture : pictures) {
        if (article.firstCandidate < 0 && !picture.url.isEmpty() && !picture.fileName.isEmpty())
            article.firstCandidate = article.entries.size();
        article.entries << Entry{picture, State::Open, QString()};
    }
    QMutexLocker lock(&m_mutex);
    m_articles << article;
    return m_base + m_articles.size() - 1;
}

int PictureDownloads::nextNumber() const
{
    QMutexLocker lock(&m_mutex);
    return m_base + m_articles.size();
}

void PictureDownloads::clear()
{
    QMutexLocker lock(&m_mutex);
    const int dropped = qBound(0, m_covered - m_base, m_articles.size());
    for (int i = 0; i < dropped; ++i) {
        for (const Entry &entry : m_articles.at(i).entries) {
            if (!entry.file.isEmpty())
                m_thumbnails.remove(entry.file);
        }
    }
    m_articles.erase(m_articles.begin(), m_articles.begin() + dropped);
    m_base += dropped;
    m_open = qMax(m_open, m_base);
    m_settled = qMax(m_settled, m_base);
}

QStringList PictureDownloads::files(int article) const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const Entry &entry : m_articles.value(article - m_base).entries)
        result << entry.file;
    return result;
}

QStringList PictureDownloads::stored(int article) const
{
    QMutexLocker lock(&m_mutex);
    QStringList result;
    for (const Entry &entry : m_articles.value(article - m_base).entries) {
        if (entry.state == State::Stored && !entry.file.isEmpty())
            result << entry.file;
    }
    return result;
}

bool PictureDownloads::finished(int article) const
{
    QMutexLocker lock(&m_mutex);
    if (article < m_base || article - m_base >= m_articles.size())
        return false;
    const Article &a = m_articles.at(article - m_base);
    return !a.cut && a.busy == 0 && exhausted(a);
}

QString PictureDownloads::thumbnailOf(const QString &file) const
{
    QMutexLocker lock(&m_mutex);
    return m_thumbnails.value(file);
}

bool PictureDownloads::exhausted(const Article &article) const
{
    return article.next >= article.entries.size() || article.stored >= m_max;
}

bool PictureDownloads::run(const std::function<bool()> &stop, int timeoutSeconds, int upTo)
{
    QMutexLocker lock(&m_mutex);
    const int target = upTo < 0 ? m_base + m_articles.size() : qMin(upTo, m_base + m_articles.size());
    m_stopped = false;
    m_timeoutMs = timeoutSeconds * 1000;
    // Without `upTo` the next clear() drops whatever was added, fetched or not.
    m_covered = upTo < 0 ? std::numeric_limits<int>::max() : target;
    // Files of articles after the last wait, written before this one: synced with these rows.
    m_needed = qMax(m_needed, m_neededLater);
    m_neededLater = 0;
    // A stop asked before the wait also ends what start() began.
    if (stop && stop()) {
        stopAll();
    } else {
        launch();
        dispatch(lock);
        lock.relock();
    }
    // The wait looks at the stop request and at the program's end itself, woken at least this often.
    QEventLoop loop;
    QTimer watch;
    watch.start(100);
    const auto waitUntilOver = [&] {
        m_wake = true;
        while (!waitOver()) {
            if (!QCoreApplication::instance()) {
                // No more events come once the application object goes: nothing would finish.
                stopAll();
                m_wake = false;
                lock.unlock();
                waitForJobs();
                lock.relock();
                return false;
            }
            if (!m_stopped) {
                bool stopNow = ThreadHelper::isAppDown();
                if (!stopNow && stop) {
                    lock.unlock();
                    stopNow = stop();
                    lock.relock();
                }
                if (stopNow)
                    stopAll();
                if (waitOver())
                    break;
                // Room in the files' share given back by others is looked for at every turn.
                launch();
                dispatch(lock);
                lock.relock();
            }
            lock.unlock();
            logWarnings();
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            lock.relock();
        }
        m_wake = false;
        return true;
    };
    m_waitFor = target;
    bool ok = waitUntilOver();
    if (ok && !m_stopped) {
        makeMissingThumbnails(target);
        ok = waitUntilOver();
    }
    m_waitFor = -1;
    ok = ok && !m_stopped;
    lock.unlock();
    logWarnings();
    return ok;
}

bool PictureDownloads::waitOver() const
{
    // A stop ends every download; otherwise the awaited articles and their thumbnails do.
    if (m_stopped)
        return idle();
    return m_settled >= m_waitFor && m_thumbJobs == 0;
}

void PictureDownloads::wakeIfOver()
{
    if (!m_wake || !waitOver())
        return;
    m_wake = false;
    QMetaObject::invokeMethod(this, [] {}, Qt::QueuedConnection);
}

void PictureDownloads::logWarnings()
{
    QStringList warnings;
    {
        QMutexLocker lock(&m_mutex);
        warnings.swap(m_warnings);
    }
    for (const QString &warning : qAsConst(warnings))
        qWarning().noquote() << warning;
}

void PictureDownloads::start(int timeoutSeconds)
{
    logWarnings();
    QMutexLocker lock(&m_mutex);
    // Stopped only while run() waits; a later start begins anew.
    if (idle())
        m_stopped = false;
    m_timeoutMs = timeoutSeconds * 1000;
    launch();
    dispatch(lock);
}

void PictureDownloads::launch(int freed)
{
    // The program's end stops every download at once, not when the owner next waits: it may be
    // writing a unit's rows meanwhile, or wait without a stop of its own.
    if (!m_stopped && ThreadHelper::isAppDown())
        stopAll();
    while (!m_stopped && m_requests < kParallel && m_processing < kMaxWaiting && roomForAnswer() && startNext(freed)) {
    }
    advanceSettled();
}

bool PictureDownloads::roomForAnswer()
{
    // The answers waiting for their check and those coming in take their room in the files'
    // share: a request is sent while the largest answer would still find room.
    return DecodeBudget::reserved(DecodeBudget::Share::Files) + ReplyBody::kPictureLimit <= DecodeBudget::kFileBytes;
}

bool PictureDownloads::startNext(int freed)
{
    if (!m_retries.isEmpty()) {
        const QPair<int, int> retry = m_retries.takeFirst();
        request(retry.first, retry.second, freed);
        return true;
    }
    for (int a = m_open; a < m_base + m_articles.size(); ++a) {
        Article &article = at(a);
        while (!exhausted(article) && article.stored + article.busy < m_max) {
            const int index = article.next++;
            Entry &entry = article.entries[index];
            if (entry.picture.url.isEmpty() && article.emptyTakesPlace) {
                entry.state = State::Stored;
                ++article.stored;
                continue;
            }
            if (entry.picture.url.isEmpty() || entry.picture.fileName.isEmpty()) {
                entry.state = State::Failed;
                continue;
            }
            if (!article.overwrite && keptPicture(m_folder + entry.picture.fileName, entry.picture.fileName)) {
                entry.state = State::Stored;
                entry.file = entry.picture.fileName;
                ++article.stored;
                continue;
            }
            entry.state = State::Busy;
            ++article.busy;
            request(a, index, freed);
            return true;
        }
        if (a == m_open && exhausted(article))
            ++m_open;
    }
    return false;
}

void PictureDownloads::advanceSettled()
{
    while (m_settled < m_open && at(m_settled).busy == 0)
        ++m_settled;
}

void PictureDownloads::ensureFetchers()
{
    if (!m_fetchers.isEmpty())
        return;
    for (int i = 0; i < kFetchers; ++i) {
        auto *thread = new QThread(this);
        thread->setObjectName(QStringLiteral("pictures"));
        auto *fetcher = new PictureFetcher;
        fetcher->moveToThread(thread);
        connect(thread, &QThread::finished, fetcher, &QObject::deleteLater);
        thread->start();
        m_fetchers << Fetcher{thread, fetcher, 0};
    }
}

void PictureDownloads::request(int article, int index, int freed)
{
    // The first download starts on the owner's thread: the others follow one that ended.
    ensureFetchers();
    // The fetcher with the fewest downloads running; the one whose download just ended when it is
    // among them: it runs already, and no other thread needs waking.
    int chosen = freed >= 0 ? freed : 0;
    for (int i = 0; i < m_fetchers.size(); ++i) {
        if (m_fetchers.at(i).running < m_fetchers.at(chosen).running)
            chosen = i;
    }
    ++m_fetchers[chosen].running;
    ++m_requests;
    const Picture &picture = at(article).entries.at(index).picture;
    m_sends << Send{chosen, article, index, picture.url, picture.fileName, m_timeoutMs, m_stops.load()};
}

void PictureDownloads::dispatch(QMutexLocker &lock)
{
    if (m_sends.isEmpty() && m_jobs.isEmpty()) {
        lock.unlock();
        return;
    }
    QList<Send> sends;
    sends.swap(m_sends);
    QList<QRunnable *> jobs;
    jobs.swap(m_jobs);
    QList<Fetcher> fetchers = m_fetchers;
    lock.unlock();
    // Requests first: an answer takes longer than a check.
    for (const Send &send : qAsConst(sends)) {
        // Called on the fetcher's thread: the answer is taken there, and the next download started.
        const PictureFetcher::Report report = [this, send](PictureFetcher::Result result) {
            QMutexLocker lock(&m_mutex);
            fetched(send.fetcher, send.article, send.index, std::move(result));
            dispatch(lock);
        };
        const auto fetch = [this, send, report, fetcher = fetchers.at(send.fetcher).fetcher] {
            // An address refused before in this run is neither fetched nor told again.
            if (m_stops.load() != send.stops || RefusedPictures::isRemembered(send.url))
                return report(PictureFetcher::Result());
            fetcher->fetch(send.url, send.fileName, send.timeoutMs, report);
        };
        // The fetcher whose answer came in sends its next request at once, as long as that does
        // not nest: an answer reported while its request is sent would go one level deeper.
        static thread_local bool sending = false;
        if (!sending && QThread::currentThread() == fetchers.at(send.fetcher).thread) {
            sending = true;
            fetch();
            sending = false;
        } else {
            QMetaObject::invokeMethod(fetchers.at(send.fetcher).fetcher, fetch, Qt::QueuedConnection);
        }
    }
    for (QRunnable *job : qAsConst(jobs))
        checkPool().start(job);
}

QRunnable *PictureDownloads::counted(std::function<void()> work)
{
    {
        QMutexLocker lock(&m_jobCount->mutex);
        ++m_jobCount->running;
    }
    return QRunnable::create([work = std::move(work), count = m_jobCount] {
        work();
        QMutexLocker lock(&count->mutex);
        if (--count->running == 0)
            count->none.wakeAll();
    });
}

void PictureDownloads::waitForJobs()
{
    QMutexLocker lock(&m_jobCount->mutex);
    while (m_jobCount->running > 0)
        m_jobCount->none.wait(&m_jobCount->mutex);
}

void PictureDownloads::fetched(int fetcher, int article, int index, PictureFetcherResult result)
{
    --m_requests;
    --m_fetchers[fetcher].running;
    if (m_stopped)
        return settle(article, index, QString(), fetcher);
    if (result.unadmitted) {
        // Sent again once the files' share has room; still busy meanwhile.
        m_retries << qMakePair(article, index);
        return launch(fetcher);
    }
    const bool ok = result.ok;
    if (!result.warning.isEmpty())
        m_warnings << result.warning;
    if (result.tooLarge) {
        const QString url = at(article).entries.at(index).picture.url;
        if (m_refused)
            m_refused->note(url, PictureCheck::tooLargeText());
        RefusedPictures::remember(url, PictureCheck::tooLargeText());
    }
    if (!ok)
        return settle(article, index, QString(), fetcher);
    process(article, index, std::move(result.bytes), std::move(result.held));
    launch(fetcher);
}

void PictureDownloads::process(int article, int index, QByteArray bytes, DecodeBudget::Held held)
{
    const Article &a = at(article);
    const QString url = a.entries.at(index).picture.url;
    const QString fileName = a.entries.at(index).picture.fileName;
    const bool thumbnail = a.thumbnail && index == a.firstCandidate;
    const QString folder = m_folder;
    const QString thumbFolder = m_thumbFolder;
    ++m_processing;
    m_jobs << counted([this, article, index, bytes = std::move(bytes), held = std::move(held), url, fileName, thumbnail,
                       folder, thumbFolder]() mutable {
        Processed result;
        // Kept for the thread's next thumbnail: freeing a decoded picture each time hands its
        // memory back to the system and makes every thread of the program pay for it.
        thread_local QImage image;
        const int orientation = thumbnail ? Thumbnail::exifOrientation(bytes) : 0;
        // Decoded small, which reads the whole picture as a full decode does.
        QString reason;
        const QByteArray format = thumbnail
            ? PictureStore::thumbnailFormat(bytes, &image, orientation, &reason, std::move(held))
            : PictureStore::format(bytes, &reason, std::move(held));
        if (format.isEmpty() && reason == PictureCheck::endedText()) {
            // Not judged: neither kept nor refused, as a download the end cut.
            result.failure = QStringLiteral("Picture not judged, the program ends: ") + loggableUrl(url);
        } else if (format.isEmpty()) {
            result.failure = QStringLiteral("Not a picture, skipped: %1 , %2 bytes").arg(loggableUrl(url)).arg(bytes.size());
            if (m_refused)
                m_refused->note(url, reason);
            RefusedPictures::remember(url, reason);
        } else {
            const QString name = PictureStore::nameForFormat(fileName, format);
            PictureCheck::dropExtras(bytes);
            if (!writeReplacing(folder + name, bytes)) {
                result.failure = QStringLiteral("Can't write the picture ") + name;
            } else {
                result.file = name;
                if (thumbnail) {
                    // As the thumbnail of a file: a name that could not be written stands for the picture.
                    result.thumbnail = Thumbnail::save(image, orientation, name, thumbFolder);
                    if (result.thumbnail.isEmpty())
                        result.thumbnail = folder + name;
                }
            }
        }
        QMutexLocker lock(&m_mutex);
        processed(article, index, result);
        dispatch(lock);
    });
}

void PictureDownloads::processed(int article, int index, const Processed &result)
{
    --m_processing;
    if (!result.failure.isEmpty())
        m_warnings << result.failure;
    if (!result.thumbnail.isEmpty())
        m_thumbnails.insert(result.file, result.thumbnail);
    if (!result.file.isEmpty()) {
        ++m_written;
        (article < m_covered ? m_needed : m_neededLater) = m_written;
    }
    settle(article, index, result.file);
}

void PictureDownloads::settle(int article, int index, const QString &file, int freed)
{
    Article &a = at(article);
    Entry &entry = a.entries[index];
    --a.busy;
    if (file.isEmpty()) {
        // Cut short by a stop: tried again on the next start, not counted as failed.
        entry.state = m_stopped ? State::Open : State::Failed;
        a.cut = a.cut || m_stopped;
    } else {
        entry.state = State::Stored;
        entry.file = file;
        ++a.stored;
    }
    launch(freed);
    wakeIfOver();
}

void PictureDownloads::makeMissingThumbnails(int upTo)
{
    // Where the first picture stored is not the one that was thumbnailed on arrival (a file kept
    // from before, or an earlier picture that failed), the thumbnail is made from its file.
    QStringList wanted;
    QSet<QString> seen;
    for (int a = m_base; a < upTo; ++a) {
        const Article &article = at(a);
        if (!article.thumbnail)
            continue;
        for (const Entry &entry : article.entries) {
            if (entry.state != State::Stored || entry.file.isEmpty())
                continue;
            if (!m_thumbnails.contains(entry.file) && !seen.contains(entry.file)) {
                seen.insert(entry.file);
                wanted << entry.file;
            }
            break;
        }
    }
    for (const QString &file : qAsConst(wanted)) {
        ++m_thumbJobs;
        const QString path = m_folder + file;
        const QString thumbFolder = m_thumbFolder;
        checkPool().start(counted([this, file, path, thumbFolder] {
            const QString thumbnail = Statics::CreateThumb(path, thumbFolder);
            QMutexLocker lock(&m_mutex);
            --m_thumbJobs;
            m_thumbnails.insert(file, thumbnail);
            wakeIfOver();
        }));
    }
}

void PictureDownloads::startSync()
{
    QMutexLocker lock(&m_mutex);
    m_rolling = true;
    if (!m_syncRunning && m_synced < m_written)
        launchSync();
}

bool PictureDownloads::syncWritten()
{
    QMutexLocker lock(&m_mutex);
    m_rolling = false;
    const int needed = m_needed;
    // Once a sync that began after the last of these files was written has ended: a round
    // running now may have begun before, and one more follows it then.
    while (m_synced < needed) {
        if (!m_syncRunning)
            launchSync();
        m_syncEnded.wait(&m_mutex);
    }
    const bool ok = !m_syncFailed;
    m_syncFailed = false;
    lock.unlock();
    if (!ok)
        qWarning().noquote() << "Can't sync the pictures written to" << m_folder;
    return ok;
}

void PictureDownloads::launchSync()
{
    // One thread: rounds begun before have ended or only return.
    m_syncRunning = true;
    m_sync = QtConcurrent::run(&m_syncPool, [this] {
        QMutexLocker lock(&m_mutex);
        // While the rows are written, the files that arrive meanwhile go on the disk too: the
        // sync before the commit then has little left to do.
        int covers = 0;
        do {
            covers = m_written;
            lock.unlock();
            const bool ok = syncFolder(m_folder);
            lock.relock();
            m_synced = qMax(m_synced, covers);
            m_syncFailed = m_syncFailed || !ok;
            m_syncEnded.wakeAll();
        } while (m_rolling && !m_stopped && m_written > covers);
        m_syncRunning = false;
        m_syncEnded.wakeAll();
    });
}

void PictureDownloads::stopAll()
{
    m_stopped = true;
    ++m_stops;
    // Those waiting for room are cut short as the running ones are.
    for (const QPair<int, int> &retry : std::exchange(m_retries, {}))
        settle(retry.first, retry.second, QString());
    for (const Fetcher &fetcher : qAsConst(m_fetchers))
        QMetaObject::invokeMethod(fetcher.fetcher, [target = fetcher.fetcher] { target->abortAll(); }, Qt::QueuedConnection);
}
