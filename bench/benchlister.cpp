// Posts many queued ads through the listing worker's rounds to a stand-in
// eBay Kleinanzeigen relay that answers at once; the throttle waits between
// postings are skipped, so the figure is the worker's own cost per ad.
// Run by hand: build/bench/benchlister [ads]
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

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 1000;
    BenchDataDir dir;
    Dbfunc db(dir.path() + QLatin1Char('/'));

    StandInServer relay;
    QAtomicInt posted(0);
    relay.setFallback([&posted](const RecordedRequest &) {
        return StandInReply::json(QStringLiteral(R"({"ad":{"value":{"id":"%1"}}})").arg(++posted).toUtf8());
    });
    qApp->setProperty("avapiurl", relay.url(QStringLiteral("/relay")));

    const int account = db.insertSqlClean({{"accountname", "Bench"}, {"platform", "eBay Kleinanzeigen"},
                                           {"username", "bench@example.de"}, {"password", ""}, {"active", 1}},
                                          QStringLiteral("accounts"));
    QSqlDatabase &sql = db.database();
    sql.transaction();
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
    EbayKl_Lister lister;
    lister.openDatabase();
    QElapsedTimer timer;
    timer.start();
    lister.realWork();
    const qint64 ms = timer.elapsed();

    const int active = db.selectCount(QStringLiteral("SELECT id FROM items WHERE folder=-9 AND itemid<>''"));
    std::printf("ads: %d; posted and filed in \"Aktiv\": %d\n", count, active);
    BenchOutput::report("posting rounds", ms);
    std::printf("ads per second: %.1f\n", ms > 0 ? active * 1000.0 / double(ms) : 0.0);
    return active == count ? 0 : 1;
}
