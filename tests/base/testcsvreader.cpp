// The CSV reader: cells, delimited cells across lines, doubled delimiters, character sets,
// the file lines it names, and files it refuses.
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
    void stopsAtBrokenFiles_data();
    void stopsAtBrokenFiles();
    void namesTheFileLineOfEachRow();
    void charsets_data();
    void charsets();
    void cellsAcrossChunkBorders();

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
    QTest::newRow("four quotes are one quote, as the writer writes it")
        << QByteArray("\"\"\"\",x\n\"\"\"\"\n") << "\"" << Rows{{"\"", "x"}, {"\""}};
    QTest::newRow("six quotes are two") << QByteArray("\"\"\"\"\"\"\n") << "\"" << Rows{{"\"\""}};
    QTest::newRow("quote inside a cell that goes on")
        << QByteArray("\"ab\"c,d\ne\",f\n") << "\"" << Rows{{"ab\"c,d\ne", "f"}};
    QTest::newRow("blank lines: an empty row outside, a line break inside")
        << QByteArray("a\n\n\"b\n\nc\",d\n") << "\"" << Rows{{"a"}, {}, {"b\n\nc", "d"}};
    QTest::newRow("no delimiter: every separator splits")
        << QByteArray("\"a,b\",c\n\"d\n") << "" << Rows{{"\"a", "b\"", "c"}, {"\"d"}};
    QTest::newRow("last line without line break")
        << QByteArray("a,b\n\"c\nd\",e") << "\"" << Rows{{"a", "b"}, {"c\nd", "e"}};
    QTest::newRow("two-character delimiter")
        << QByteArray("|#x,y|#,|#z|#|#w|#,v\n") << "|#" << Rows{{"x,y", "z|#w", "v"}};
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

void TestCsvReader::stopsAtBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("rowsBefore");

    const auto unterminated = int(QtCSV::Reader::Error::UnterminatedQuote);
    QTest::newRow("quote never closed swallows no rows")
        << QByteArray("id;title\nA1;x\nA3;\"offen;1\nA4;y\nA5;z\n") << unterminated << 3 << 2;
    QTest::newRow("opened after a multi-line cell")
        << QByteArray("id;title\nA1;\"a\n\nb\"\nA2;\"offen\n") << unterminated << 5 << 2;
    QTest::newRow("file ends right after the opening quote") << QByteArray("a;\"") << unterminated << 1 << 0;
    const QByteArray big(QtCSV::Reader::kMaxFieldLength + 1, 'x');
    const auto tooLarge = int(QtCSV::Reader::Error::FieldTooLarge);
    QTest::newRow("plain field too large") << "id;desc\nA1;ok\nA2;" + big + "\nA3;ok\n" << tooLarge << 3 << 2;
    QTest::newRow("delimited field too large, named where it starts")
        << "id;desc\nA1;\"x\n" + big + "\"\n" << tooLarge << 2 << 1;
    QTest::newRow("field of the largest length is read")
        << "id;desc\nA1;" + big.left(QtCSV::Reader::kMaxFieldLength) + "\n" << int(QtCSV::Reader::Error::None) << 0
        << 2;
}

void TestCsvReader::stopsAtBrokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, error);
    QFETCH(int, line);
    QFETCH(int, rowsBefore);

    TestDataDir dir;
    const QString path = writeFile(dir, QStringLiteral("in.csv"), content);
    const QtCSV::Reader::Table table = QtCSV::Reader::readTable(path, QStringLiteral(";"));
    QCOMPARE(int(table.status.error), error);
    QCOMPARE(table.status.line, line);
    QCOMPARE(table.rows.size(), rowsBefore);
}

void TestCsvReader::namesTheFileLineOfEachRow()
{
    TestDataDir dir;
    const QString path = writeFile(dir, QStringLiteral("in.csv"),
                                   "h1;h2\r\na;\"x\r\ny\r\n\r\nz\"\r\n\r\nb;\"\"\"q\"\"\"\nc;d");
    const QtCSV::Reader::Table table = QtCSV::Reader::readTable(path, QStringLiteral(";"));
    QCOMPARE(table.rows, Rows({{"h1", "h2"}, {"a", "x\ny\n\nz"}, {}, {"b", "\"q\""}, {"c", "d"}}));
    QCOMPARE(table.lines, QVector<int>({1, 2, 6, 7, 8}));
}

void TestCsvReader::charsets_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("charset");

    // "Größe;Bügel €" in each
    QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e;B\xc3\xbcgel \xe2\x82\xac\n") << "UTF-8";
    QTest::newRow("UTF-8 with byte order mark")
        << QByteArray("\xef\xbb\xbfGr\xc3\xb6\xc3\x9f" "e;B\xc3\xbcgel \xe2\x82\xac\n") << "UTF-8";
    QTest::newRow("Windows-1252 from a spreadsheet")
        << QByteArray("Gr\xf6\xdf" "e;B\xfcgel \x80\r\n") << "Windows-1252";
    QByteArray little("\xff\xfe");
    QByteArray big("\xfe\xff");
    for (const QChar c : QStringLiteral("Größe;Bügel €\n")) {
        little += char(c.unicode() & 0xff);
        little += char(c.unicode() >> 8);
        big += char(c.unicode() >> 8);
        big += char(c.unicode() & 0xff);
    }
    QTest::newRow("UTF-16 little endian") << little << "UTF-16LE";
    QTest::newRow("UTF-16 big endian") << big << "UTF-16BE";
}

void TestCsvReader::charsets()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, charset);

    TestDataDir dir;
    const QString path = writeFile(dir, QStringLiteral("in.csv"), content);
    const QtCSV::Reader::Table table = QtCSV::Reader::readTable(path, QStringLiteral(";"));
    QCOMPARE(table.rows, Rows({{"Größe", "Bügel €"}}));
    QCOMPARE(table.status.charset, charset);
}

// The file is read a piece at a time: a cell, a doubled delimiter or a character may
// straddle two pieces, and a byte that is no UTF-8 may come late in the file.
void TestCsvReader::cellsAcrossChunkBorders()
{
    QString cell;
    for (int i = 0; cell.size() < 3 * 1024 * 1024 / 2; ++i)
        cell += i % 7 == 0 ? QStringLiteral("\"ä\n") : QStringLiteral("Größe;");
    Rows expected;
    QByteArray content;
    for (int n = 0; n < 3; ++n) {
        expected << QStringList{QString::number(n), cell, "x"};
        content += QByteArray::number(n) + ";\"" + QString(cell).replace("\"", "\"\"").toUtf8() + "\";x\n";
    }
    TestDataDir dir;
    QtCSV::Reader::Table table = QtCSV::Reader::readTable(writeFile(dir, "utf8.csv", content), QStringLiteral(";"));
    QCOMPARE(table.status.charset, QStringLiteral("UTF-8"));
    QVERIFY(table.rows == expected);
    const int lines = cell.count('\n');
    QCOMPARE(table.lines, QVector<int>({1, 2 + lines, 3 + 2 * lines}));

    table = QtCSV::Reader::readTable(writeFile(dir, "late.csv", content + "\xfc;\xfc;\xfc\n"), QStringLiteral(";"));
    QCOMPARE(table.status.charset, QStringLiteral("Windows-1252"));
    QCOMPARE(table.rows.size(), 4);
    QCOMPARE(table.rows.last(), QStringList({"ü", "ü", "ü"}));
}

QTEST_GUILESS_MAIN(TestCsvReader)
#include "testcsvreader.moc"
