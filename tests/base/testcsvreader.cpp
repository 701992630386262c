// The CSV reader: cells, delimited cells across lines, doubled delimiters, and files it refuses.
#include "testdatadir.h"

#include "csvimport/reader.h"

#include <QDir>
#include <QFile>
#include <QTextCodec>
#include <QtTest>

using Rows = QList<QStringList>;

class TestCsvReader : public QObject
{
    Q_OBJECT

private slots:
    void readsCells_data();
    void readsCells();
    void refusesPaths_data();
    void refusesPaths();
    void upperCaseSuffixIsRead();

private:
    static QString writeFile(const TestDataDir &dir, const QString &name, const QByteArray &bytes);
};

QString TestCsvReader::writeFile(const TestDataDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(bytes);
    return path;
}

void TestCsvReader::readsCells_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<Rows>("expected");

    QTest::newRow("cell across two lines")
        << QByteArray("1,\"first\nsecond\",3\n") << "\"" << Rows{{"1", "first\nsecond", "3"}};
    QTest::newRow("separator inside quotes") << QByteArray("\"a,b\",c\n") << "\"" << Rows{{"a,b", "c"}};
    QTest::newRow("doubled quotes") << QByteArray("\"say \"\"hi\"\"\",x\n") << "\"" << Rows{{"say \"hi\"", "x"}};
    QTest::newRow("separator ends the line") << QByteArray("a,b,\n") << "\"" << Rows{{"a", "b", ""}};
    QTest::newRow("delimited cells end the line") << QByteArray("\"a\",\"b\",\n") << "\"" << Rows{{"a", "b"}};
    QTest::newRow("stray closing quote dropped") << QByteArray("x,Monitor 24\"\n") << "\"" << Rows{{"x", "Monitor 24"}};
    QTest::newRow("four quotes are an empty cell") << QByteArray("\"\"\"\"\n") << "\"" << Rows{{""}};
    QTest::newRow("quote inside a cell that goes on")
        << QByteArray("\"ab\"c,d\ne\",f\n") << "\"" << Rows{{"ab\"c,d\ne", "f"}};
    QTest::newRow("blank lines: an empty row outside, a line break inside")
        << QByteArray("a\n\n\"b\n\nc\",d\n") << "\"" << Rows{{"a"}, {}, {"b\n\nc", "d"}};
    QTest::newRow("no delimiter: every separator splits")
        << QByteArray("\"a,b\",c\n\"d\n") << "" << Rows{{"\"a", "b\"", "c"}, {"\"d"}};
    QTest::newRow("file ends inside an open quote")
        << QByteArray("a,b\nc,\"open\nrest") << "\"" << Rows{{"a", "b"}, {"c", "open\nrest"}};
    QTest::newRow("CR LF line ends, umlauts")
        << QByteArray("Gr\xc3\xb6\xc3\x9f" "e,\"x\r\ny\"\r\n1,2\r\n") << "\"" << Rows{{"Größe", "x\ny"}, {"1", "2"}};
}

void TestCsvReader::readsCells()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, delimiter);
    QFETCH(Rows, expected);

    TestDataDir dir;
    const QString path = writeFile(dir, QStringLiteral("in.csv"), content);
    QCOMPARE(QtCSV::Reader::readToList(path, QStringLiteral(","), delimiter, QTextCodec::codecForName("UTF-8")),
             expected);
}

void TestCsvReader::refusesPaths_data()
{
    QTest::addColumn<QString>("path"); // "@" stands for the test folder
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("message");

    QTest::newRow("relative path") << "in.csv" << "," << "checkParams Error - wrong file path: \"in.csv\"";
    QTest::newRow("folder") << "@" << "," << "checkParams Error - wrong file path: \"@\"";
    QTest::newRow("missing file") << "@/none.csv" << "," << "checkParams Error - wrong file path: \"@/none.csv\"";
    QTest::newRow("empty path") << "" << "," << "checkParams Error - file path is empty";
    QTest::newRow("empty separator") << "@/in.csv" << "" << "checkParams Error - separator could not be empty";
}

void TestCsvReader::refusesPaths()
{
    QFETCH(QString, path);
    QFETCH(QString, separator);
    QFETCH(QString, message);

    TestDataDir dir;
    writeFile(dir, QStringLiteral("in.csv"), "a,b\n");
    // The relative name exists in the working folder too: it is still refused.
    QVERIFY(QDir::setCurrent(dir.path()));
    path.replace(QLatin1Char('@'), dir.path());
    message.replace(QLatin1Char('@'), dir.path());
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    QVERIFY(QtCSV::Reader::readToList(path, separator).isEmpty());
}

void TestCsvReader::upperCaseSuffixIsRead()
{
    TestDataDir dir;
    const QString path = writeFile(dir, QStringLiteral("in.CSV"), "a;b\n");
    QTest::ignoreMessage(QtDebugMsg, "CheckFile Warning - file suffix is not .csv");
    QCOMPARE(QtCSV::Reader::readToList(path, QStringLiteral(";")), Rows({{"a", "b"}}));
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "testcsvreader.moc"
