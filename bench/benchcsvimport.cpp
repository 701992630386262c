// A CSV file of 100,000 rows imported as new ads (mode 0) and then as updates of those
// ads or new ones (mode 2, key sku), each beside the sqlite3 shell doing the same work on a
// file with the program's ads table (same schema, indexes and triggers). For mode 0 the shell
// `.import`s the file into a staging table named by the header row, then `INSERT ... SELECT`s
// the same columns into an empty table; for mode 2 it `.import`s the changed file on a copy of
// its mode 0 result, then `UPDATE ... FROM` the staging table sets the columns the program sets
// on the ads whose key matches, as the program matches them. Program and shell alternate for
// nine rounds (ADVERDO_BENCH_ROUNDS to change), at 100,000 and at 1,000,000 rows; min, median,
// load and peak memory are printed. Then the CSV reader alone on a file of 50 MB beside
// Python's csv module.
// Run by hand: build/bench/benchcsvimport [rows[,rows...]] [reader MB]
#include "benchdata.h"
#include "benchoutput.h"
#include "csvimport/csvimportrun.h"
#include "csvimport/reader.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include <cstdio>

namespace {

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("ADVERDO_BENCH_ROUNDS");
    return asked > 0 ? asked : 9;
}

const QStringList kColumns = {"sku", "title", "price", "desc", "postalcode", "quantity"};
const QString kKey = QStringLiteral("sku"); // the update key of mode 2

// Rows as a shop export has them: a quoted description over two lines with a separator in it.
void writeCsv(const QString &path, int rows, const QString &titleSuffix)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(kColumns.join(QLatin1Char(';')).toUtf8() + '\n');
    QByteArray chunk;
    for (int i = 1; i <= rows; ++i) {
        chunk += QStringLiteral("SKU-%1;Gebrauchtes Fahrrad Nr. %1%2;%3,50;\"Gut erhalten; wenig benutzt.\nAbholung in "
                                "Köln oder Versand, Rechnung vorhanden.\";50667;%4\n")
                     .arg(i)
                     .arg(titleSuffix)
                     .arg(10 + i % 490)
                     .arg(i % 10)
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

// Peak memory from here on ("5" resets the process's high-water mark).
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The statements that make the ads' table in a fresh file: the table, its indexes and
// triggers, and the table its triggers write to.
QByteArray itemsSchema(Dbfunc &db)
{
    QByteArray schema;
    QSqlQuery query(db.database());
    query.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND tbl_name IN ('items', "
                              "'ip_items_platforms') ORDER BY type <> 'table', tbl_name <> 'items'"));
    while (query.next())
        schema += query.value(0).toString().toUtf8() + ";\n";
    query.exec(QStringLiteral("PRAGMA journal_mode"));
    if (query.next())
        schema = "PRAGMA journal_mode=" + query.value(0).toString().toUtf8() + ";\n" + schema;
    return schema;
}

// Runs the shell on the file with `input`; its standard output goes to `output` where given.
bool runShell(const QString &database, const QByteArray &input, QByteArray *output = nullptr)
{
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    shell.start(QStringLiteral("sqlite3"), {database});
    if (!shell.waitForStarted()) {
        std::fprintf(stderr, "sqlite3 not found: install the package sqlite3\n");
        return false;
    }
    shell.write(input);
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    if (output)
        *output = shell.readAllStandardOutput();
    return true;
}

void removeDatabase(const QString &database)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(database + QLatin1String(suffix));
}

QByteArray importInto(const QString &csv)
{
    return ".mode csv\n.separator ;\n.import " + csv.toUtf8() + " staging\n";
}

// One round of the mode 0 reference: a fresh file with the ads' table, then the timed import.
double sqliteReference(const QString &database, const QByteArray &schema, const QString &csv)
{
    removeDatabase(database);
    if (!runShell(database, schema))
        return -1;
    QElapsedTimer timer;
    timer.start();
    runShell(database, importInto(csv)
                           + "INSERT INTO items (sku, title, price, `desc`, postalcode, quantity, account, "
                             "folder) SELECT sku, title, price, `desc`, postalcode, quantity, 1, -10 FROM staging;\n");
    const double ms = double(timer.elapsed());
    QProcess count;
    count.start(QStringLiteral("sqlite3"), {database, QStringLiteral("SELECT count(*) FROM items")});
    count.waitForFinished(-1);
    std::printf("sqlite3: %s ads in its items table\n", count.readAllStandardOutput().trimmed().constData());
    return ms;
}

// The update the program makes in mode 2: every mapped column but an id, on every ad whose
// key equals the row's, where the row's key is not blank.
QByteArray updateFromStaging(const QString &key)
{
    QStringList assignments;
    for (const QString &column : kColumns) {
        if (column != QLatin1String("id"))
            assignments << QStringLiteral("`%1`=s.`%1`").arg(column);
    }
    return QStringLiteral("UPDATE items SET %1 FROM staging AS s WHERE items.`%2`=s.`%2` "
                          "AND trim(s.`%2`, ' ' || char(9, 10, 11, 12, 13)) <> '';\nSELECT changes();\n")
        .arg(assignments.join(QStringLiteral(", ")), key)
        .toUtf8();
}

// One round of the mode 2 reference: a copy of the shell's mode 0 result, then the timed
// import of the changed file and update of the ads from it.
double sqliteUpdateReference(const QString &mode0, const QString &database, const QString &changed)
{
    removeDatabase(database);
    if (!QFile::copy(mode0, database))
        return -1;
    QElapsedTimer timer;
    timer.start();
    QByteArray output;
    runShell(database, importInto(changed) + updateFromStaging(kKey), &output);
    const double ms = double(timer.elapsed());
    std::printf("sqlite3: %s ads updated\n", output.trimmed().constData());
    return ms;
}

// Python's csv module keeps every row of the file as the reader does; it times itself, so
// its start-up is left out, and prints its figure and its peak memory.
const char kPythonReader[] = R"(import csv, resource, sys, time
start = time.perf_counter()
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, delimiter=';', quotechar='"'))
ms = (time.perf_counter() - start) * 1000
print(ms, len(rows), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))";

// The reader alone on a big file, alternating with Python's csv module reading the same file.
void readerAgainstPython(const QString &big)
{
    std::printf("reader: %lld MB\n", static_cast<long long>(QFile(big).size() >> 20));
    double programPeak = 0;
    double pythonPeak = 0;
    int programRows = 0;
    int pythonRows = 0;
    BenchOutput::alternate(
        "reader, readTable", [&] {
            resetPeakMemory();
            QElapsedTimer timer;
            timer.start();
            const QtCSV::Reader::Table table = QtCSV::Reader::readTable(big, QStringLiteral(";"));
            const double ms = timer.elapsed();
            programRows = table.rows.size();
            programPeak = qMax(programPeak, BenchOutput::peakMemoryMiB());
            return ms;
        },
        "python3 csv.reader", [&] {
            QProcess python;
            python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QLatin1String(kPythonReader), big});
            python.waitForFinished(-1);
            const QStringList figures = QString::fromLatin1(python.readAllStandardOutput()).split(QLatin1Char(' '));
            pythonRows = figures.value(1).toInt();
            pythonPeak = qMax(pythonPeak, figures.value(2).toDouble());
            return figures.value(0).toDouble();
        });
    std::printf("rows read: %d (python %d); peak memory: reader %.0f MiB (VmHWM of this process), python %.0f MiB\n",
                programRows, pythonRows, programPeak, pythonPeak);
    std::fflush(stdout);
}

CsvImportSettings settingsFor(const QString &path, int mode)
{
    CsvImportSettings settings;
    settings.filePath = path;
    settings.separator = QStringLiteral(";");
    settings.textDelimiter = QStringLiteral("\"");
    settings.mode = mode;
    settings.updateField = kKey;
    settings.accountId = 1;
    for (int i = 0; i < kColumns.size(); ++i)
        settings.mapping.append({i, kColumns.at(i)});
    settings.targetFolderId = -10;
    return settings;
}

void clearAds(Dbfunc &db)
{
    BenchData::stands(db.executeSQL(QStringLiteral("DELETE FROM items")), db);
}

double timedRun(CsvImportRun &run, const CsvImportSettings &settings)
{
    QElapsedTimer timer;
    timer.start();
    run.run(settings);
    return double(timer.elapsed());
}

// Mode 0 into an empty table and mode 2 over the ads mode 0 made, each against the shell.
void importFigures(Dbfunc &db, CsvImportRun &run, const QString &dir, int rows)
{
    const QString csv = dir + QStringLiteral("/export.csv");
    const QString changed = dir + QStringLiteral("/changed.csv");
    writeCsv(csv, rows, QString());
    writeCsv(changed, rows, QStringLiteral(" (neu)"));
    std::printf("rows: %d, %lld bytes, columns: %s\n", rows, static_cast<long long>(QFile(csv).size()),
                qPrintable(kColumns.join(QLatin1Char(','))));
    clearAds(db);
    const QByteArray schema = itemsSchema(db);
    const QString reference = dir + QStringLiteral("/reference.sqlite");
    const auto shell = [&] { return sqliteReference(reference, schema, csv); };

    resetPeakMemory();
    int imported = 0;
    BenchOutput::alternate(
        "mode 0, new ads",
        [&] {
            clearAds(db);
            const double ms = timedRun(run, settingsFor(csv, 0));
            imported = run.counts().imported;
            return ms;
        },
        "sqlite3 .import + INSERT SELECT into items", shell, rounds());
    std::printf("new ads: %d\n", imported);
    BenchOutput::reportPeakMemory("during mode 0");

    // The shell's mode 0 result, taken up again by each of its mode 2 rounds as the program's
    // rounds take up theirs.
    const QString mode0 = dir + QStringLiteral("/reference-mode0.sqlite");
    sqliteReference(mode0, schema, csv);
    resetPeakMemory();
    int updated = 0;
    BenchOutput::alternate(
        "mode 2, the same ads updated",
        [&] {
            clearAds(db);
            run.run(settingsFor(csv, 0));
            const double ms = timedRun(run, settingsFor(changed, 2));
            updated = run.counts().updated;
            return ms;
        },
        "sqlite3 .import + UPDATE FROM staging on its mode 0 result",
        [&] { return sqliteUpdateReference(mode0, reference, changed); }, rounds());
    std::printf("updated: %d\n", updated);
    BenchOutput::reportPeakMemory("during mode 2 (with the mode 0 runs before it)");
    clearAds(db);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    QList<int> sizes;
    for (const QString &size : QString::fromLocal8Bit(argc > 1 ? argv[1] : "100000,1000000").split(QLatin1Char(',')))
        sizes << size.toInt();
    const int readerMb = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));
    BenchData::stands(main.insertSqlClean({{"id", 1}, {"platform", "eBay Kleinanzeigen"}, {"accountname", "Konto"}},
                                          QStringLiteral("accounts")) > 0, main);
    Dbfunc db(true, QStringLiteral("CsvImport"));
    CsvImportRun run(&db, nullptr);
    CsvImportRun::Callbacks callbacks;
    callbacks.keepResponsive = [] { QCoreApplication::processEvents(); };
    run.setCallbacks(callbacks);

    for (const int rows : sizes)
        importFigures(db, run, dir.path(), rows);

    const int rows = sizes.constLast(); // the size export.csv was written last with
    const QString csv = dir.path() + QStringLiteral("/export.csv");
    const QString big = dir.path() + QStringLiteral("/big.csv");
    const qint64 rowBytes = qMax<qint64>(1, QFile(csv).size() / qMax(1, rows));
    writeCsv(big, int((qint64(readerMb) << 20) / rowBytes) + 1, QString());
    readerAgainstPython(big);
    return 0;
}
