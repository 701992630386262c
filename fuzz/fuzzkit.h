#pragma once

// What the targets of the network readers share: one application, one data folder on the
// template database, one network in memory and one stand-in server, made on the first input
// and kept for the run, so each input costs only the requests it causes. Every request is
// answered with the input, or, for the shop targets, with the input's answer for the
// request's route (see Answers). The clients get the network in memory in place of their
// manager, and the targets linking everymanager.cpp have every manager of the program answer
// from it: no socket, no thread per request. The stand-in server gives the addresses and
// answers the same for a request on any other manager.
#include "memorynetwork.h"
#include "standinserver.h"
#include "storage/dbfunc.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSettings>

#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>

namespace FuzzKit {

// An input that holds one whole answer per route, as a shop walk asks several routes:
//
//   <answer for every route not named below>
//   #route /rest/items?page=1     a request whose target (path and query) is this, or failing
//   #status 200                   that, whose path is its part before "?"; optional lines:
//   #h X-WP-TotalPages: 3         a reply header,
//   #gzip                         the body sent gzip-compressed with "Content-Encoding: gzip"
//   <answer>
//   #route /ab <CallName>X</CallName> <PageNumber>2</PageNumber>
//   <answer>                      words after the target: parts the request body must hold
//                                 (one address for every call of an XML interface)
struct Answers
{
    struct Route
    {
        QByteArray target;
        QByteArray path;
        QList<QByteArray> bodyParts;
        StandInReply reply;

        bool bodyMatches(const RecordedRequest &request) const
        {
            for (const QByteArray &part : bodyParts) {
                if (!request.body.contains(part))
                    return false;
            }
            return true;
        }
    };

    static Answers parse(const QByteArray &input)
    {
        Answers answers;
        const QByteArray mark = "#route ";
        int start = input.startsWith(mark) ? 0 : input.indexOf("\n" + mark);
        answers.fallback = input.left(start < 0 ? input.size() : start);
        while (start >= 0) {
            if (input.at(start) == '\n')
                ++start;
            const int next = input.indexOf("\n" + mark, start);
            const QByteArray section = input.mid(start, next < 0 ? -1 : next - start);
            start = next;
            int line = section.indexOf('\n');
            Route route;
            QList<QByteArray> words = section.mid(mark.size(), line < 0 ? -1 : line - mark.size()).simplified().split(' ');
            route.target = words.takeFirst();
            route.bodyParts = words;
            route.path = route.target.left(route.target.indexOf('?'));
            route.reply = StandInReply::json(QByteArray());
            int bodyStart = line < 0 ? section.size() : line + 1;
            while (bodyStart < section.size() && section.at(bodyStart) == '#') {
                const int end = section.indexOf('\n', bodyStart);
                const QByteArray option = section.mid(bodyStart, end < 0 ? -1 : end - bodyStart);
                if (option.startsWith("#status "))
                    route.reply.status = qBound(100, option.mid(8).trimmed().toInt(), 599);
                else if (option.startsWith("#h ") && option.contains(':'))
                    route.reply.withHeader(option.mid(3, option.indexOf(':') - 3).trimmed(),
                                           option.mid(option.indexOf(':') + 1).trimmed());
                else if (option.trimmed() == "#gzip")
                    route.reply.gzip = true;
                else
                    break;
                bodyStart = end < 0 ? section.size() : end + 1;
            }
            route.reply.body = section.mid(bodyStart);
            answers.routes << route;
        }
        return answers;
    }

    StandInReply replyFor(const RecordedRequest &request) const
    {
        const QByteArray path = request.path.toUtf8();
        const auto find = [&](bool wholeTarget, bool withBody) -> const Route * {
            for (const Route &route : routes) {
                const bool sameAddress = wholeTarget ? route.target == request.target
                                                     : !route.path.isEmpty() && route.path == path;
                if (sameAddress && (!withBody || route.bodyMatches(request)))
                    return &route;
            }
            return nullptr;
        };
        const Route *found = find(true, true);
        if (!found)
            found = find(false, true);
        if (!found)
            found = find(false, false);
        return found ? found->reply : StandInReply::json(fallback);
    }

    QByteArray fallback;
    QList<Route> routes;
};

struct Stage
{
    Stage()
    {
        QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
        templateDatabase = std::make_unique<TemplateDatabase>();
        dir = std::make_unique<TestDataDir>();
        templateDatabase->copyIntoDataFolder();
        server = std::make_unique<StandInServer>();
        server->setFallback([this](const RecordedRequest &request) { return respond(request); });
        network = std::make_unique<MemoryNetwork>([this](const RecordedRequest &request) { return respond(request); });
        db = std::make_unique<Dbfunc>(QString());
        // Every write (an option, each article's unit of work) would otherwise wait for the disk.
        requireWritten(db->executeSQL(QStringLiteral("PRAGMA synchronous=OFF")), *db);
    }

    StandInReply respond(const RecordedRequest &request)
    {
        QMutexLocker lock(&mutex);
        if (!byRoute)
            return answer;
        // A walk that pages on for ever over the same answer ends here.
        if (--requestsLeft < 0)
            return StandInReply::text("budget spent", 404);
        return routes.replyFor(request);
    }

    // A network in memory of its own for a client that owns its manager (and cookie jar).
    MemoryNetwork *newNetwork()
    {
        return new MemoryNetwork([this](const RecordedRequest &request) { return respond(request); });
    }

    void answerWith(const QByteArray &bytes) { answerWith(StandInReply::json(bytes)); }

    void answerWith(const StandInReply &reply)
    {
        QMutexLocker lock(&mutex);
        answer = reply;
        byRoute = false;
    }

    // Answers by route (see Answers), at most `requests` requests of this input.
    void answerByRoute(const QByteArray &bytes, int requests = 32)
    {
        QMutexLocker lock(&mutex);
        routes = Answers::parse(bytes);
        requestsLeft = requests;
        byRoute = true;
    }

    std::unique_ptr<TemplateDatabase> templateDatabase;
    std::unique_ptr<TestDataDir> dir;
    std::unique_ptr<StandInServer> server;
    std::unique_ptr<MemoryNetwork> network;
    std::unique_ptr<Dbfunc> db;
    QMutex mutex;
    StandInReply answer;
    bool byRoute = false;
    Answers routes;
    int requestsLeft = 0;
};

// A GUI application as in the program: the library's `qApp` is one, even without a window.
inline QGuiApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

// The log of millions of runs would only slow them down.
inline void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// The stage once it stands, else null.
inline Stage *&madeStage()
{
    static Stage *made = nullptr;
    return made;
}

// Made on first use; `setUp` runs once after the stage stands (hosts, settings).
inline Stage &stage(const std::function<void(Stage &)> &setUp = {})
{
    static Stage *made = [&setUp] {
        application();
        qInstallMessageHandler(quiet);
        auto *fresh = new Stage;
        madeStage() = fresh;
        // Taken down at the run's end before the application, so its temporary folders go too.
        std::atexit([] {
            delete madeStage();
            madeStage() = nullptr;
        });
        if (setUp)
            setUp(*fresh);
        return fresh;
    }();
    return *made;
}

// Every host the clients know points at the stand-in server.
inline void pointHostsAtServer(Stage &stage)
{
    const auto url = [&stage](const char *path) { return stage.server->url(QString::fromLatin1(path)); };
    const struct { const char *property; const char *path; } hosts[] = {
        {"quokaapiurl", "/api"},           {"quokaweburl", "/web"},        {"marktdeapiurl", "/m"},
        {"kalaydoapiurl", "/k"},           {"kalaydourl", "/kweb"},        {"timeserviceurl", "/time"},
        {"shpockapiurl", "/shp"},          {"shpockplusurl", "/plus"},     {"shpockimageurl", "/img"},
        {"willhabenurl", "/wh"},           {"willhabenmessagingurl", "/msg"}, {"zipserviceurl", "/maker"},
        {"avapiurl", "/relay"},            {"ebayklapiurl", ""},           {"ebayklweburl", "/web"},
        {"afterbuyurl", "/ab"},            {"communityserviceurl", "/community"}};
    for (const auto &host : hosts)
        qApp->setProperty(host.property, url(host.path));
    qApp->setProperty("browseragent", QStringLiteral("FuzzBrowser/1.0"));
    qApp->setProperty("currentDataPath", stage.dir->dataPath());
    qApp->setProperty("datadir", stage.dir->dataPath());
    qApp->setProperty("AppDown", 0);
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("quoka/apiUserId"), QStringLiteral("adv7q2k9m4x"));
    settings.setValue(QStringLiteral("quoka/categoryUserId"), QStringLiteral("cat4u7x2z"));
    settings.setValue(QStringLiteral("quoka/mailValidation"), QStringLiteral("Qk7mX2pR9vLw4TzN8bHc3JfY6sDa"));
}

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

// Every object inside a JSON value, depth first, for readers of single entries.
inline void forEachObject(const QJsonValue &value, const std::function<void(const QJsonObject &)> &visit,
                          int depth = 0)
{
    if (depth > 64)
        return;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        visit(object);
        for (const QJsonValue &member : object)
            forEachObject(member, visit, depth + 1);
    } else if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray())
            forEachObject(entry, visit, depth + 1);
    }
}

inline QJsonValue documentValue(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

} // namespace FuzzKit

namespace FuzzKit {

// A client whose own manager gives way to a network in memory of the stage; its cookie jar
// moves along, so sign-in cookies and the session file work as before.
template <typename Client>
class InMemory : public Client
{
public:
    template <typename... Args>
    explicit InMemory(Stage &stage, Args &&...args) : Client(std::forward<Args>(args)...)
    {
        MemoryNetwork *network = stage.newNetwork();
        QNetworkCookieJar *jar = this->manager->cookieJar();
        jar->setParent(nullptr);
        network->setCookieJar(jar);
        delete this->manager;
        this->manager = network;
    }
};

} // namespace FuzzKit
