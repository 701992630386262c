// Posts many queued ads through the listing worker's rounds to a stand-in
// eBay Kleinanzeigen relay that answers at once; the throttle waits between
// postings are skipped, so the figure is the worker's own cost per ad. The same
// run is made on an empty store and on one with many ads online in "Aktiv".
// Run by hand: build/bench/benchlister [ads] [ads in "Aktiv"]
#include "benchdata.h"
#include "benchoutput.h"
#include "standinserver.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "workers/ebaykl_lister.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {
struct Run
{
    qint64 ms = 0;
    int filed = 0;
};

// Posts `count` queued ads of one account with `online` of its ads already in "Aktiv".
Run postingRun(int count, int online)
{
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));

    StandInServer relay;
    QAtomicInt posted(0);
    relay.setFallback([&posted](const RecordedRequest &) {
        return StandInReply::json(QStringLiteral(R"({"ad":{"value":{"id":"%1"}}})").arg(++posted).toUtf8());
    });
    QCoreApplication::instance()->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));

    const int account = db.insertSqlClean({{"accountname", "Bench"}, {"platform", "eBay Kleinanzeigen"},
                                           {"username", "bench@example.de"}, {"password", ""}, {"active", 1}},
                                          QStringLiteral("accounts"));
    QSqlDatabase &sql = db.database();
    sql.transaction();
    QSqlQuery active(sql);
    active.prepare(QStringLiteral("INSERT INTO items (title, `desc`, price, folder, folderold, folderactive, is_edit, "
                                  "account, ebay_active, categoryid, postalcode, itemid, state, starttime, canextend) "
                                  "VALUES (?, ?, ?, -9, -9, 0, 0, ?, 1, '161', '12345 [4711]', ?, 'ACTIVE', "
                                  "'2026-12-01 10:00:00', ?)"));
    for (int i = 1; i <= online; ++i) {
        active.addBindValue(QStringLiteral("Aktive Anzeige %1").arg(i));
        active.addBindValue(QStringLiteral("Beschreibung der aktiven Anzeige %1 mit etwas Text").arg(i));
        active.addBindValue(i % 500);
        active.addBindValue(account);
        active.addBindValue(QString::number(900000000 + i));
        active.addBindValue(i % 3 == 0 ? 1 : 0); // some extendable, none with a queued action
        active.exec();
    }
    QSqlQuery query(sql);
    query.prepare(QStringLiteral("INSERT INTO items (title, `desc`, price, folder, folderold, pcname, is_edit, account, "
                                 "ebay_active, categoryid, postalcode, marker) VALUES (?, ?, ?, -2, -9, ?, 0, ?, 1, '161', "
                                 "'12345 [4711]', ?)"));
    const QString host = Statics::GetComputerNameFromPC();
    for (int i = 1; i <= count; ++i) {
        query.addBindValue(QStringLiteral("Anzeige %1").arg(i));
        query.addBindValue(QStringLiteral("Beschreibung der Anzeige %1 mit etwas Text").arg(i));
        query.addBindValue(i % 500);
        query.addBindValue(host);
        query.addBindValue(account);
        query.addBindValue(i % 6);
        query.exec();
    }
    sql.commit();

    // No throttle; the loop ends once the outbox is empty.
    EbayKl_Lister::setWaitFunction([](EbayKl_Lister::Wait kind, int, bool &shutdown, bool &) {
        if (kind == EbayKl_Lister::Wait::EmptyQueue)
            shutdown = true;
    });
    Run run;
    {
        EbayKl_Lister lister;
        lister.openDatabase();
        QElapsedTimer timer;
        timer.start();
        lister.realWork();
        run.ms = timer.elapsed();
    }
    run.filed = db.selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-9 AND itemid<>''")).value() - online;
    return run;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    const int online = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 100000;

    // The store with many ads online and the empty one alternate, each round on a fresh
    // store; the figure is the cost per posted ad.
    bool allFiled = true;
    const auto perAd = [&](int inStore) {
        const Run run = postingRun(count, inStore);
        allFiled = allFiled && run.filed == count;
        return double(run.ms) / qMax(1, count);
    };
    const QByteArray name = QStringLiteral("cost per ad with %1 ads in \"Aktiv\"").arg(online).toUtf8();
    BenchOutput::alternate(name.constData(), [&] { return perAd(online); }, "in an empty store", [&] { return perAd(0); },
                           3, "ms/ad");
    if (!allFiled)
        std::printf("NOT every ad was posted and filed\n");
    std::fflush(stdout);
    return allFiled ? 0 : 1;
}
