// Ads exported to CSV and imported back as updates with the import's default options:
// every row the user left alone comes back with the same values, from the file as
// written and from a Windows-1252 copy of it.
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include "common/statics.h"
#include "csvimport/csvimportrun.h"
#include "storage/dbfunc.h"

#include <QFile>
#include <QTextCodec>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

class TestCsvRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unchangedRowsComeBackEqual_data();
    void unchangedRowsComeBackEqual();

private:
    QMap<int, Row> ads(const QList<int> &ids);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestCsvRoundTrip::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_dir = std::make_unique<TestDataDir>();
    resetStorageState();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestCsvRoundTrip::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

QMap<int, Row> TestCsvRoundTrip::ads(const QList<int> &ids)
{
    QMap<int, Row> rows;
    for (const int id : ids)
        rows.insert(id, m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {id}).value().value(0));
    return rows;
}

void TestCsvRoundTrip::unchangedRowsComeBackEqual_data()
{
    QTest::addColumn<QByteArray>("codec"); // the file is imported as saved in this

    QTest::newRow("as exported") << QByteArray("UTF-8");
    QTest::newRow("saved again as Windows-1252") << QByteArray("Windows-1252");
}

void TestCsvRoundTrip::unchangedRowsComeBackEqual()
{
    QFETCH(QByteArray, codec);

    QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM items")));
    const QList<Row> values = {
        {{"sku", "A1"}, {"title", "Größe 42; Bügel"}, {"price", "12"},
         {"desc", "Zeile 1\nZeile 2\n\n  eingerückt; mit \"Zitat\"\n"}},
        {{"sku", "A2"}, {"title", "Sofa \"Leder\""}, {"price", "300"}, {"desc", "a < b & c, 3 €, Maß"}},
        {{"sku", "A3"}, {"title", "\""}, {"price", "1"}, {"desc", "\"\n\";\""}},
        {{"sku", "A4"}, {"title", "Tisch"}, {"price", "5"}, {"desc", "Eins\nZwei"}},
    };
    QList<int> ids;
    for (Row row : values) {
        row.insert(QStringLiteral("folder"), -10); // templates: not re-filed by state after the run
        ids << m_db->insertSqlClean(row, QStringLiteral("items"));
        QVERIFY(ids.last() > 0);
    }
    const QMap<int, Row> before = ads(ids);

    const QString path = m_dir->filePath(QStringLiteral("export.csv"));
    QString result;
    QVERIFY(Statics::exportData(m_db.get(), 1, path, ids, result, false));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The one row the user changed.
    QVERIFY(text.contains(QStringLiteral("\"Tisch\"")));
    text.replace(QStringLiteral("\"Tisch\""), QStringLiteral("\"Tisch rund\""));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QTextCodec::codecForName(codec)->fromUnicode(text));
    file.close();

    // Every column of the header that the ads have, as the dialog assigns them by name.
    const QStringList header = text.left(text.indexOf(QLatin1Char('\n'))).split(QLatin1Char(';'));
    CsvImportSettings settings;
    settings.filePath = path;
    settings.separator = QStringLiteral(";");
    settings.textDelimiter = QStringLiteral("\"");
    settings.mode = 1;
    settings.updateField = QStringLiteral("sku");
    for (int i = 0; i < header.size(); ++i) {
        const QString column = QString(header.at(i)).remove(QLatin1Char('"'));
        if (before.first().contains(column) && column != QLatin1String("id"))
            settings.mapping.append({i, column});
    }
    QVERIFY(settings.mapping.size() > 10);

    CsvImportRun run(m_db.get(), nullptr);
    QStringList messages;
    CsvImportRun::Callbacks callbacks;
    callbacks.message = [&messages](const QString &text, int) { messages << text; };
    callbacks.question = [&messages](const QString &, const QString &text) {
        messages << text;
        return true;
    };
    run.setCallbacks(callbacks);
    QCOMPARE(run.run(settings), CsvImportRun::Outcome::Finished);
    QCOMPARE(messages, QStringList());
    QCOMPARE(run.counts().updated, ids.size());

    const QMap<int, Row> after = ads(ids);
    for (const int id : ids) {
        Row expected = before.value(id);
        if (expected.value(QStringLiteral("title")) == QLatin1String("Tisch"))
            expected.insert(QStringLiteral("title"), QStringLiteral("Tisch rund"));
        for (auto column = expected.constBegin(); column != expected.constEnd(); ++column) {
            const QString name = QStringLiteral("ad %1, %2").arg(id).arg(column.key());
            QCOMPARE(qMakePair(name, after.value(id).value(column.key()).toString()),
                     qMakePair(name, column.value().toString()));
        }
    }
}

QTEST_GUILESS_MAIN(TestCsvRoundTrip)
#include "testcsvroundtrip.moc"
