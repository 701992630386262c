#include "testdatadir.h"

#include "csvimport/stringdata.h"
#include "csvimport/writer.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTextCodec>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class TestCsvWriter : public QObject
{
    Q_OBJECT

private slots:
    void quotesCells_data();
    void quotesCells();
    void headerAndFooterFrameTheRows();
    void refusesBadInput_data();
    void refusesBadInput();
    void rewriteReplacesAndAppendAdds();
    void failedRewriteKeepsTheOldFile();
    void manyRowsKeepTheirOrder();

private:
    static QByteArray readFile(const QString &path);
};

QByteArray TestCsvWriter::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void TestCsvWriter::quotesCells_data()
{
    QTest::addColumn<QStringList>("cells");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain cells in quotes") << QStringList{"a", "b c"} << "\"" << QByteArray("\"a\";\"b c\"\n");
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"" << QByteArray("\"say \"\"hi\"\"\"\n");
    QTest::newRow("line feeds kept inside") << QStringList{"x\n\ny", ""} << "\""
                                            << QByteArray("\"x\n\ny\";\"\"\n");
    QTest::newRow("umlauts as UTF-8") << QStringList{QStringLiteral("Größe")} << "\""
                                      << QByteArray("\"Gr\xc3\xb6\xc3\x9f" "e\"\n");
    QTest::newRow("no delimiter, plain") << QStringList{"a", "b"} << "" << QByteArray("a;b\n");
    QTest::newRow("no delimiter, separator inside") << QStringList{"a;b", "c\rd", "e"} << ""
                                                    << QByteArray("\"a;b\";\"c\rd\";e\n");
}

void TestCsvWriter::quotesCells()
{
    QFETCH(QStringList, cells);
    QFETCH(QString, delimiter);
    QFETCH(QByteArray, expected);

    TestDataDir dir;
    QtCSV::StringData data;
    data.addRow(cells);
    const QString path = dir.filePath("out.csv");
    QVERIFY(QtCSV::Writer::write(path, data, ";", delimiter, QtCSV::Writer::REWRITE, {}, {},
                                 QTextCodec::codecForName("UTF-8")));
    QCOMPARE(readFile(path), expected);
}

void TestCsvWriter::headerAndFooterFrameTheRows()
{
    TestDataDir dir;
    QtCSV::StringData data;
    data.addRow({"1", "2"});
    data.addRow({"3", "4"});
    const QString path = dir.filePath("out.csv");
    QVERIFY(QtCSV::Writer::write(path, data, ";", "\"", QtCSV::Writer::REWRITE, {"h1", "h2"},
                                 {"f"}, QTextCodec::codecForName("UTF-8")));
    QCOMPARE(readFile(path), QByteArray("\"h1\";\"h2\"\n\"1\";\"2\"\n\"3\";\"4\"\n\"f\"\n"));
}

void TestCsvWriter::refusesBadInput_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the test folder
    QTest::addColumn<bool>("withRows");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty path") << "" << true << "write Error - empty path to file";
    QTest::newRow("header only is empty data") << "@/a.csv" << false << "write Error - empty data";
    QTest::newRow("relative path") << "a.csv" << true << "write Error - wrong file path/name: \"a.csv\"";
    QTest::newRow("folder") << "@" << true << "write Error - wrong file path/name: \"@\"";
}

void TestCsvWriter::refusesBadInput()
{
    QFETCH(QString, path);
    QFETCH(bool, withRows);
    QFETCH(QString, message);

    TestDataDir dir;
    path.replace("@", dir.path());
    message.replace("@", dir.path());
    QtCSV::StringData data;
    if (withRows)
        data.addRow({"x"});
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    QVERIFY(!QtCSV::Writer::write(path, data, ";", "\"", QtCSV::Writer::REWRITE, {"h"}));
    if (!path.isEmpty() && !QFileInfo(path).isDir())
        QVERIFY(!QFile::exists(path));
}

void TestCsvWriter::rewriteReplacesAndAppendAdds()
{
    TestDataDir dir;
    const QString path = dir.filePath("out.txt");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that is longer\n");
    }
    QtCSV::StringData data;
    data.addRow({"a"});
    QTest::ignoreMessage(QtDebugMsg, "CheckFile Warning - file suffix is not .csv");
    QVERIFY(QtCSV::Writer::write(path, data, ";", "\"", QtCSV::Writer::REWRITE));
    QCOMPARE(readFile(path), QByteArray("\"a\"\n"));

    QTest::ignoreMessage(QtDebugMsg, "CheckFile Warning - file suffix is not .csv");
    QVERIFY(QtCSV::Writer::write(path, data, ";", "\"", QtCSV::Writer::APPEND));
    QCOMPARE(readFile(path), QByteArray("\"a\"\n\"a\"\n"));

    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.txt"});
    const QStringList leftovers = QDir(QDir::tempPath()).entryList(
        {QStringLiteral("qtcsv_%1_*.csv").arg(QCoreApplication::applicationPid())});
    QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
}

void TestCsvWriter::failedRewriteKeepsTheOldFile()
{
    TestDataDir dir;
    const QString path = dir.filePath("out.csv");
    const QByteArray old = "\"old\";\"rows\"\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    QtCSV::StringData data;
    for (int i = 0; i < 5000; ++i)
        data.addRow({QStringLiteral("row %1").arg(i), QStringLiteral("some text to fill the file")});

    {
        // A file size limit makes the write fail part-way, as a full disk would.
        rlimit saved{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const auto restore = qScopeGuard([&] {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);

        QTest::ignoreMessage(QtDebugMsg, qPrintable("overwriteFile Error - failed to write file \"" + path + "\""));
        QVERIFY(!QtCSV::Writer::write(path, data, ";", "\"", QtCSV::Writer::REWRITE));
    }
    QCOMPARE(readFile(path), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.csv"});
}

void TestCsvWriter::manyRowsKeepTheirOrder()
{
    TestDataDir dir;
    QtCSV::StringData data;
    QByteArray expected;
    for (int i = 0; i < 2500; ++i) {
        data.addRow({QString::number(i)});
        expected += "\"" + QByteArray::number(i) + "\"\n";
    }
    const QString path = dir.filePath("many.csv");
    QVERIFY(QtCSV::Writer::write(path, data, ";", "\""));
    QCOMPARE(readFile(path), expected);
}

QTEST_GUILESS_MAIN(TestCsvWriter)
#include "testcsvwriter.moc"
