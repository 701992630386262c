// One round of the conversation worker over five MarktDe accounts of 500 threads each,
// 2,000 of them stored already with 20 messages, then a second round with unchanged
// lists. The MarktDe service is the tests' stand-in server on loopback.
// Run by hand: build/bench/benchconvworker [accounts] [threads per account] [stored]
#include "benchdata.h"
#include "benchoutput.h"
#include "standinserver.h"
#include "conversations/marktde_conversations.h"
#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

namespace {

constexpr int kMessages = 20;
const qint64 kSent = QDateTime(QDate(2024, 5, 1), QTime(10, 0)).toMSecsSinceEpoch();

QString sentText(int thread)
{
    return QDateTime::fromMSecsSinceEpoch(kSent + thread * 1000LL).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray threadList(int account, int threads)
{
    QJsonArray list;
    for (int i = 0; i < threads; ++i) {
        const int thread = account * threads + i + 1;
        list.append(QJsonObject{
            {"threadInstance",
             QJsonObject{{"thread", QJsonObject{{"threadId", thread},
                                                {"participants", QJsonArray{QJsonObject{{"userId", 500 + i}, {"displayName", "Bert"}},
                                                                            QJsonObject{{"userId", 900}, {"displayName", "Erna"}}}},
                                                {"advert", QJsonObject{{"advertId", QStringLiteral("A%1").arg(thread % 300)},
                                                                       {"subject", "Fahrrad"}}}}}}},
            {"lastMessageInstance",
             QJsonObject{{"message", QJsonObject{{"text", "Ist es noch da?"},
                                                 {"sendDate", kSent + thread * 1000LL},
                                                 {"senderMailboxId", 5000}}}}}});
    }
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"threads", list}}}}).toJson(QJsonDocument::Compact);
}

QByteArray threadMessages()
{
    QJsonArray instances;
    for (int i = 0; i < kMessages; ++i)
        instances.append(QJsonObject{{"message", QJsonObject{{"text", QStringLiteral("Nachricht %1 über Abholung und Preis").arg(i)},
                                                             {"sendDate", kSent},
                                                             {"senderMailboxId", i % 2 ? 9000 : 5000}}}});
    return QJsonDocument(QJsonObject{{"result", QJsonObject{{"messageInstances", instances}}}}).toJson(QJsonDocument::Compact);
}

qint64 totalChanges(Dbfunc &db)
{
    QSqlQuery query(db.database());
    return query.exec(QStringLiteral("SELECT total_changes()")) && query.next() ? query.value(0).toLongLong() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int accounts = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    const int threads = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 500;
    const int stored = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 2000;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));

    StandInServer service;
    QCoreApplication::instance()->setProperty("marktdeapiurl", service.url(QStringLiteral("/m")));
    QCoreApplication::instance()->setProperty("timeserviceurl", service.url(QStringLiteral("/maker")));
    service.on("GET", "/maker/adverdo_v2/v2_gettime.php", StandInReply::text("1700000000"));
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue(QStringLiteral("marktde/partnerSecret"),
                                                                              QStringLiteral("bench"));
    QList<QByteArray> lists;
    SimpleCrypt crypt(CryptKeys::accountKey());
    for (int a = 0; a < accounts; ++a) {
        lists << threadList(a, threads);
        BenchData::stands(main.insertSqlClean({{"platform", PlatformId::marktDe()},
                                               {"accountname", QStringLiteral("Konto %1").arg(a)},
                                               {"username", QStringLiteral("konto%1@example.de").arg(a)},
                                               {"password", crypt.encryptToString(QStringLiteral("geheim"))},
                                               {"token", R"({"result":{"userId":900}})"},
                                               {"active", 1}},
                                              QStringLiteral("accounts")) > 0, main);
    }
    const QByteArray messages = threadMessages();
    service.setFallback([&lists](const RecordedRequest &request) {
        if (request.path.endsWith(QLatin1String("/getMailboxThreads"))) {
            const QString body = QUrl::fromPercentEncoding(request.body);
            const int account = body.section(QStringLiteral("email=konto"), 1).section(QLatin1Char('@'), 0, 0).toInt();
            return StandInReply::json(lists.value(account));
        }
        return StandInReply::text("", 404);
    });
    service.on("POST", "/m/webservice/rest/v3/json/getMailboxThreadMessages", StandInReply::json(messages));

    // The stored conversations: unchanged since their last message.
    const QString document = QString::fromUtf8(messages);
    const bool started = main.beginWork();
    for (int thread = 1; thread <= stored; ++thread)
        BenchData::stands(main.insertSqlClean({{"platform", PlatformId::marktDe()},
                                               {"account", 1 + (thread - 1) / threads},
                                               {"cid", QString::number(thread)},
                                               {"adid", QStringLiteral("A%1").arg(thread % 300)},
                                               {"receiveddate", sentText(thread)},
                                               {"jsontextdata", document}},
                                              QStringLiteral("conversationsx")) > 0, main);
    BenchData::stands(main.endWork(started, true), main);
    std::printf("accounts: %d; threads each: %d; stored: %d of %d messages\n", accounts, threads, stored, kMessages);

    Dbfunc db(true, QStringLiteral("ConversationsTh"));
    MarktDe_Conversations worker;
    for (const char *name : {"first round", "second round, lists unchanged"}) {
        service.clearRequests();
        const qint64 changesBefore = totalChanges(db);
        QElapsedTimer timer;
        timer.start();
        worker.runRound(&db);
        BenchOutput::report(name, timer.elapsed());
        std::printf("  requests: %d; rows written: %lld; peak memory: %.1f MiB\n", service.requestCount(),
                    static_cast<long long>(totalChanges(db) - changesBefore), BenchOutput::peakMemoryMiB());
        std::fflush(stdout);
    }
    return 0;
}
