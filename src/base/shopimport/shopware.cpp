// The shop worker's loop: the waits, one pass over the active interfaces kind by
// kind, loading an interface's settings and running its steps.
#include "shopimport/shopware.h"

#include "adactions/marketplaceclients.h"
#include "common/jsonparse.h"
#include "common/loggableurl.h"
#include "common/mynetworkaccessmanager.h"
#include "common/networkerrortext.h"
#include "common/pageguard.h"
#include "common/replyfailure.h"
#include "common/replytimeout.h"
#include "common/requestwatch.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "marketplaces/blockinghttp.h"
#include "shopimport/picturedownloads.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"
#include "storage/unitunwind.h"
#include "workers/threadhelper.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

namespace {

Shopware::WaitFunction &waitFunction()
{
    static Shopware::WaitFunction function;
    return function;
}

Shopware::TimeoutFunction &timeoutFunction()
{
    static Shopware::TimeoutFunction function;
    return function;
}

// The kinds in the order of a pass.
const char *const kKinds[] = {"jtl", "plentymarkets", "individual", "woocommerce", "magento", "shopware", "afterbuy"};

bool isViewer()
{
    const QVariant role = QCoreApplication::instance()->property("mysqlsyncworkstation");
    return role.isValid() && !role.isNull() && !role.toBool();
}

bool dataTransferRuns()
{
    const QVariant transfer = QCoreApplication::instance()->property("datatransfer");
    return transfer.isValid() && !transfer.isNull() && transfer.toBool();
}

QString text(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

int number(const DbRow &row, const char *column)
{
    return text(row, column).trimmed().toInt();
}

bool flagOnNumber(const DbRow &row, const char *column)
{
    return number(row, column) == 1;
}

bool flagOnText(const DbRow &row, const char *column)
{
    return text(row, column) == QLatin1String("1");
}

int orMinusTen(int value)
{
    return value == 0 ? -10 : value;
}

QString deciphered(const QString &stored, unsigned long long key)
{
    SimpleCrypt crypt(key);
    const QString plain = crypt.decryptToString(stored);
    SecretValues::addSecret(plain);
    return plain;
}

} // namespace

Shopware::Shopware(QObject *mainWindow)
    : QObject(nullptr)
{
    Q_UNUSED(mainWindow)
}

Shopware::~Shopware() = default;

void Shopware::setWaitFunction(WaitFunction wait)
{
    waitFunction() = std::move(wait);
}

void Shopware::setTimeoutFunction(TimeoutFunction timeout)
{
    timeoutFunction() = std::move(timeout);
}

int Shopware::replyTimeout(int seconds)
{
    return timeoutFunction() ? timeoutFunction()(seconds) : seconds;
}

void Shopware::wait(Wait kind, int seconds, bool &shutdown)
{
    wait(kind, seconds, shutdown, doNow);
}

void Shopware::wait(Wait kind, int seconds, bool &shutdown, bool &wake)
{
    if (waitFunction())
        waitFunction()(kind, seconds, shutdown, wake);
    else
        ThreadHelper::WaitSeconds(seconds, shutdown, wake);
}

namespace {

QNetworkReply *sendRequest(QNetworkAccessManager &manager, const QString &url, const QString &body,
                           const QMap<QString, QString> &headers)
{
    const QNetworkRequest request = Statics::JsonRequest(url, headers);
    QNetworkReply *reply = body.isEmpty() ? manager.get(request) : manager.post(request, body.toUtf8());
    // Certificate faults that come before the answer is awaited still name the failure.
    ReplyFailure::watch(reply);
    return reply;
}

// The answer of a sent request as Shopware::shopAnswer() gives it, `failure` naming why it failed.
QString awaitAnswer(QNetworkReply *reply, const QString &url, int timeoutSeconds, QString &failure,
                    QMap<QString, QString> *replyHeaders)
{
    const BlockingHttp::Result result = BlockingHttp::await(reply, Shopware::replyTimeout(timeoutSeconds) * 1000);
    failure = result.cause;
    if (result.networkError == QNetworkReply::OperationCanceledError) {
        qWarning() << "HTTP Timeout by" << loggableUrl(url);
        return QString();
    }
    if (result.tooLarge)
        return QString();
    if (result.status == 0) {
        qWarning() << "No HTTP answer from" << loggableUrl(url) << "error" << result.networkError;
        return QString();
    }
    const QString answer = lenientUtf8(result.body);
    if (!result.ok()) {
        // Answers may carry tokens or personal data: only their size is logged.
        qWarning() << "Fail to read" << loggableUrl(url) << "with Status Code" << result.status << "Response:"
                   << answer.size() << "characters";
        return answer;
    }
    if (replyHeaders) {
        for (const auto &header : result.headers)
            replyHeaders->insert(QString::fromUtf8(header.first.trimmed()), QString::fromUtf8(header.second.trimmed()));
    }
    return answer;
}

} // namespace

QString Shopware::shopRequest(const QString &url, const QString &body, const QMap<QString, QString> &headers,
                              int timeoutSeconds, QMap<QString, QString> *replyHeaders)
{
    SentRequest sent = sendShopRequest(url, body, headers, timeoutSeconds);
    return shopAnswer(sent, replyHeaders);
}

Shopware::SentRequest::SentRequest(SentRequest &&other) noexcept
    : m_reply(std::exchange(other.m_reply, nullptr))
    , m_url(std::move(other.m_url))
    , m_timeoutSeconds(other.m_timeoutSeconds)
{
}

Shopware::SentRequest &Shopware::SentRequest::operator=(SentRequest &&other) noexcept
{
    if (this != &other) {
        drop();
        m_reply = std::exchange(other.m_reply, nullptr);
        m_url = std::move(other.m_url);
        m_timeoutSeconds = other.m_timeoutSeconds;
    }
    return *this;
}

Shopware::SentRequest::~SentRequest()
{
    drop();
}

void Shopware::SentRequest::drop()
{
    if (!m_reply)
        return;
    // Nobody takes its answer any more.
    m_reply->abort();
    m_reply->deleteLater();
    m_reply = nullptr;
}

Shopware::SentRequest Shopware::sendShopRequest(const QString &url, const QString &body,
                                                const QMap<QString, QString> &headers, int timeoutSeconds)
{
    // One manager for the whole run: its connections to the shop are kept open between requests.
    if (!network)
        network = new MyNetworkAccessManager(this);
    return sendOn(*network, url, body, headers, timeoutSeconds);
}

Shopware::SentRequest Shopware::sendOn(QNetworkAccessManager &manager, const QString &url, const QString &body,
                                       const QMap<QString, QString> &headers, int timeoutSeconds)
{
    SentRequest sent;
    sent.m_reply = sendRequest(manager, url, body, headers);
    sent.m_url = url;
    sent.m_timeoutSeconds = timeoutSeconds;
    return sent;
}

QString Shopware::shopAnswer(SentRequest &sent, QMap<QString, QString> *replyHeaders)
{
    if (replyHeaders)
        replyHeaders->clear();
    requestFailure.clear();
    if (!sent.m_reply)
        return QString();
    // Released by the wait.
    QNetworkReply *reply = std::exchange(sent.m_reply, nullptr);
    return awaitAnswer(reply, sent.m_url, sent.m_timeoutSeconds, requestFailure, replyHeaders);
}

// As many threads as requests at once, each sending one at a time on its own manager and
// awaiting its answer. Requests are queued by side-by-side sets ("batches"); the answers of a set
// that is gone are dropped.
class Shopware::SideBySide::Senders
{
public:
    ~Senders()
    {
        {
            QMutexLocker lock(&m_mutex);
            m_stop = true;
            abortRunning(-1);
            m_work.wakeAll();
        }
        for (QThread *thread : qAsConst(m_threads)) {
            thread->wait();
            delete thread;
        }
    }

    // A new set; `wake` is woken on its thread when an answer came.
    int open(QObject *wake)
    {
        QMutexLocker lock(&m_mutex);
        m_wakes.insert(++m_batch, wake);
        return m_batch;
    }

    // The requests numbered from `first` on, in their order.
    void add(int batch, int first, const QStringList &urls, const QMap<QString, QString> &headers,
             int timeoutSeconds, int reading)
    {
        QMutexLocker lock(&m_mutex);
        while (m_threads.size() < PictureDownloads::kParallel) {
            QThread *thread = QThread::create([this] { run(); });
            thread->setObjectName(QStringLiteral("shop requests"));
            m_threads << thread;
            thread->start();
        }
        // Behind the others of its kind, in the order added.
        auto at = (reading & First) ? std::find_if(m_queued.begin(), m_queued.end(),
                                                   [](const Request &queued) { return !(queued.reading & First); })
                                    : m_queued.end();
        for (int i = 0; i < urls.size(); ++i) {
            at = m_queued.insert(at, Request{batch, first + i, urls.at(i), headers, timeoutSeconds, reading});
            ++at;
            m_work.wakeOne();
        }
    }

    // The answer numbered so of the set, once it is in; false while it is not, and with
    // `wake` the set's thread is then woken by the next answer of the set.
    bool answer(int batch, int number, Answer &answer, bool wake = false)
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_answers.find(qMakePair(batch, number));
        if (it == m_answers.end()) {
            if (wake)
                m_waiting.insert(batch);
            return false;
        }
        answer = it.value();
        m_answers.erase(it);
        return true;
    }

    // Whether the answer numbered so of the set is in.
    bool has(int batch, int number)
    {
        QMutexLocker lock(&m_mutex);
        return m_answers.contains(qMakePair(batch, number));
    }

    // Drops what the set asked for: requests not sent, those on their way (aborted) and answers.
    void close(int batch)
    {
        QMutexLocker lock(&m_mutex);
        m_queued.erase(std::remove_if(m_queued.begin(), m_queued.end(),
                                      [batch](const Request &request) { return request.batch == batch; }),
                       m_queued.end());
        abortRunning(batch);
        for (auto it = m_answers.begin(); it != m_answers.end();)
            it = it.key().first == batch ? m_answers.erase(it) : std::next(it);
        m_wakes.remove(batch);
        m_waiting.remove(batch);
    }

private:
    struct Request
    {
        int batch = 0;
        int number = 0;
        QString url;
        QMap<QString, QString> headers;
        int timeoutSeconds = 0;
        int reading = TextOnly;
    };

    void abortRunning(int batch)
    {
        for (auto it = m_running.cbegin(); it != m_running.cend(); ++it) {
            if (batch < 0 || it.value() == batch) {
                QNetworkReply *reply = it.key();
                QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
            }
        }
    }

    // A request sent by this thread, and whether its set still wanted it when it left.
    struct Sent
    {
        Request request;
        QNetworkReply *reply = nullptr;
        bool wanted = false;
    };

    // Sends the next queued request, if any; the lock is held on entry and on return.
    bool sendNext(QMutexLocker &lock, QNetworkAccessManager &manager, Sent &sent)
    {
        if (m_stop || m_queued.empty())
            return false;
        sent.request = m_queued.front();
        m_queued.pop_front();
        lock.unlock();
        sent.reply = sendRequest(manager, sent.request.url, QString(), sent.request.headers);
        // Its time counts from its sending.
        ReplyTimeout::set(sent.reply, Shopware::replyTimeout(sent.request.timeoutSeconds) * 1000);
        lock.relock();
        // Its set may have closed meanwhile.
        sent.wanted = !m_stop && m_wakes.contains(sent.request.batch);
        m_running.insert(sent.reply, sent.request.batch);
        if (!sent.wanted) {
            lock.unlock();
            sent.reply->abort();
            lock.relock();
        }
        return true;
    }

    void run()
    {
        // Its requests end at once when the program ends.
        const RequestWatch::CancelScope cancelAtEnd;
        MyNetworkAccessManager manager;
        QMutexLocker lock(&m_mutex);
        Sent current;
        while (true) {
            if (!current.reply) {
                while (!m_stop && m_queued.empty())
                    m_work.wait(&m_mutex);
                if (!sendNext(lock, manager, current))
                    return;
            }
            lock.unlock();
            if (!current.reply->isFinished()) {
                QEventLoop loop;
                QObject::connect(current.reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                loop.exec();
            }
            // The next request leaves before this answer is read: it travels while the answer is
            // read and parsed, one request of this thread on its way at a time as before.
            lock.relock();
            Sent next;
            sendNext(lock, manager, next);
            lock.unlock();
            const Request &request = current.request;
            QNetworkReply *reply = current.reply;
            Answer answer;
            answer.text = awaitAnswer(reply, request.url, request.timeoutSeconds, answer.failure,
                                      request.reading & WithHeaders ? &answer.headers : nullptr);
            answer.url = reply->url();
            answer.noConnection = metNoConnection(reply);
            if (current.wanted && (request.reading & ParsedJson)) {
                QString parseError;
                answer.json = parseJson(answer.text, parseError);
            }
            lock.relock();
            m_running.remove(reply);
            if (QObject *wake = m_wakes.value(request.batch)) {
                m_answers.insert(qMakePair(request.batch, request.number), answer);
                // Only a thread that waits is woken.
                if (m_waiting.remove(request.batch))
                    QMetaObject::invokeMethod(wake, [] {}, Qt::QueuedConnection);
            }
            current = next;
        }
    }

    QMutex m_mutex;
    QWaitCondition m_work;
    QList<QThread *> m_threads;
    std::deque<Request> m_queued;
    QHash<QNetworkReply *, int> m_running; // by set
    QHash<QPair<int, int>, Answer> m_answers;
    QHash<int, QObject *> m_wakes; // the sets open
    QSet<int> m_waiting;           // the sets whose thread waits for an answer
    int m_batch = 0;
    bool m_stop = false;
};

Shopware::SideBySide::SideBySide(Shopware &worker, const QMap<QString, QString> &headers, int timeoutSeconds,
                                 int reading)
    : w(worker)
    , m_headers(headers)
    , m_timeoutSeconds(timeoutSeconds)
    , m_reading(reading)
    , m_probes(RequestWatch::probesOpen())
{
    if (!w.m_senders)
        w.m_senders = std::make_shared<Senders>();
    m_senders = w.m_senders;
    m_batch = m_senders->open(&m_wake);
}

Shopware::SideBySide::~SideBySide()
{
    m_senders->close(m_batch);
}

int Shopware::SideBySide::add(const QStringList &urls)
{
    const int first = m_added;
    if (!m_cut && !ThreadHelper::isAppDown() && !urls.isEmpty())
        m_senders->add(m_batch, first, urls, m_headers, m_timeoutSeconds, m_reading);
    m_added += urls.size();
    return first;
}

bool Shopware::SideBySide::cut()
{
    m_cut = true;
    m_senders->close(m_batch);
    return false;
}

bool Shopware::SideBySide::answered(int end) const
{
    if (m_cut || ThreadHelper::isAppDown() || end > m_added)
        return true;
    for (int number = m_taken; number < end; ++number) {
        if (!m_senders->has(m_batch, number))
            return false;
    }
    return true;
}

bool Shopware::SideBySide::take(int end, const std::function<void(int index, const QString &answer)> &hand)
{
    return take(end, [&hand](int index, const Answer &answer) { hand(index, answer.text); });
}

bool Shopware::SideBySide::take(int end, const std::function<void(int index, const Answer &answer)> &hand)
{
    while (m_taken < end) {
        // Cut short by the end: the answers are not the shop's, and the requests still on their
        // way are aborted as they are dropped.
        if (m_cut || ThreadHelper::isAppDown() || m_taken >= m_added)
            return cut();
        Answer answer;
        if (!m_senders->answer(m_batch, m_taken, answer)) {
            // This thread's own requests and the end of the program go on meanwhile; the timer
            // has the end looked for when nothing else comes.
            QTimer look;
            look.start(50);
            while (!m_senders->answer(m_batch, m_taken, answer, true)) {
                if (ThreadHelper::isAppDown())
                    return cut();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        w.requestFailure = answer.failure;
        // Its thread's probes hear of it as of a request of their own.
        RequestWatch::tellProbes(answer.url, answer.noConnection, m_probes);
        hand(m_taken++, answer);
    }
    return true;
}

Shopware::PagesAhead::PagesAhead(Shopware &worker, Address address, int timeoutSeconds, int firstPage,
                                 int beyondStated, const QMap<QString, QString> &headers)
    : w(worker)
    , m_address(std::move(address))
    , m_requests(worker, headers, timeoutSeconds, SideBySide::WithHeaders | SideBySide::ParsedJson | SideBySide::First)
    , m_first(firstPage)
    , m_beyondStated(beyondStated)
    , m_page(firstPage)
    , m_sent(firstPage)
{
    sendNext();
}

QString Shopware::PagesAhead::take(QMap<QString, QString> *replyHeaders, QJsonValue *json)
{
    if (replyHeaders)
        replyHeaders->clear();
    if (json)
        *json = QJsonValue(QJsonValue::Undefined);
    // Not sent ahead: asked for now.
    if (m_sent == m_page)
        add(m_page);
    const int page = m_page++;
    // The window moves on while this page is awaited.
    send();
    QString text;
    const bool answered = m_requests.take(page - m_first + 1, [&](int, const SideBySide::Answer &answer) {
        text = answer.text;
        if (replyHeaders)
            *replyHeaders = answer.headers;
        if (json)
            *json = answer.json;
    });
    if (!answered) {
        // Cut short by the program's end, as a request cancelled on the worker's own thread.
        w.requestFailure = ReplyFailure::cause(QNetworkReply::OperationCanceledError,
                                               QUrl(m_address(page), QUrl::TolerantMode).host());
        if (json)
            *json = QJsonValue(QJsonValue::Undefined);
    }
    return text;
}

void Shopware::PagesAhead::stated(int pages)
{
    m_last = qBound(0, pages, PageGuard::kMaxShopItems) + m_beyondStated;
    send();
}

void Shopware::PagesAhead::sendNext()
{
    if (m_sent == m_page && !ThreadHelper::isAppDown())
        add(m_page);
}

void Shopware::PagesAhead::send()
{
    while (m_sent - m_page < PictureDownloads::kParallel && m_sent <= m_last && !ThreadHelper::isAppDown())
        add(m_sent);
}

void Shopware::PagesAhead::add(int page)
{
    m_requests.add({m_address(page)});
    m_sent = page + 1;
}

bool Shopware::shopRequests(const QStringList &urls, const QMap<QString, QString> &headers, int timeoutSeconds,
                            const std::function<void(int index, const QString &answer)> &hand)
{
    SideBySide requests(*this, headers, timeoutSeconds);
    const int first = requests.add(urls);
    return requests.take(first + urls.size(), hand);
}

QString Shopware::unusableReply(const QString &reply) const
{
    return requestFailure.isEmpty() ? ReplyFailure::unreadableText(reply) : requestFailure;
}

int Shopware::intervalMinutes(const QString &storedOption, bool optionExists)
{
    const int minutes = optionExists ? storedOption.trimmed().toInt() : 60;
    return qMax(kMinimumIntervalMinutes, minutes);
}

int Shopware::currentInterval(Dbfunc &db)
{
    // An option stored empty counts as no number, unlike a missing one.
    const DbRead<DbRows> rows =
        db.select(QStringLiteral("SELECT optionvalue FROM options WHERE optionname=?"), {QStringLiteral("ExtSyncMin")});
    if (!rows.ok()) {
        qWarning().noquote() << "The shop interval stays" << m_interval << "minutes: ExtSyncMin could not be read:"
                             << rows.error();
        return m_interval;
    }
    m_interval = intervalMinutes(rows->isEmpty() ? QString() : text(rows->first(), "optionvalue"), !rows->isEmpty());
    return m_interval;
}

QString Shopware::normalisedShopwareUrl(QString url, const QString &version)
{
    if (url.isEmpty())
        return url;
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    if (url.size() <= 3)
        return url;
    if (version != QLatin1String("6")) {
        if (!url.toLower().endsWith(QLatin1String("/api")))
            url += QLatin1String("/api");
    } else if (url.size() > 9 && !url.toLower().endsWith(QLatin1String("/store-api"))) {
        url += QLatin1String("/store-api");
    }
    return url;
}

QString Shopware::shopSecret(const QString &stored)
{
    if (stored.isEmpty())
        return stored;
    SimpleCrypt crypt(CryptKeys::shopKey());
    const QString plain = crypt.decryptToString(stored);
    // What is stored scrambled is a secret; a value stored as typed is named by its caller.
    if (crypt.lastError() != SimpleCrypt::ErrorNoError)
        return stored;
    SecretValues::addSecret(plain);
    return plain;
}

QString Shopware::scrambledShopSecret(const QString &plain)
{
    return plain.isEmpty() ? plain : SimpleCrypt(CryptKeys::shopKey()).encryptToString(plain);
}

QString Shopware::odbcValue(QString value)
{
    // A value with a separator or a brace would end the attribute or start another one.
    static const QRegularExpression special(QStringLiteral("[;{}]|^\\s|\\s$"));
    if (!special.match(value).hasMatch())
        return value;
    return QLatin1Char('{') + value.replace(QLatin1Char('}'), QLatin1String("}}")) + QLatin1Char('}');
}

QString Shopware::jtlConnectionString(const DbRow &row)
{
    return jtlConnectionString(text(row, "extapis_field7"), int(number(row, "extapis_field6")),
                               text(row, "extapis_field1"), int(number(row, "extapis_field2")),
                               text(row, "extapis_field3"), text(row, "extapis_field4"),
                               shopSecret(text(row, "extapis_field5")));
}

QString Shopware::jtlConnectionString(const QString &manual, int access, const QString &host, int port,
                                      const QString &database, const QString &user, const QString &password)
{
    QString oneLine = manual.trimmed();
    oneLine.remove(QLatin1Char('\r'));
    oneLine.remove(QLatin1Char('\n'));
    if (!oneLine.isEmpty())
        return oneLine;
    if (access == 1)
        return QStringLiteral("DRIVER={SQL Server};SERVER=%1;DATABASE=%2;Uid=%3;Pwd=%4;Port=%5")
            .arg(odbcValue(host), odbcValue(database), odbcValue(user), odbcValue(password), QString::number(port));
    return QStringLiteral("DRIVER={SQL Server};SERVER=%1;DATABASE=%2;Trusted_Connection=True;Port=%3")
        .arg(odbcValue(host), odbcValue(database), QString::number(port));
}

void Shopware::DoShopwareNow()
{
    doNow = true;
}

void Shopware::ExecuteAll()
{
    bool shutdown = false;
    wait(Wait::First, kFirstWaitSeconds, shutdown);
    if (shutdown) {
        qDebug() << "Shopware ended";
        return;
    }
    auto *db = new Dbfunc(true, QStringLiteral("ShopwareDB"));
    network = new MyNetworkAccessManager(this);
    watchServer(db);
    while (true) {
        const int interval = currentInterval(*db);
        shutdown = false;
        if (isViewer()) {
            wait(Wait::Viewer, kViewerWaitSeconds, shutdown);
        } else if (dataTransferRuns()) {
            // The data is being copied to or from the server: no pass meanwhile.
            wait(Wait::DataTransfer, kTransferWaitSeconds, shutdown);
        } else {
            try {
                const UnitUnwind unwind(db);
                qDebug() << "Shopware pass";
                runPass(*db);
                emit setIsInSyncState(false);
                // A full sync that could not be read or prepared stays asked for.
                const bool keepSyncFull = std::exchange(m_optionsUnread, false) | std::exchange(m_syncFullOwed, false);
                if (!keepSyncFull && !db->setOption(QStringLiteral("syncfull"), QString()))
                    qWarning().noquote() << "The full sync is done, but its option could not be cleared; the next pass "
                                            "syncs in full again:"
                                         << db->lastError;
                wait(Wait::AfterPass, interval * 60, shutdown);
            } catch (...) {
                m_passRunning = false;
                emit setIsInSyncState(false);
                qWarning() << "Exception in external source :(";
                sendErrorAsEmit(tr("Unbekannter Fehler beim Synchronisieren"), db);
                shutdown = false;
                wait(Wait::AfterPass, interval * 60, shutdown);
            }
        }
        if (shutdown)
            break;
    }
    watchServer(nullptr);
    delete network;
    network = nullptr;
    // The connection goes before the worker reports its end, so the main database
    // object may close every connection once the thread has ended.
    delete db;
    qDebug() << "Shopware ended";
}

void Shopware::runPass(Dbfunc &db)
{
    emit setIsInSyncState(true);
    m_passRunning = true;
    sendHeldReports(db);
    for (const char *kind : kKinds) {
        const QString kindText = QLatin1String(kind);
        const DbRead<DbRows> interfaces = db.select(QStringLiteral("SELECT * FROM extapis WHERE extapis_type LIKE ? AND "
                                                                   "extapis_active=1 ORDER BY extapis_name ASC"),
                                                    {kindText});
        if (!interfaces.ok()) {
            // Skipped: a full sync asked for stays asked for.
            qWarning().noquote() << "No" << kindText << "interface is read this pass: the interfaces could not be read:"
                                 << interfaces.error();
            m_optionsUnread = true;
            continue;
        }
        const DbRows &rows = *interfaces;
        if (rows.isEmpty())
            continue;
        emit CheckAndAddInterfaceFolder();
        const bool guarded = kindText == QLatin1String("shopware") || kindText == QLatin1String("afterbuy");
        for (const DbRow &row : rows) {
            // The shut-down waits for the worker only a few seconds: no further interface, no feeds.
            if (ThreadHelper::isAppDown())
                return;
            if (!guarded) {
                runInterface(db, kindText, row);
                continue;
            }
            try {
                const UnitUnwind unwind(db);
                runInterface(db, kindText, row);
            } catch (const std::invalid_argument &error) {
                qWarning().noquote() << error.what() << text(row, "extapis_name");
                sendErrorAsEmit(QString::fromStdString(error.what()), &db);
                endFailedBar();
            }
        }
    }
    if (ThreadHelper::isAppDown())
        return;
    willhaben_feed(db);
    const OptionRead createFeed = db.getOption(QStringLiteral("createfeed"));
    if (!createFeed.ok())
        qWarning().noquote() << "No feed is made this pass: the option createfeed could not be read:" << createFeed.error();
    else if (createFeed.valueOr(QStringLiteral("0")) == QLatin1String("1"))
        global_feed(db);
    m_passRunning = false;
    sendHeldReports(db);
}

void Shopware::loadInterface(const QString &kind, const DbRow &row)
{
    doVb = flagOnNumber(row, "extapis_do_vb");
    fixText = text(row, "extapis_fixtext");
    uid = text(row, "extapis_uid");
    name = text(row, "extapis_name");
    if (kind == QLatin1String("jtl")) {
        rootCategory = number(row, "extapis_field10");
        noStockAction = orMinusTen(number(row, "extapis_nostockaction"));
        priceSource = number(row, "extapis_field8");
        descriptionSource = number(row, "extapis_field9");
        titleSource = number(row, "extapis_field16");
        headerText = text(row, "extapis_field12");
        overwriteAll = number(row, "extapis_overwrite_all");
        roundDown = flagOnText(row, "extapis_field11");
        addNewAuto = flagOnText(row, "extapis_add_new_auto");
        lastRefresh = text(row, "extapis_lastrefresh");
        if (lastRefresh.isEmpty())
            lastRefresh = QStringLiteral("1981-01-01");
        noVariants = flagOnText(row, "extapis_field15") ? 1 : 0;
        pictureSource = number(row, "extapis_field13");
        if (pictureSource == 0)
            pictureSource = 1;
        pictureAccount = number(row, "extapis_field14");
        priceSource = orMinusTen(priceSource);
        descriptionSource = orMinusTen(descriptionSource);
    } else if (kind == QLatin1String("plentymarkets")) {
        plentyRowId = text(row, "id");
        shopUrl = text(row, "extapis_field1");
        plentyLogin = shopSecret(text(row, "extapis_field3"));
        // Stored as "name|||password": the parts are what requests carry.
        const QStringList login = plentyLogin.split(QStringLiteral("|||"));
        SecretValues::addLogin(login.value(0));
        SecretValues::addSecret(login.value(1));
        apiToken = shopSecret(text(row, "extapis_field4"));
        refreshToken = shopSecret(text(row, "extapis_field5"));
        lastRefresh = text(row, "extapis_lastrefresh");
        plentyAttribute = text(row, "extapis_field7");
        priceSource = orMinusTen(number(row, "extapis_field8"));
        descriptionSource = orMinusTen(number(row, "extapis_field9"));
        nameSource = orMinusTen(number(row, "extapis_field10"));
        markerList1 = text(row, "extapis_field11").remove(QLatin1Char('='));
        markerList2 = text(row, "extapis_field13").remove(QLatin1Char('='));
        plentyId = number(row, "extapis_field12");
        noStockAction = orMinusTen(number(row, "extapis_nostockaction"));
        overwriteAll = number(row, "extapis_overwrite_all");
    } else if (kind == QLatin1String("individual") || kind == QLatin1String("woocommerce")) {
        shopUrl = text(row, "extapis_field1");
        // A WooCommerce key is stored scrambled; one stored as typed before still works.
        apiUser = shopSecret(text(row, "extapis_field2"));
        apiSecret = shopSecret(text(row, "extapis_field3"));
        apiVersion = text(row, "extapis_field4");
        descriptionSource = number(row, "extapis_field9");
        overwriteAll = number(row, "extapis_overwrite_all");
        withProperties = flagOnNumber(row, "extapis_field5");
        anyStatus = flagOnNumber(row, "extapis_field6");
        noStockAction = number(row, "extapis_nostockaction");
        addNewAuto = flagOnText(row, "extapis_add_new_auto");
    } else if (kind == QLatin1String("magento")) {
        shopUrl = text(row, "extapis_field1");
        apiToken = deciphered(text(row, "extapis_field3"), CryptKeys::shopKey());
        descriptionTemplate = text(row, "extapis_field4");
        lastRefresh = text(row, "extapis_lastrefresh");
        if (lastRefresh.isEmpty())
            lastRefresh = QStringLiteral("1990-01-01");
        noStockAction = orMinusTen(number(row, "extapis_nostockaction"));
        descriptionSource = orMinusTen(number(row, "extapis_field9"));
    } else if (kind == QLatin1String("shopware")) {
        shopUrl = text(row, "extapis_field1");
        apiUser = text(row, "extapis_field2");
        headerText = text(row, "extapis_field5");
        shopwareVersion = text(row, "extapis_field6");
        shopwareOverwrite = text(row, "extapis_field4");
        noStockAction = orMinusTen(number(row, "extapis_nostockaction"));
        apiToken = deciphered(text(row, "extapis_field3"), CryptKeys::shopKey());
        shopUrl = normalisedShopwareUrl(shopUrl, shopwareVersion);
    } else if (kind == QLatin1String("afterbuy")) {
        partnerId = text(row, "extapis_field1");
        apiVersion = deciphered(text(row, "extapis_field2"), CryptKeys::settingsKey());
        apiUser = text(row, "extapis_field3");
        apiSecret = deciphered(text(row, "extapis_field4"), CryptKeys::settingsKey());
        noStockAction = orMinusTen(number(row, "extapis_nostockaction"));
        descriptionSource = orMinusTen(number(row, "extapis_field9"));
        stockSource = orMinusTen(number(row, "extapis_field5"));
        priceSource = number(row, "extapis_field8");
    }
    // Keys and passwords stored as typed by earlier versions; the login where it is an address.
    if (kind == QLatin1String("woocommerce"))
        SecretValues::addSecret(apiUser);
    else
        SecretValues::addLogin(apiUser);
    if (kind == QLatin1String("individual") || kind == QLatin1String("woocommerce"))
        SecretValues::addSecret(apiSecret);
}

bool Shopware::articlesUnread(const QString &dbError)
{
    lastError = tr("Die Artikel der Schnittstelle konnten nicht gelesen werden (%1), der Abgleich folgt beim nächsten Mal")
                    .arg(Dbfunc::failureCause(dbError));
    return false;
}

bool Shopware::readRunOption(Dbfunc &db, const QString &name, QString &value)
{
    const OptionRead option = db.getOption(name);
    if (!option.ok()) {
        lastError = tr("Die Einstellungen konnten nicht gelesen werden (%1), der Abgleich folgt beim nächsten Mal")
                        .arg(Dbfunc::failureCause(option.error()));
        return false;
    }
    value = option.valueOr(QString());
    return true;
}

void Shopware::runInterface(Dbfunc &db, const QString &kind, const DbRow &row)
{
    loadInterface(kind, row);
    // The pass is steered by these: unread, it is left for the next one.
    QString syncFull;
    QString categoryReset;
    if (!readRunOption(db, QStringLiteral("syncfull"), syncFull)
        || (kind == QLatin1String("individual") && !readRunOption(db, QStringLiteral("catreset"), categoryReset))) {
        qWarning().noquote() << "Shop interface" << name << "skipped this pass: its options could not be read";
        m_optionsUnread = true;
        sendErrorAsEmit(lastError, &db);
        endFailedBar();
        return;
    }
    if (syncFull == QLatin1String("1")
        && !db.executeSQL(QStringLiteral("UPDATE items SET external_change = '2001-01-01 00:00:00' WHERE externalid LIKE "
                                         "? ESCAPE '!'"),
                          {Dbfunc::likeLiteral(text(row, "extapis_uid") + QLatin1Char('_')) + QLatin1Char('%')})) {
        // The pass runs as an ordinary one; the full sync asked for follows in the next.
        m_syncFullOwed = true;
        sendErrorAsEmit(tr("Der vollständige Abgleich von %1 konnte nicht vorbereitet werden (%2), er folgt beim "
                           "nächsten Durchlauf")
                            .arg(name, Dbfunc::failureCause(db.lastError)),
                        &db);
    }
    const int ebay = number(row, "extapis_account_ebay");
    const int marktde = number(row, "extapis_account_marktde");
    const int quoka = number(row, "extapis_account_quoka");
    const int kalaydo = number(row, "extapis_account_kalaydo");
    const int shpock = number(row, "extapis_account_shpock");
    const int willhaben = number(row, "extapis_account_willhabenat");
    requestFailure.clear();
    m_endedAds = 0;
    m_refusedPictures.clear();
    m_walkCut = false;
    const DbRead<QHash<QString, QString>> before = interfaceStamps(db, text(row, "extapis_uid"));
    bool failed = false;
    // A shop that cannot be reached is told once, not at every pass until it answers again.
    const RequestWatch::NoConnectionProbe probe;
    bool offline = false;
    const auto fail = [this, &db, &failed, &probe, &offline](const QString &message) {
        failed = true;
        if (probe.met()) {
            const bool first = !offline && m_offline.begins(uid);
            offline = true;
            if (!first)
                return;
        }
        sendErrorAsEmit(message, &db);
    };
    // A walk cut short is no failure of the shop: what it read stays, its own text is told,
    // and the pass ends with a summary that names the cut.
    bool cut = false;
    const auto report = [this, &db, &fail, &cut] {
        if (std::exchange(m_walkCut, false)) {
            cut = true;
            sendErrorAsEmit(lastError, &db);
            return;
        }
        fail(requestFailure.isEmpty() ? lastError : requestFailure);
    };
    [&] {

        if (kind == QLatin1String("jtl")) {
            if (!connectJtl(db, jtlConnectionString(row))) {
                fail(db.externalError);
                return;
            }
            if (!GetCategoriesFromJtl(db)) {
                report();
                closeJtl(db);
                return;
            }
            if (!GetArticlesFromJtl(db, ebay, marktde, quoka, kalaydo, shpock, willhaben))
                report();
            closeJtl(db);
        } else if (kind == QLatin1String("plentymarkets")) {
            if (plentyLogin.split(QStringLiteral("|||")).size() == 2 && !UpdateCurrentTokenFromPlenty(db)) {
                report();
                return;
            }
            if (!GetCategoriesFromPlenty(db)) {
                report();
                return;
            }
            if (!GetArticlesFromPlenty(db, ebay, marktde, quoka, kalaydo))
                report();
        } else if (kind == QLatin1String("individual")) {
            // The reset asked for is done once, whatever became of the pass.
            const auto resetDone = [&db, &categoryReset] {
                if (categoryReset == QLatin1String("1") && !db.setOption(QStringLiteral("catreset"), QString()))
                    qWarning().noquote() << "The category reset is done, but its option could not be cleared; the "
                                            "next pass resets again:"
                                         << db.lastError;
            };
            if (!GetCategoriesFromIndividual(db)) {
                report();
                resetDone();
                return;
            }
            if (!GetArticlesFromIndividual(db))
                report();
            resetDone();
        } else if (kind == QLatin1String("woocommerce")) {
            if (!GetCategoriesFromWooCommerce(db)) {
                report();
                return;
            }
            if (!GetArticlesFromWooCommerce(db))
                report();
        } else if (kind == QLatin1String("magento")) {
            if (!GetCategoriesFromMagento(db)) {
                report();
                return;
            }
            if (!GetArticlesFromMagento(db, ebay, marktde, quoka, kalaydo, shpock, willhaben))
                report();
        } else if (kind == QLatin1String("shopware")) {
            if (!doAuth(QString(), QString(), QString(), QString())) {
                fail(lastError.isEmpty() ? tr("Keine Verbindung zum Shopware Account")
                                         : tr("Keine Verbindung zum Shopware Account: %1").arg(lastError));
                return;
            }
            // The articles are read also when the categories failed; each failure is told.
            if (!GetCategories(db))
                report();
            if (!GetArticles(QString(), db, ebay, marktde, quoka, kalaydo, shpock, willhaben))
                report();
        } else if (kind == QLatin1String("afterbuy")) {
            if (!GetCategoriesFromAfterbuy(db)) {
                report();
                return;
            }
            if (!GetArticlesFromAfterbuy(QString(), db, ebay, marktde, quoka, kalaydo, shpock))
                report();
        }
    }();
    if (!offline)
        m_offline.follow(probe, uid);
    // The pictures refused are told whatever became of the pass: they are not in its ads.
    const QString refused = m_refusedPictures.take();
    if (!refused.isEmpty())
        addFullNews(&db, QStringLiteral("warning"), name, refused, QString());
    // The bar ends with the interface, whatever became of it.
    if (failed) {
        endFailedBar();
        return;
    }
    const DbRead<QHash<QString, QString>> after = interfaceStamps(db, uid);
    if (!before.ok() || !after.ok()) {
        // Counted from a read that did not run, the summary would tell articles as new.
        qWarning().noquote() << "Shop pass of" << name << "ends without its summary:"
                             << (before.ok() ? after.error() : before.error());
        emit getStatus(name, 0, 0);
        return;
    }
    const QString summary = passSummary(*before, *after, m_endedAds, cut);
    emit getStatus(tr("%1: %2").arg(name, summary), 0, 0);
    addFullNews(&db, QStringLiteral("info"), name, summary, QString());
}

void Shopware::endFailedBar()
{
    emit getStatus(tr("%1: Abgleich fehlgeschlagen").arg(name), 0, 0);
}

DbRead<QHash<QString, QString>> Shopware::interfaceStamps(Dbfunc &db, const QString &interfaceUid)
{
    QHash<QString, QString> stamps;
    if (interfaceUid.isEmpty())
        return DbRead<QHash<QString, QString>>::read(stamps);
    // One entry per shop article: its first row, not the ads copied from it. A pass that
    // only follows the stock changes the quantity, not the stamp.
    const DbRead<DbRows> rows = db.select(QStringLiteral("SELECT externalid, external_change, quantity FROM items WHERE "
                                                         "externalid LIKE ? ESCAPE '!' ORDER BY id"),
                                          {Dbfunc::likeLiteral(interfaceUid + QLatin1Char('_')) + QLatin1Char('%')});
    if (!rows.ok())
        return rows.failedAs<QHash<QString, QString>>();
    for (const DbRow &row : *rows) {
        const QString article = row.value(QStringLiteral("externalid")).toString();
        if (!stamps.contains(article))
            stamps.insert(article, row.value(QStringLiteral("external_change")).toString() + QLatin1Char('|')
                                       + row.value(QStringLiteral("quantity")).toString());
    }
    return DbRead<QHash<QString, QString>>::read(stamps);
}

QString Shopware::passSummary(const QHash<QString, QString> &before, const QHash<QString, QString> &after, int ended,
                              bool cutShort)
{
    int added = 0;
    int changed = 0;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.cend())
            ++added;
        else if (old.value() != it.value())
            ++changed;
    }
    if (cutShort)
        return tr("Abgleich abgebrochen: %1 neu, %2 geändert, %3 beendet").arg(added).arg(changed).arg(ended);
    return tr("Abgleich beendet: %1 neu, %2 geändert, %3 beendet").arg(added).arg(changed).arg(ended);
}

bool Shopware::walkCutShort(const PageGuard &guard, const QString &reason)
{
    lastError = guard.cutShortText(reason);
    m_walkCut = true;
    return false;
}

bool Shopware::walkPageFailed(PageGuard &guard, bool firstPage, const QString &reason, const QString &failure)
{
    // Nothing read yet: the shop failed, and a shop out of reach is told once per spell.
    if (firstPage) {
        lastError = failure.isEmpty() ? reason : failure;
        return false;
    }
    guard.stopFailedNext(reason);
    return walkCutShort(guard);
}
