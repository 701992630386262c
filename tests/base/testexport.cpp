#include "standinserver.h"
#include "testdatadir.h"

#include "common/statics.h"
#include "storagetesthelpers.h"
#include "storage/dbfunc.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using Row = QMap<QString, QVariant>;

class TestExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void csvIsExact();
    void kindFromTarget_data();
    void kindFromTarget();
    void manyPicturesKeepColumns();
    void conversations();
    void nothingFoundOrNoFile();
    void uploadToWebAddress();
    void failedUploadReportsFailure();

private:
    int addAd(const Row &values, int pictures);
    QString exportPath(const QString &name) const { return m_dir->filePath(name); }
    static QByteArray readFile(const QString &path);
    static QString quoted(QString cell);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

// One database for the whole run (making the schema takes a while); every test
// starts from empty tables.
void TestExport::initTestCase()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
}

void TestExport::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestExport::init()
{
    for (const char *table : {"items", "items_images", "ip_items_platforms", "conversationsx"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
}

QByteArray TestExport::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestExport::quoted(QString cell)
{
    return '"' + cell.replace('"', "\"\"") + '"';
}

int TestExport::addAd(const Row &values, int pictures)
{
    const int id = m_db->insertSqlClean(values, "items");
    if (id <= 0)
        qFatal("insert failed: %s", qPrintable(m_db->lastError));
    for (int i = 1; i <= pictures; ++i)
        requireWritten(m_db->insertSqlClean({{"itemid", id}, {"imageurl", QString("https://img.test/%1/%2.jpg").arg(id).arg(i)},
                                             {"platform", "eBay Kleinanzeigen"}}, "items_images") > 0, *m_db);
    return id;
}

void TestExport::csvIsExact()
{
    const int first = addAd({{"title", "Sofa \"Leder\""}, {"folder", -9}, {"desc", "Zeile 1\r\nZeile 2"}}, 3);
    const int second = addAd({{"title", "Tisch; rund"}, {"folder", -9}}, 0);
    QVERIFY2(m_db->insertSqlClean({{"ip_parentid", first}, {"ip_platformtype", "shpock"}, {"ip_state", "ACTIVE"}}, "ip_items_platforms") > 0,
             qPrintable(m_db->lastError));

    QString result;
    const QString path = exportPath("export.csv");
    QVERIFY(Statics::exportData(m_db.get(), 1, path, {second, 0, first}, result, false));
    QCOMPARE(result, QString("Es wurden 2 Anzeigen erfolgreich exportiert"));

    // The expected text, composed from the stored rows.
    const Row secondRow = m_db->select(QString("SELECT * FROM items WHERE id=%1").arg(second)).value().first();
    QStringList header = secondRow.keys();
    header << "ip_data";
    for (int i = 1; i <= 10; ++i)
        header << QString("ebay_image_url_%1").arg(i);
    QString expected;
    auto line = [](const QStringList &cells) {
        QStringList out;
        for (const QString &cell : cells)
            out << quoted(cell);
        return out.join(';') + '\n';
    };
    expected += line(header);
    for (const int id : {second, first}) {
        const Row row = m_db->select(QString("SELECT * FROM items WHERE id=%1").arg(id)).value().first();
        QStringList cells;
        for (const QVariant &value : row)
            cells << value.toString().replace('\r', '\n');
        QString ipData;
        for (const Row &ip : m_db->select(QString("SELECT * FROM ip_items_platforms WHERE ip_parentid=%1").arg(id)).value()) {
            ipData += "<ip_items_platforms>";
            for (auto it = ip.constBegin(); it != ip.constEnd(); ++it)
                ipData += QString("<%1>%2</%1>").arg(it.key(), it.value().toString());
            ipData += "</ip_items_platforms>";
        }
        cells << ipData;
        for (int i = 1; i <= 10; ++i)
            cells << (id == first && i <= 3 ? QString("https://img.test/%1/%2.jpg").arg(id).arg(i) : QString());
        expected += line(cells);
    }
    const QByteArray written = readFile(path);
    QCOMPARE(QString::fromUtf8(written), expected);
    QVERIFY(written.contains("\"Sofa \"\"Leder\"\"\""));
    QVERIFY(written.contains("\"Zeile 1\n\nZeile 2\""));
    QVERIFY(!written.contains('\r'));
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
}

void TestExport::kindFromTarget_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("kind"); // csv, text or json

    QTest::newRow(".TXT is text") << "a.TXT" << 1 << "text";
    QTest::newRow(".Json is JSON") << "a.Json" << 1 << "json";
    QTest::newRow(".csv keeps the kind passed") << "a.csv" << 2 << "text";
    QTest::newRow("no ending, kind 0 is CSV") << "a" << 0 << "csv";
    QTest::newRow("no ending, kind 3") << "a" << 3 << "json";
}

void TestExport::kindFromTarget()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QString, kind);

    const int ad = addAd({{"title", "Lampe"}, {"desc", "a\r\nb"}}, 2);
    QVERIFY2(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "shpock"}}, "ip_items_platforms") > 0,
             qPrintable(m_db->lastError));
    QString result;
    const QString path = exportPath(name);
    if (kind != "json" && !name.endsWith(".csv"))
        QTest::ignoreMessage(QtDebugMsg, "CheckFile Warning - file suffix is not .csv");
    QVERIFY(Statics::exportData(m_db.get(), type, path, {ad}, result, false));
    const QByteArray written = readFile(path);
    if (kind == "json") {
        const QJsonObject root = QJsonDocument::fromJson(written).object();
        const QJsonObject object = root.value("ads").toArray().at(0).toObject();
        QCOMPARE(object.value("title").toString(), QString("Lampe"));
        QCOMPARE(object.value("desc").toString(), QString("a\r\nb"));
        QCOMPARE(object.value("id").toString(), QString::number(ad));
        QCOMPARE(object.value("itemImages").toArray().size(), 2);
        QCOMPARE(object.value("subData").toArray().size(), 1);
        QCOMPARE(object.value("subData").toArray().at(0).toObject().value("ip_platformtype").toString(), QString("shpock"));
    } else {
        QCOMPARE(written.contains("ebay_image_url_1"), kind == "csv");
        QVERIFY(written.contains(kind == "text" ? "\"a<br><br>b\"" : "\"a\n\nb\""));
        QVERIFY(written.contains("\"ip_data\""));
    }
}

void TestExport::manyPicturesKeepColumns()
{
    const int ad = addAd({{"title", "Viele Bilder"}}, 12);
    QString result;
    const QString path = exportPath("bilder.csv");
    QVERIFY(Statics::exportData(m_db.get(), 1, path, {ad}, result, false));
    const QStringList lines = QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1).split("\";\"").size(), lines.at(0).split("\";\"").size());
    QVERIFY(lines.at(1).contains(QString("https://img.test/%1/10.jpg").arg(ad)));
    QVERIFY(!lines.at(1).contains(QString("https://img.test/%1/11.jpg").arg(ad)));
}

void TestExport::conversations()
{
    const int id = m_db->insertSqlClean({{"adtitle", "Fahrrad"}, {"buyername", "Käufer"}}, "conversationsx");
    QVERIFY(id > 0);
    QString result;
    QVERIFY(Statics::exportData(m_db.get(), 1, exportPath("chats.csv"), {id}, result, true));
    QCOMPARE(result, QString("Es wurde 1 Nachricht erfolgreich exportiert"));
    const QByteArray csv = readFile(exportPath("chats.csv"));
    QVERIFY(csv.contains("\"Käufer\"" ) || csv.contains(QString("\"Käufer\"").toUtf8()));
    QVERIFY(!csv.contains("ip_data"));
    QVERIFY(!csv.contains("ebay_image_url"));

    QVERIFY(Statics::exportData(m_db.get(), 1, exportPath("chats.json"), {id}, result, true));
    const QJsonObject root = QJsonDocument::fromJson(readFile(exportPath("chats.json"))).object();
    QCOMPARE(root.keys(), QStringList{"messages"});
    QCOMPARE(root.value("messages").toArray().at(0).toObject().value("adtitle").toString(), QString("Fahrrad"));
}

void TestExport::nothingFoundOrNoFile()
{
    QString result;
    // JSON writes a document with an empty list.
    QVERIFY(Statics::exportData(m_db.get(), 3, exportPath("leer.json"), {4711}, result, false));
    QCOMPARE(result, QString("Es wurden 0 Anzeigen erfolgreich exportiert"));
    QCOMPARE(QJsonDocument::fromJson(readFile(exportPath("leer.json"))).object().value("ads").toArray().size(), 0);

    // A table with no rows writes nothing, and that is no success.
    QVERIFY(!Statics::exportData(m_db.get(), 1, exportPath("leer.csv"), {4711}, result, false));
    QCOMPARE(result, QString("Es wurden keine Daten zum Exportieren gefunden"));

    const QString missing = m_dir->filePath("gibt/es/nicht.csv");
    QVERIFY(!Statics::exportData(m_db.get(), 1, missing, {4711}, result, false));
    QVERIFY2(result.startsWith(missing + " kann nicht erstellt werden, Fehler "), qPrintable(result));
    QVERIFY(result.size() > (missing + " kann nicht erstellt werden, Fehler ").size());
}

void TestExport::uploadToWebAddress()
{
    StandInServer server;
    server.on("POST", "/import", StandInReply::json("{\"ok\":true}"));
    const int ad = addAd({{"title", "Hochgeladen"}}, 1);
    QVERIFY2(m_db->insertSqlClean({{"ip_parentid", ad}, {"ip_platformtype", "shpock"}}, "ip_items_platforms") > 0,
             qPrintable(m_db->lastError));

    QString result;
    const QString target = server.url("/import").replace("http:", "HTTP:");
    QVERIFY(Statics::exportData(m_db.get(), 1, target, {ad}, result, false));
    QCOMPARE(result, QString("Es wurde 1 Anzeige erfolgreich exportiert"));
    QCOMPARE(server.requestCount(), 1);
    const RecordedRequest request = server.lastRequest();
    QCOMPARE(request.method, QByteArray("POST"));
    const QJsonObject sent = QJsonDocument::fromJson(request.body).object().value("ads").toArray().at(0).toObject();
    QCOMPARE(sent.value("title").toString(), QString("Hochgeladen"));
    QVERIFY(!sent.contains("subData"));
    QCOMPARE(sent.value("itemImages").toArray().size(), 1);
    QCOMPARE(readFile(m_db->getCurrentLogDir() + "export.data.json"), request.body);
}

void TestExport::failedUploadReportsFailure()
{
    StandInServer server;
    server.on("POST", "/import", StandInReply::text("kaputt", 500));
    const int ad = addAd({{"title", "Fehler"}}, 0);
    QString result;
    QVERIFY(!Statics::exportData(m_db.get(), 1, server.url("/import"), {ad}, result, false));
    QVERIFY2(result.contains("fehlgeschlagen"), qPrintable(result));
    QCOMPARE(server.requestCount(), 1);
}

QTEST_GUILESS_MAIN(TestExport)
#include "testexport.moc"
