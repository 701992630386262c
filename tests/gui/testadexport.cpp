#include "app/adexport.h"
#include "app/adimport.h"
#include "csvimport/csvimport.h"

#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"
#include "common/dialogrunner.h"
#include "storage/dbfunc.h"

#include <QListWidget>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// What the exporter was handed.
struct ExportCall
{
    int calls = 0;
    Dbfunc *db = nullptr;
    int format = -1;
    QString target;
    QList<int> ids;
    bool conversations = false;
};

AdListItem *adRow(ItemListWidget *list, int id)
{
    auto *item = new AdListItem;
    item->setData(0, Qt::UserRole + 13, id);
    list->addTopLevelItem(item);
    return item;
}

} // namespace

class TestAdExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void exportsSelectedAdsAndRemembersFile();
    void exportsConversationsWhilePageShown();
    void cancelledSaveWritesNothing();
    void failureShownAsWarning();
    void importFolderTarget_data();
    void importFolderTarget();
    void importRunsDialogAndReloadsOnlyWhenDone_data();
    void importRunsDialogAndReloadsOnlyWhenDone();

private:
    AdExport exporter(ExportCall *call, bool ok = true);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestAdExport::initTestCase()
{
    resetStorageState();
    m_dir.reset(new TestDataDir);
    m_db.reset(new Dbfunc(m_dir->dataPath()));
}

void TestAdExport::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestAdExport::init()
{
    QSettings("Pellicor", "AdverdoV2").remove("MainWindow/exportpath");
}

void TestAdExport::cleanup()
{
    DialogRunner::clear();
}

AdExport TestAdExport::exporter(ExportCall *call, bool ok)
{
    return AdExport(m_db.get(), [call, ok](Dbfunc *db, int format, const QString &target, const QList<int> &ids,
                                           QString &resultText, bool conversations) {
        ++call->calls;
        call->db = db;
        call->format = format;
        call->target = target;
        call->ids = ids;
        call->conversations = conversations;
        resultText = ok ? QString("Es wurden %1 Anzeigen erfolgreich exportiert").arg(ids.size())
                        : target + " kann nicht erstellt werden, Fehler Zugriff verweigert";
        return ok;
    });
}

void TestAdExport::exportsSelectedAdsAndRemembersFile()
{
    ItemListWidget ads;
    ads.setSelectionMode(QAbstractItemView::ExtendedSelection);
    adRow(&ads, 7);
    adRow(&ads, 3)->setSelected(true);
    adRow(&ads, 9)->setSelected(true);

    ExportCall call;
    QStringList starts;
    QString filters, title;
    AdExport command = exporter(&call);
    command.setFileAsker([&](QWidget *, const QString &t, const QString &start, const QString &f) {
        title = t;
        filters = f;
        starts << start;
        return m_dir->filePath("out.JSON");
    });
    MessageRecorder shown;
    QVERIFY(command.run(nullptr, &ads, nullptr));
    QCOMPARE(title, QString("Anzeigen exportieren"));
    QCOMPARE(filters, QString("CSV Datei (*.csv);;JSON Datei (*.json);;Text Datei (*.txt);;Alle Dateien (*)"));
    QCOMPARE(starts.first(), m_db->getCurrentDataDir());
    QCOMPARE(call.db, m_db.get());
    QCOMPARE(call.format, 1);
    QCOMPARE(call.target, m_dir->filePath("out.JSON"));
    QCOMPARE(call.ids, QList<int>({3, 9}));
    QVERIFY(!call.conversations);
    QCOMPARE(shown.messages, QStringList({"Es wurden 2 Anzeigen erfolgreich exportiert"}));
    QCOMPARE(shown.kinds, QList<int>({0}));
    QCOMPARE(QSettings("Pellicor", "AdverdoV2").value("MainWindow/exportpath").toString(),
             m_dir->filePath("out.JSON"));

    // The next save dialog starts at the last file; an empty selection is passed on unchanged.
    ads.clearSelection();
    QVERIFY(command.run(nullptr, &ads, nullptr));
    QCOMPARE(starts.last(), m_dir->filePath("out.JSON"));
    QCOMPARE(call.ids, QList<int>());
    QCOMPARE(call.calls, 2);
}

void TestAdExport::exportsConversationsWhilePageShown()
{
    ItemListWidget ads;
    adRow(&ads, 5)->setSelected(true);
    QListWidget conversations;
    conversations.setSelectionMode(QAbstractItemView::MultiSelection);
    for (int id : {11, 12, 13}) {
        auto *item = new QListWidgetItem(QString::number(id), &conversations);
        item->setData(Qt::UserRole + 6, id);
        item->setSelected(id != 12);
    }
    ExportCall call;
    AdExport command = exporter(&call);
    command.setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) {
        return m_dir->filePath("c.csv");
    });
    MessageRecorder shown;
    QVERIFY(command.run(nullptr, &ads, &conversations));
    QVERIFY(call.conversations);
    QCOMPARE(call.ids, QList<int>({11, 13}));
}

void TestAdExport::cancelledSaveWritesNothing()
{
    QSettings("Pellicor", "AdverdoV2").setValue("MainWindow/exportpath", "/tmp/alt.csv");
    ItemListWidget ads;
    adRow(&ads, 1)->setSelected(true);
    ExportCall call;
    AdExport command = exporter(&call);
    command.setFileAsker([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    MessageRecorder shown;
    QVERIFY(!command.run(nullptr, &ads, nullptr));
    QCOMPARE(call.calls, 0);
    QVERIFY(shown.messages.isEmpty());
    QCOMPARE(QSettings("Pellicor", "AdverdoV2").value("MainWindow/exportpath").toString(), QString("/tmp/alt.csv"));
}

void TestAdExport::failureShownAsWarning()
{
    ItemListWidget ads;
    ExportCall call;
    AdExport command = exporter(&call, false);
    const QString target = m_dir->filePath("no/such/dir/x.csv");
    command.setFileAsker([&](QWidget *, const QString &, const QString &, const QString &) { return target; });
    MessageRecorder shown;
    QVERIFY(!command.run(nullptr, &ads, nullptr));
    QCOMPARE(shown.kinds, QList<int>({1}));
    QCOMPARE(shown.messages.first(), target + " kann nicht erstellt werden, Fehler Zugriff verweigert");
    // The path is remembered also after a failure.
    QCOMPARE(QSettings("Pellicor", "AdverdoV2").value("MainWindow/exportpath").toString(), target);
}

void TestAdExport::importFolderTarget_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("target");
    QTest::newRow("real folder") << 4 << 4;
    QTest::newRow("first folder") << 1 << 1;
    QTest::newRow("none") << 0 << -10;
    QTest::newRow("templates") << -10 << -10;
    QTest::newRow("other special") << -3 << -10;
    QTest::newRow("active ads") << -9 << -10;
}

void TestAdExport::importFolderTarget()
{
    QFETCH(int, folder);
    QFETCH(int, target);
    CsvImport dialog(folder, nullptr);
    QCOMPARE(dialog.folderId(), target);
}

void TestAdExport::importRunsDialogAndReloadsOnlyWhenDone_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("import ran") << int(QDialog::Accepted);
    QTest::newRow("cancelled") << int(QDialog::Rejected);
}

void TestAdExport::importRunsDialogAndReloadsOnlyWhenDone()
{
    QFETCH(int, answer);
    QList<int> openStates;
    int reloads = 0;
    int folderSeen = 0;
    Qt::WindowModality modality = Qt::NonModal;
    QPointer<CsvImport> dialog;
    DialogRunner::setHandler([&](QDialog *shown) {
        modality = shown->windowModality();
        openStates << qApp->property("windowIsOpen").toInt();
        return answer;
    });
    const bool imported = AdImport::run(
        nullptr, 4,
        [&](CsvImport *d) {
            dialog = d;
            folderSeen = d->folderId();
        },
        [&] {
            ++reloads;
            openStates << qApp->property("windowIsOpen").toInt();
        },
        [&] { openStates << qApp->property("windowIsOpen").toInt(); });
    QCOMPARE(imported, answer == QDialog::Accepted);
    QCOMPARE(folderSeen, 4);
    QCOMPARE(modality, Qt::WindowModal);
    QCOMPARE(reloads, imported ? 1 : 0);
    // Refreshed with the dialog open, shown while open, reloaded while still open, refreshed when closed.
    QCOMPARE(openStates, imported ? QList<int>({1, 1, 1, 0}) : QList<int>({1, 1, 0}));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog.isNull()); // deleted through the event loop
}

QTEST_MAIN(TestAdExport)
#include "testadexport.moc"
