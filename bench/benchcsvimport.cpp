// A CSV file of 100,000 rows imported as new ads into an empty database, beside the
// sqlite3 shell's .import of the same file into a plain table of the same columns and
// beside the storage's own share (the same rows bound straight into the ads' table,
// 1,000 to a transaction, as the import commits them); then the same rows again as
// updates of those ads (key sku); then the CSV reader alone on a file of 50 MB beside
// Python's csv module. Times and peak memory of each step are printed.
// Run by hand: build/bench/benchcsvimport [rows] [reader MB]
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
#include <QTextCodec>

#include <cstdio>

namespace {

const QStringList kColumns = {"sku", "title", "price", "desc", "postalcode", "quantity"};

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

qint64 sqliteImport(const QString &database, const QString &csv)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {database});
    if (!shell.waitForStarted()) {
        std::fprintf(stderr, "sqlite3 not found: install the package sqlite3\n");
        return -1;
    }
    shell.write("CREATE TABLE items (sku varchar(150), title varchar(255), price integer, `desc` text, "
                "postalcode varchar(255), quantity int);\n");
    shell.write(".mode csv\n.separator ;\n");
    QElapsedTimer timer;
    timer.start();
    shell.write(".import --skip 1 " + csv.toUtf8() + " items\n");
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    return timer.elapsed();
}

// The same rows straight into the ads' table with one prepared statement, committed
// every 1,000 rows; the rows are removed again afterwards.
qint64 storageShare(Dbfunc &db, const QString &csv)
{
    const QList<QStringList> rows = QtCSV::Reader::readToList(csv, QStringLiteral(";"), QStringLiteral("\""),
                                                              QTextCodec::codecForName("UTF-8"));
    QSqlQuery insert(db.database());
    insert.prepare(QStringLiteral("INSERT INTO items (sku, title, price, `desc`, postalcode, quantity, account, folder) "
                                  "VALUES (?, ?, ?, ?, ?, ?, 1, -10)"));
    QElapsedTimer timer;
    timer.start();
    db.database().transaction();
    for (int i = 1; i < rows.size(); ++i) {
        for (int column = 0; column < kColumns.size(); ++column)
            insert.bindValue(column, rows.at(i).value(column));
        insert.exec();
        if (i % 1000 == 0) {
            db.database().commit();
            db.database().transaction();
        }
    }
    db.database().commit();
    const qint64 elapsed = timer.elapsed();
    db.executeSQL(QStringLiteral("DELETE FROM items"));
    db.executeSQL(QStringLiteral("VACUUM"));
    return elapsed;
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
    settings.updateField = QStringLiteral("sku");
    settings.accountId = 1;
    for (int i = 0; i < kColumns.size(); ++i)
        settings.mapping.append({i, kColumns.at(i)});
    settings.targetFolderId = -10;
    return settings;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qInstallMessageHandler(BenchOutput::quiet);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int readerMb = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 50;
    BenchDataDir dir;
    Dbfunc main(dir.path() + QLatin1Char('/'));
    main.insertSqlClean({{"id", 1}, {"platform", "eBay Kleinanzeigen"}, {"accountname", "Konto"}},
                        QStringLiteral("accounts"));
    Dbfunc db(true, QStringLiteral("CsvImport"));
    CsvImportRun run(&db, nullptr);
    CsvImportRun::Callbacks callbacks;
    callbacks.keepResponsive = [] { QCoreApplication::processEvents(); };
    run.setCallbacks(callbacks);

    const QString csv = dir.path() + QStringLiteral("/export.csv");
    writeCsv(csv, rows, QString());
    std::printf("rows: %d, %lld bytes, columns: %s\n", rows, static_cast<long long>(QFile(csv).size()),
                qPrintable(kColumns.join(QLatin1Char(','))));

    const qint64 reference = sqliteImport(dir.path() + QStringLiteral("/reference.sqlite"), csv);
    const qint64 storage = storageShare(db, csv);
    resetPeakMemory();
    QElapsedTimer timer;
    timer.start();
    run.run(settingsFor(csv, 0));
    const qint64 imported = timer.elapsed();
    BenchOutput::compare("mode 0, new ads", imported, "sqlite3 .import", reference);
    std::printf("speed against sqlite3 .import: %.0f %% (%d ads)\n", imported > 0 ? 100.0 * reference / imported : 0.0,
                run.counts().imported);
    BenchOutput::compare("mode 0, new ads", imported, "bound inserts into items, 1,000 a transaction", storage);
    BenchOutput::reportPeakMemory("during mode 0");

    writeCsv(csv, rows, QStringLiteral(" (neu)"));
    resetPeakMemory();
    timer.restart();
    run.run(settingsFor(csv, 2));
    BenchOutput::report("mode 2, the same ads updated", timer.elapsed());
    std::printf("updated: %d, new: %d\n", run.counts().updated, run.counts().imported);
    BenchOutput::reportPeakMemory("during mode 2");

    const QString big = dir.path() + QStringLiteral("/big.csv");
    const qint64 rowBytes = qMax<qint64>(1, QFile(csv).size() / qMax(1, rows));
    writeCsv(big, int((qint64(readerMb) << 20) / rowBytes) + 1, QString());
    readerAgainstPython(big);
    return 0;
}
