#include "storage/serverwatch.h"

#include "storage/lockwaits.h"
#include "storage/serverreachability.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>

namespace ServerWatch {

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// An idle connection is asked now and then, so the server's idle time-out never closes it and
// the first question after a quiet hour is answered as fast as any.
constexpr int kKeepAliveMs = 10 * 60 * 1000;
// What start() waits for the watch's first answer: the window's statements are watched only
// once the watch has its connection.
constexpr int kFirstAnswerMs = 3000;

struct Settings
{
    QString host;
    QString database;
    QString user;
    QString password;
    int port = 0;

    bool operator==(const Settings &other) const
    {
        return host == other.host && database == other.database && user == other.user
            && password == other.password && port == other.port;
    }
};

struct Watched
{
    int fd = -1;
    Clock::time_point next; // when the server is asked about this statement
    Clock::time_point asked;
    quint64 question = 0; // the question out about it, 0 for none
    bool cut = false;
};

class Pinger;

struct State
{
    std::mutex mutex;
    // Any change: a question, an answer, a statement, the end. Everyone waits on it with a test.
    std::condition_variable changed;
    std::map<int, Watched> statements;
    int nextId = 1;
    bool running = false;
    bool stopping = false;
    bool answering = true;
    quint64 asked = 0; // questions asked so far
    quint64 answered = 0; // the newest question answered
    quint64 failed = 0; // the newest question the server refused (not there, an error)
    Settings settings;
    int ownFd = -1; // the watch's own socket while a question is out
    qint64 longestMs = 0;
    std::thread watchdog;
    Pinger *pinger = nullptr;
};

State &state()
{
    static auto *shared = new State; // threads may still look at it while the statics go
    return *shared;
}

// A wait within the bound a test of other things than the window's waits may set: such tests
// share the machine with others, and a healthy server may answer late there.
int answerBoundMs()
{
    return std::max(kAnswerMs, LockWaits::turnBudgetFloor());
}

void reportGone()
{
    ServerReachability::instance()->report(false, QStringLiteral("the database server did not answer within %1 ms")
                                                      .arg(kSuspectMs + answerBoundMs()));
}

using GetSocket = int (*)(void *);

GetSocket getSocket()
{
    // The client library comes with the driver plug-in: looked up once it is loaded.
    static std::atomic<GetSocket> found{nullptr};
    GetSocket function = found.load();
    if (function)
        return function;
    void *library = dlopen("libmariadb.so.3", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    function = reinterpret_cast<GetSocket>(dlsym(library, "mysql_get_socket"));
    dlclose(library); // the plug-in keeps it loaded
    found.store(function);
    return function;
}

// The watch's own connection on a thread of its own: it asks the server whenever a question is
// out, and while the server is taken as gone every kRetryMs.
class Pinger : public QThread
{
public:
    void run() override
    {
        const QString name = QStringLiteral("ServerWatch_%1").arg(quintptr(this));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
            loop(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

private:
    void loop(QSqlDatabase &db)
    {
        State &s = state();
        Settings used;
        Clock::time_point lastTry = Clock::now() - milliseconds(kKeepAliveMs);
        bool lastFailed = false;
        std::unique_lock<std::mutex> lock(s.mutex);
        while (!s.stopping) {
            const Clock::time_point now = Clock::now();
            const quint64 question = s.asked;
            Clock::time_point due;
            if (!s.answering || lastFailed)
                due = lastTry + milliseconds(kRetryMs);
            else if (question > s.answered)
                due = now;
            else
                due = lastTry + milliseconds(kKeepAliveMs);
            if (now < due) {
                s.changed.wait_until(lock, due);
                continue;
            }
            const Settings settings = s.settings;
            lock.unlock();
            lastTry = Clock::now();
            const bool ok = ask(db, settings, used);
            lock.lock();
            lastFailed = !ok;
            bool back = false;
            if (ok) {
                s.answered = std::max(s.answered, question);
                back = !s.answering;
                s.answering = true;
            } else {
                s.failed = std::max(s.failed, question);
            }
            s.changed.notify_all();
            if (back) {
                lock.unlock();
                ServerReachability::instance()->report(true);
                lock.lock();
            }
        }
    }

    bool ask(QSqlDatabase &db, const Settings &settings, Settings &used)
    {
        if (!db.isOpen() || !(settings == used)) {
            db.close();
            db.setHostName(settings.host);
            db.setPort(settings.port);
            db.setDatabaseName(settings.database);
            db.setUserName(settings.user);
            db.setPassword(settings.password);
            db.setConnectOptions(QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%1;"
                                                "MYSQL_OPT_WRITE_TIMEOUT=%1")
                                     .arg(kOwnTimeoutSeconds));
            used = settings;
            if (!db.open())
                return false;
        }
        State &s = state();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.ownFd = socketOf(db);
        }
        QSqlQuery query(db);
        const bool ok = query.exec(QStringLiteral("SELECT 1")) && query.next();
        query.finish();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.ownFd = -1;
        }
        if (!ok)
            db.close();
        return ok;
    }
};

void watch()
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!s.stopping) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + std::chrono::hours(1);
        bool gone = false;
        for (auto &entry : s.statements) {
            Watched &w = entry.second;
            if (w.cut)
                continue;
            if (w.question == 0) {
                if (now < w.next) {
                    wake = std::min(wake, w.next);
                    continue;
                }
                w.question = ++s.asked;
                w.asked = now;
                s.changed.notify_all();
                wake = std::min(wake, now + milliseconds(answerBoundMs()));
            } else if (s.answered >= w.question) {
                // Only slow: asked after again a while later.
                w.question = 0;
                w.next = now + milliseconds(kRecheckMs);
                wake = std::min(wake, w.next);
            } else if (s.failed >= w.question || now >= w.asked + milliseconds(answerBoundMs())) {
                // The wait for the answer ends at once; the descriptor stays the connection's to
                // close, and its closing still says goodbye to the server.
                ::shutdown(w.fd, SHUT_RD);
                w.cut = true;
                gone = true;
            } else {
                wake = std::min(wake, w.asked + milliseconds(answerBoundMs()));
            }
        }
        if (gone && s.answering) {
            s.answering = false;
            s.changed.notify_all();
            lock.unlock();
            qWarning() << "The database server did not answer: the window's statement was cut";
            reportGone();
            lock.lock();
            continue;
        }
        s.changed.wait_until(lock, wake);
    }
}

Settings settingsFromApplication()
{
    const QCoreApplication *app = QCoreApplication::instance();
    Settings settings;
    settings.host = app->property("mysqlhostname").toString();
    settings.port = app->property("mysqlport").toInt();
    settings.database = app->property("mysqldatabase").toString();
    settings.user = app->property("mysqlusername").toString();
    settings.password = app->property("mysqlpassword").toString();
    return settings;
}
} // namespace

void start()
{
    State &s = state();
    quint64 first = 0;
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.settings = settingsFromApplication();
        if (!s.running) {
            s.running = true;
            s.stopping = false;
            s.answering = true;
            s.watchdog = std::thread(&watch);
            s.pinger = new Pinger;
            s.pinger->start();
        }
        first = ++s.asked;
        s.changed.notify_all();
        // The first answer brings the watch's connection: a question after it is answered quickly.
        s.changed.wait_for(lock, milliseconds(kFirstAnswerMs), [&s, first] { return s.answered >= first; });
    }
}

void stop()
{
    State &s = state();
    Pinger *pinger = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
        s.stopping = true;
        // A question out to a server that hangs ends at once.
        if (s.ownFd >= 0)
            ::shutdown(s.ownFd, SHUT_RD);
        s.changed.notify_all();
        pinger = s.pinger;
        s.pinger = nullptr;
    }
    s.watchdog.join();
    // Opening the connection anew waits at most the connection's own time-out.
    pinger->wait();
    delete pinger;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.running = false;
    s.stopping = false;
    s.answering = true;
    s.statements.clear();
}

bool running()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.running;
}

bool answering()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return !s.running || s.answering;
}

bool answersNow()
{
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.running)
        return true;
    if (!s.answering)
        return false;
    const quint64 question = ++s.asked;
    s.changed.notify_all();
    const Clock::time_point began = Clock::now();
    s.changed.wait_for(lock, milliseconds(answerBoundMs()), [&s, question] {
        return s.answered >= question || s.failed >= question || !s.answering || s.stopping;
    });
    s.longestMs = std::max<qint64>(s.longestMs, std::chrono::duration_cast<milliseconds>(Clock::now() - began).count());
    if (s.answered >= question)
        return true;
    if (!s.answering || s.stopping)
        return false;
    // No answer within the bound, or a refusal: the server is taken as gone.
    s.answering = false;
    s.changed.notify_all();
    lock.unlock();
    qWarning() << "The database server did not answer: no connection opened";
    reportGone();
    return false;
}

QString goneText()
{
    // Dbfunc::failureCause names this "Datenbankserver nicht erreichbar".
    return QStringLiteral("Lost connection to server: the database server does not answer");
}

int socketOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "MYSQL*") != 0)
        return -1;
    void *mysql = *static_cast<void *const *>(handle.constData());
    const GetSocket function = getSocket();
    return mysql && function ? function(mysql) : -1;
}

bool idleConnectionAlive(const QSqlDatabase &db)
{
    const int fd = socketOf(db);
    if (fd < 0)
        return true;
    pollfd watched{fd, short(POLLIN | POLLRDHUP), 0};
    if (::poll(&watched, 1, 0) <= 0)
        return true;
    // Nothing comes on an idle connection but the server's last words before it closes.
    return (watched.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

Statement::Statement(const QSqlDatabase &db)
{
    State &s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.running)
            return;
    }
    const int fd = socketOf(db);
    if (fd < 0)
        return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running)
        return;
    m_id = s.nextId++;
    m_began = Clock::now();
    Watched &w = s.statements[m_id];
    w.fd = fd;
    w.next = m_began + milliseconds(kSuspectMs);
    s.changed.notify_all();
}

Statement::~Statement()
{
    if (m_id == 0)
        return;
    const qint64 took = std::chrono::duration_cast<milliseconds>(Clock::now() - m_began).count();
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.statements.erase(m_id);
    s.longestMs = std::max(s.longestMs, took);
}

int longestStatementMs()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return int(s.longestMs);
}

void resetLongestStatement()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.longestMs = 0;
}

bool Statement::cut() const
{
    if (m_id == 0)
        return false;
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.statements.find(m_id);
    return it != s.statements.end() && it->second.cut;
}

} // namespace ServerWatch
