// The re-filing of posted ads after a seller's account was deleted: 100,000 ads in "Aktiv"
// whose eBay Kleinanzeigen account is gone, most of them copies of 10,000 stored ads. They
// move to "Beendet" (the stored ads' online marks are reset), except every 20th, still listed
// on MarktDe, and every 50th, still listed on a platform row: those stay and count their
// states down. Beside it the sqlite3 shell runs the same re-filing as set-based statements in
// one transaction. Both start each round from the same copy of the file; they alternate for
// at least nine rounds, and both results are compared once.
// Run by hand: build/bench/benchrefile [ads] [rounds]
#include "benchdata.h"
#include "benchoutput.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include <cstdio>

namespace {

constexpr int kStoredAds = 10000;
constexpr int kGoneAccount = 999;
constexpr int kMarktDeAccount = 1;

void fill(QSqlDatabase &sql, int ads)
{
    sql.transaction();
    QSqlQuery query(sql);
    query.prepare(QStringLiteral("INSERT INTO items (id, title, folder, hasonline, parentad, account, ebay_active, "
                                 "state, itemid, account_marktde, marktde_active, marktdestate) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QString none = QStringLiteral(""); // the columns are NOT NULL
    for (int i = 1; i <= ads + kStoredAds; ++i) {
        const bool stored = i > ads;
        const bool onMarktDe = !stored && i % 20 == 0;
        query.addBindValue(i);
        query.addBindValue(QStringLiteral("Anzeige %1").arg(i));
        query.addBindValue(stored ? 1 : -9);
        query.addBindValue(stored ? 1 : 0);
        query.addBindValue(stored ? 0 : ads + 1 + i % kStoredAds);
        query.addBindValue(stored ? 0 : kGoneAccount);
        query.addBindValue(stored ? 0 : 1);
        query.addBindValue(stored ? none : QStringLiteral("ACTIVE"));
        query.addBindValue(stored ? none : QString::number(1000000 + i));
        query.addBindValue(onMarktDe ? kMarktDeAccount : 0);
        query.addBindValue(onMarktDe ? 1 : 0);
        query.addBindValue(onMarktDe ? QStringLiteral("ACTIVE_3") : none);
        query.exec();
    }
    query.prepare(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_platformtype, ip_state, ip_active) "
                                 "VALUES (?, 'shpock', 'ACTIVE_2', 1)"));
    for (int i = 1; i <= ads; i += 50) {
        query.addBindValue(i);
        query.exec();
    }
    sql.commit();
}

QByteArray slotTest(const char *word)
{
    return QByteArray("((instr(state,'") + word + "') > 0 AND ebay_active = 1) OR (instr(marktdestate,'" + word
        + "') > 0 AND marktde_active = 1) OR (instr(quokastate,'" + word
        + "') > 0 AND quoka_active = 1) OR EXISTS (SELECT 1 FROM ip_items_platforms WHERE ip_parentid = items.id "
          "AND instr(ip_state,'"
        + word + "') > 0 AND ip_active = 1))";
}

QByteArray countDown(const char *table, const char *column, const QByteArray &where)
{
    const QByteArray c(column);
    const QByteArray number = "CAST(substr(" + c + ", instr(" + c + ",'_') + 1) AS INTEGER)";
    return "UPDATE " + QByteArray(table) + " SET " + c + " = CASE WHEN " + number + " > 1 THEN substr(" + c
        + ", 1, instr(" + c + ",'_')) || (" + number + " - 1) ELSE substr(" + c + ", 1, instr(" + c
        + ",'_') - 1) END WHERE instr(" + c + ",'_') > 0 AND instr(substr(" + c + ", instr(" + c
        + ",'_') + 1),'_') = 0 AND " + where + ";\n";
}

// The re-filing with every count-down switched on, as statements over whole sets.
QByteArray referenceScript()
{
    const QByteArray gone = "(%1 = '' OR %1 = 'DELETED')";
    const auto isGone = [&gone](const char *column) { return QByteArray(gone).replace("%1", column); };
    const QByteArray posted = "folder IN (-7,-8,-9)";
    QByteArray script = "BEGIN;\n";
    for (const auto &slot : {std::make_pair("state", "ebay_active = 1 AND account"),
                             std::make_pair("marktdestate", "marktde_active = 1 AND account_marktde"),
                             std::make_pair("quokastate", "quoka_active = 1 AND account_quoka")})
        script += "UPDATE items SET `" + QByteArray(slot.first) + "` = 'DELETED' WHERE (folder = -9 OR folder = -7) AND "
            + slot.second + " NOT IN (SELECT id FROM accounts);\n";
    const QByteArray active = slotTest("ACTIVE");
    const QByteArray paused = slotTest("PAUSED");
    script += "UPDATE items SET folder = -8 WHERE (folder = -9 OR folder = -7) AND " + isGone("state") + " AND "
        + isGone("marktdestate") + " AND " + isGone("quokastate")
        + " AND (NOT EXISTS (SELECT 1 FROM ip_items_platforms WHERE ip_parentid = items.id) OR EXISTS (SELECT 1 "
          "FROM ip_items_platforms WHERE ip_parentid = items.id AND "
        + isGone("ip_state") + ")) AND NOT " + active + " AND NOT " + paused + ";\n";
    script += "UPDATE items SET folder = -9 WHERE " + posted + " AND folder <> -9 AND " + active + " AND NOT " + paused + ";\n";
    script += "UPDATE items SET folder = -7 WHERE " + posted + " AND folder <> -7 AND " + paused + ";\n";
    for (const char *column : {"state", "marktdestate", "quokastate"})
        script += countDown("items", column, posted);
    script += countDown("ip_items_platforms", "ip_state",
                        "ip_parentid IN (SELECT id FROM items WHERE " + posted + ")");
    script += "UPDATE items SET hasonline = 0 WHERE hasonline = 1 AND folder > 0 AND id NOT IN "
              "(SELECT parentad FROM items WHERE folder = -9 OR folder = -7);\n";
    return script + "COMMIT;\n";
}

// What the re-filing decides, as one text to compare.
const char kDigest[] = "SELECT folder, state, marktdestate, hasonline, count(*) FROM items GROUP BY 1, 2, 3, 4; "
                       "SELECT ip_state, count(*) FROM ip_items_platforms GROUP BY 1;";

QByteArray shell(const QString &database, const QByteArray &input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("sqlite3"), {database});
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "sqlite3 not found: install the package sqlite3\n");
        std::exit(1);
    }
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    return process.readAllStandardOutput();
}

void copyStart(const QString &start, const QString &target)
{
    for (const char *suffix : {"", "-journal"})
        QFile::remove(target + QLatin1String(suffix));
    QFile::copy(start, target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int ads = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int rounds = qMax(9, argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 9);
    BenchDataDir dir;
    QString database;
    {
        Dbfunc main(dir.path() + QLatin1Char('/'));
        database = main.getCurrentDataDir() + Dbfunc::getDatabaseName();
        BenchData::stands(main.insertSqlClean({{"id", kMarktDeAccount}, {"platform", "MarktDe"}, {"username", "verkaeufer"}},
                                              QStringLiteral("accounts")) > 0, main);
        fill(main.database(), ads);
    }
    Dbfunc::Close();
    const QString start = dir.path() + QStringLiteral("/start.sqlite");
    const QString reference = dir.path() + QStringLiteral("/reference.sqlite");
    QFile::copy(database, start);
    const QByteArray script = referenceScript();
    std::printf("ads: %d in Aktiv of a deleted account (%d of them also on MarktDe, %d on a platform row), "
                "%d stored ads; %d rounds, file %lld MB\n",
                ads, ads / 20, (ads + 49) / 50, kStoredAds, rounds, static_cast<long long>(QFile(start).size() >> 20));
    std::fflush(stdout);

    BenchOutput::alternate(
        "re-filing",
        [&] {
            copyStart(start, database);
            Dbfunc db(true, QStringLiteral("Refile"));
            QElapsedTimer timer;
            timer.start();
            Statics::MoveAdsToCorrectFolders(&db, true, true, {PlatformId::willhaben(), PlatformId::shpock()}, true);
            return double(timer.elapsed());
        },
        "sqlite3 set-based statements",
        [&] {
            copyStart(start, reference);
            QElapsedTimer timer;
            timer.start();
            shell(reference, script);
            return double(timer.elapsed());
        },
        rounds);
    Dbfunc::Close();

    const QByteArray own = shell(database, kDigest);
    const QByteArray ref = shell(reference, kDigest);
    std::printf("results %s\n%s", own == ref ? "equal" : "DIFFER", own.constData());
    if (own != ref)
        std::printf("sqlite3:\n%s", ref.constData());
    return own == ref ? 0 : 1;
}
