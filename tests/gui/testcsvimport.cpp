// The CSV import dialog: separator, preview and mapping boxes, the settings per file,
// the address download, and a run through the dialog (on its own thread) up to its
// notification and log.
#include "csvimport/csvimport.h"

#include "boxfit.h"
#include "standinserver.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"
#include "widgetlookup.h"

#include "common/counttext.h"
#include "common/dialogrunner.h"
#include "common/statics.h"
#include "csvimport/csvimportrun.h"
#include "storage/dbfunc.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

// Answers every message and question while it lives: questions whose text holds one of
// the `yes` parts get Yes, all others No. Records "title|text" of each.
class Answers
{
public:
    explicit Answers(QStringList yes = {})
        : m_yes(std::move(yes))
    {
        DialogRunner::clear();
        DialogRunner::setHandler([this](QDialog *dialog) {
            const QLabel *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel"));
            // The run's plain texts come with their blanks made unbreakable.
            const QString text = content ? content->text().replace(QChar::Nbsp, QLatin1Char(' ')) : QString();
            shown << dialog->windowTitle() + QLatin1Char('|') + text;
            for (const QString &part : m_yes) {
                if (text.contains(part))
                    return int(QDialog::Accepted);
            }
            return int(QDialog::Rejected);
        });
    }
    ~Answers() { DialogRunner::clear(); }
    Answers(const Answers &) = delete;
    Answers &operator=(const Answers &) = delete;

    QStringList shown;

private:
    QStringList m_yes;
};

// Takes the links the dialog hands to the desktop.
class DesktopLinks : public QObject
{
    Q_OBJECT
public:
    DesktopLinks() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DesktopLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

const QString kSameName = QStringLiteral("Sollen gleichnamige Felder automatisch zugewiesen werden?");
const QString kSaved = QStringLiteral("Sollen die zuletzt verwendeten Einstellungen zu dieser Datei geladen werden?");

} // namespace

class TestCsvImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void onlyTheSourceAtFirst();
    void fileChooserOpensAtTheLastFolder();
    void separatorFromTheFirstLine_data();
    void separatorFromTheFirstLine();
    void previewAndMappingBoxes();
    void savedSettingsAreOffered_data();
    void savedSettingsAreOffered();
    void runStoresTheFileSettings();
    void okNeedsTheTitleOrTheKey_data();
    void okNeedsTheTitleOrTheKey();
    void optionChangeKeepsTheAssignment_data();
    void optionChangeKeepsTheAssignment();
    void runLeavesTheWindowFreeAndCancelKeepsWholeUnits_data();
    void runLeavesTheWindowFreeAndCancelKeepsWholeUnits();
    void stopSaysWhatWentIn_data();
    void stopSaysWhatWentIn();
    void failureQuestionFitsTheScreen();
    void failureQuestionNamesTheCauseInGerman_data();
    void failureQuestionNamesTheCauseInGerman();
    void addressImport();
    void addressThatFailsKeepsTheDialog();
    void importLogOpensOnTheDesktop();
    void translationFileIsNoImport();

private:
    QString writeFile(const QString &name, const QByteArray &content);
    static QList<QComboBox *> boxes(const CsvImport &dialog);
    static void choose(QComboBox *box, const QVariant &data);
    // Presses OK; the run goes on its own thread, this waits for its end.
    static void runToEnd(CsvImport &dialog);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
};

void TestCsvImport::initTestCase()
{
    qRegisterMetaType<NewsItem>("NewsItem");
    resetStorageState();
    m_dir = std::make_unique<TestDataDir>();
    m_db = std::make_unique<Dbfunc>(m_dir->dataPath());
}

void TestCsvImport::cleanupTestCase()
{
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

void TestCsvImport::init()
{
    for (const char *table : {"items", "accounts", "itemshistory", "items_work"})
        QVERIFY(m_db->executeSQL(QStringLiteral("DELETE FROM ") + table));
    QVERIFY(m_db->insertSqlClean({{"id", 3}, {"platform", "eBay Kleinanzeigen"}, {"accountname", "Laden"}},
                                 QStringLiteral("accounts"))
            > 0);
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).clear();
}

QString TestCsvImport::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
    return path;
}

QList<QComboBox *> TestCsvImport::boxes(const CsvImport &dialog)
{
    QList<QComboBox *> found;
    for (QComboBox *box : dialog.findChildren<QComboBox *>()) {
        if (box->property("column").isValid())
            found << box;
    }
    std::sort(found.begin(), found.end(), [](QComboBox *a, QComboBox *b) {
        return a->property("column").toInt() < b->property("column").toInt();
    });
    return found;
}

void TestCsvImport::choose(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    QVERIFY2(index >= 0, qPrintable(data.toString()));
    box->setCurrentIndex(index);
}

void TestCsvImport::runToEnd(CsvImport &dialog)
{
    dialog.on_buttonBox_accepted();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isRunning(), 30000);
}

void TestCsvImport::onlyTheSourceAtFirst()
{
    QVERIFY2(m_db->setOption(QStringLiteral("lastimporturl"), QStringLiteral("https://example.org/export.csv")),
             qPrintable(m_db->lastError));
    CsvImport dialog(5, nullptr);
    QCOMPARE(requireChild<QLineEdit>(&dialog, "URLField")->text(), QStringLiteral("https://example.org/export.csv"));
    QVERIFY(requireChild<QLineEdit>(&dialog, "URLField")->isEnabled());
    QVERIFY(requireChild<QToolButton>(&dialog, "toolButton")->isEnabled());
    QVERIFY(requireChild<QToolButton>(&dialog, "toolButtonURL")->isEnabled());
    for (const char *name : {"FileToImport", "AccountImport", "ImportModus", "UpdateField", "Separator", "TextClose"})
        QVERIFY2(!dialog.findChild<QWidget *>(name)->isEnabled(), name);
    QVERIFY(!requireChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
    const auto *accounts = requireChild<QComboBox>(&dialog, "AccountImport");
    QCOMPARE(accounts->itemText(1), QStringLiteral("eBay Kleinanzeigen: Laden"));
    QCOMPARE(accounts->itemData(1).toString(), QStringLiteral("3"));
}

void TestCsvImport::fileChooserOpensAtTheLastFolder()
{
    const QString path = writeFile("chosen.csv", "title\nTisch\n");
    QVERIFY2(m_db->setOption(QStringLiteral("lastImportFolder"), m_dir->path()), qPrintable(m_db->lastError));
    Answers answers;
    CsvImport dialog(5, nullptr);
    requireChild<QToolButton>(&dialog, "toolButton")->click();
    auto *chooser = dialog.findChild<QFileDialog *>();
    QVERIFY(chooser);
    QCOMPARE(chooser->windowTitle(), QStringLiteral("CSV Datei laden"));
    QCOMPARE(chooser->nameFilters(), QStringList({"CSV oder Text Datei (*.csv *.txt)", "Alle Dateien (*.*)"}));
    QCOMPARE(chooser->directory().absolutePath(), m_dir->path());
    emit chooser->fileSelected(path);
    QCOMPARE(requireChild<QLineEdit>(&dialog, "FileToImport")->text(), path);
    QVERIFY(!chooser->isVisible());
    QCOMPARE(boxes(dialog).size(), 1);
}

void TestCsvImport::separatorFromTheFirstLine_data()
{
    QTest::addColumn<QByteArray>("firstLine");
    QTest::addColumn<QString>("separator");

    QTest::newRow("semicolon first") << QByteArray("a;b,c") << ";";
    QTest::newRow("comma first") << QByteArray("a,b;c\tx") << ",";
    QTest::newRow("tab first") << QByteArray("a\tb;c") << "{TAB}";
    QTest::newRow("none of them") << QByteArray("abc") << "|";
    QTest::newRow("empty file") << QByteArray() << "|";
}

void TestCsvImport::separatorFromTheFirstLine()
{
    QFETCH(QByteArray, firstLine);
    QFETCH(QString, separator);

    Answers answers;
    CsvImport dialog(5, nullptr);
    auto *box = requireChild<QComboBox>(&dialog, "Separator");
    box->setCurrentText(QStringLiteral("|"));
    dialog.onOpenFile(writeFile("sep.csv", firstLine.isEmpty() ? firstLine : firstLine + "\n1\n"));
    QCOMPARE(box->currentText(), separator);
}

void TestCsvImport::previewAndMappingBoxes()
{
    // Row 1 holds a long cell, row 2 a line break inside quotes.
    QByteArray content = "title;Title;note\n";
    for (int i = 1; i <= 50; ++i)
        content += "Zeile " + QByteArray::number(i) + ";x;" + (i == 1 ? QByteArray(300, 'y') : "\"a\nb\"") + "\n";
    const QString path = writeFile("preview.csv", content);

    Answers answers({kSameName});
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    QCOMPARE(answers.shown, QStringList{"Gleichnamige Felder|" + kSameName});

    const auto *preview = requireChild<QTreeWidget>(&dialog, "Preview");
    QCOMPARE(preview->columnCount(), 3);
    QCOMPARE(preview->headerItem()->text(1), QStringLiteral("Title"));
    QCOMPARE(preview->topLevelItemCount(), 20);
    QCOMPARE(preview->topLevelItem(0)->text(0), QStringLiteral("Zeile 1"));
    QCOMPARE(preview->topLevelItem(19)->text(0), QStringLiteral("Zeile 20"));
    QCOMPARE(preview->topLevelItem(0)->text(2).size(), 255);
    QCOMPARE(preview->topLevelItem(1)->text(2), QStringLiteral("a b"));

    // Same-name columns are chosen in exact letter case only.
    QList<QComboBox *> mapping = boxes(dialog);
    QCOMPARE(mapping.size(), 3);
    QCOMPARE(mapping.at(0)->currentData().toString(), QStringLiteral("title"));
    QCOMPARE(mapping.at(1)->currentIndex(), 0);
    QCOMPARE(mapping.at(0)->itemText(0), QStringLiteral("- Keine Zuweisung -"));
    QVERIFY(mapping.at(0)->findData("price") > 0);
    QCOMPARE(mapping.at(0)->itemText(mapping.at(0)->findData("price")), QStringLiteral("price - Preis (Ganzzahl)"));
    QCOMPARE(mapping.at(0)->itemText(mapping.at(0)->findData("marktdecatid")),
             QStringLiteral("marktdecatid - Kategoriennummer markt.de"));
    for (const char *hidden : {"folder", "itemid", "image_thumb", "state"})
        QCOMPARE(mapping.at(0)->findData(hidden), -1);
    QVERIFY(mapping.at(0)->findData("image20") > 0);

    // Rebuilding the preview lists each key column once.
    auto *separator = requireChild<QComboBox>(&dialog, "Separator");
    separator->setCurrentText(QStringLiteral(","));
    separator->setCurrentText(QStringLiteral(";"));
    const auto *keys = requireChild<QComboBox>(&dialog, "UpdateField");
    QCOMPARE(keys->findData("sku"), keys->findText("sku"));
    int skus = 0;
    for (int i = 0; i < keys->count(); ++i)
        skus += keys->itemData(i).toString() == QLatin1String("sku") ? 1 : 0;
    QCOMPARE(skus, 1);
    QCOMPARE(keys->findData("folder"), -1);
    QVERIFY(keys->findData("itemid") >= 0);

    // The key column only counts where updates are made.
    QVERIFY(!keys->isEnabled());
    requireChild<QComboBox>(&dialog, "ImportModus")->setCurrentIndex(2);
    QVERIFY(keys->isEnabled());

    // Without a header row the columns are numbered and the first row is shown.
    requireChild<QCheckBox>(&dialog, "FirstHeaders")->setChecked(false);
    QCOMPARE(preview->headerItem()->text(0), QStringLiteral("0"));
    QCOMPARE(preview->topLevelItem(0)->text(0), QStringLiteral("title"));
}

void TestCsvImport::savedSettingsAreOffered_data()
{
    QTest::addColumn<bool>("take");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("chosen"); // data of the three boxes

    QTest::newRow("taken") << true << QStringList{"Gespeicherte Einstellungen|" + kSaved}
                           << QStringList{"title", "", ""};
    QTest::newRow("declined") << false
                              << QStringList{"Gespeicherte Einstellungen|" + kSaved, "Gleichnamige Felder|" + kSameName}
                              << QStringList{"", "", ""};
}

void TestCsvImport::savedSettingsAreOffered()
{
    QFETCH(bool, take);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, chosen);

    {
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue("Imp_saved.csv_ImportModus", 2);
        settings.setValue("Imp_saved.csv_AccountImport", "3");
        settings.setValue("Imp_saved.csv_UpdateField", "sku");
        settings.setValue("Imp_saved.csv_FieldMaps", "0==title!!!5==price!!!1=sku");
    }
    const QString path = writeFile("saved.csv", "a;b;title\n1;2;3\n");
    Answers answers(take ? QStringList{kSaved} : QStringList{});
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    QCOMPARE(answers.shown, asked);
    QStringList data;
    for (const QComboBox *box : boxes(dialog))
        data << box->currentData().toString();
    QCOMPARE(data, chosen);
    QCOMPARE(requireChild<QComboBox>(&dialog, "ImportModus")->currentIndex(), take ? 2 : 0);
    QCOMPARE(requireChild<QComboBox>(&dialog, "AccountImport")->currentData().toString(), take ? "3" : "0");
    if (take)
        QCOMPARE(requireChild<QComboBox>(&dialog, "UpdateField")->currentData().toString(), QStringLiteral("sku"));
}

void TestCsvImport::runStoresTheFileSettings()
{
    const QString path = writeFile("import.csv", "Titel;Nummer;Preis\nTisch;1;12,50\nStuhl;2;3\n");
    Answers answers;
    CsvImport dialog(5, nullptr);
    QSignalSpy notes(&dialog, &CsvImport::sendNotification);
    QSignalSpy counts(&dialog, &CsvImport::changeFolderCount);
    dialog.onOpenFile(path);
    requireChild<QLineEdit>(&dialog, "URLField")->setText(QStringLiteral("https://example.org/x.csv"));
    const QList<QComboBox *> mapping = boxes(dialog);
    choose(mapping.at(0), "title");
    choose(mapping.at(2), "price");
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    runToEnd(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             QStringLiteral("Import abgeschlossen§§§Es wurden 2 Anzeigen importiert, 0 aktualisiert und 0 geplant"));
    QCOMPARE(counts.last(), QVariantList({5, 2, false}));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(title || '/' || price || '/' || account || '/' || "
                                            "folder, ',') FROM items")).value(),
             QStringLiteral("Tisch/13/3/5,Stuhl/3/3/5"));
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    QCOMPARE(settings.value("Imp_import.csv_FieldMaps").toString(), QStringLiteral("0==title!!!2==price"));
    QCOMPARE(settings.value("Imp_import.csv_ImportModus").toInt(), 0);
    QCOMPARE(settings.value("Imp_import.csv_AccountImport").toString(), QStringLiteral("3"));
    QCOMPARE(settings.value("Imp_import.csv_Separator").toString(), QStringLiteral(";"));
    QCOMPARE(settings.value("Imp_import.csv_TextClose").toString(), QStringLiteral("\""));
    QVERIFY(settings.contains("CsvImport/geometry"));
    QCOMPARE(m_db->getOption("lastimporturl").valueOr(QString()), QStringLiteral("https://example.org/x.csv"));
}

void TestCsvImport::okNeedsTheTitleOrTheKey_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("assigned"); // data of the three boxes
    QTest::addColumn<QString>("refusal");      // empty: the run starts

    const QString title = QStringLiteral("Bitte weise eine Spalte dem Titel (title) zu");
    const QString key = QStringLiteral("Bitte weise eine Spalte dem Feld zu, über das aktualisiert wird (sku)");
    QTest::newRow("new ads, nothing assigned") << 0 << QStringList{"", "", ""} << title;
    QTest::newRow("new ads without a title") << 0 << QStringList{"", "sku", "price"} << title;
    QTest::newRow("new ads with a title") << 0 << QStringList{"title", "", ""} << QString();
    QTest::newRow("updates without the key") << 1 << QStringList{"title", "", "price"} << key;
    QTest::newRow("updates or new without the key") << 2 << QStringList{"title", "", "price"} << key;
    QTest::newRow("updates or new with the key") << 2 << QStringList{"", "sku", ""} << QString();
}

void TestCsvImport::okNeedsTheTitleOrTheKey()
{
    QFETCH(int, mode);
    QFETCH(QStringList, assigned);
    QFETCH(QString, refusal);

    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).setValue("Imp_empty.csv_FieldMaps", "0==title");
    QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).sync();
    const QString path = writeFile("empty.csv", "Titel;Nummer;Preis\nTisch;1;12\nStuhl;2;3\n");
    Answers answers;
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    const QList<QComboBox *> mapping = boxes(dialog);
    for (int i = 0; i < assigned.size(); ++i) {
        if (!assigned.at(i).isEmpty())
            choose(mapping.at(i), assigned.at(i));
    }
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    requireChild<QComboBox>(&dialog, "ImportModus")->setCurrentIndex(mode);
    choose(requireChild<QComboBox>(&dialog, "UpdateField"), "sku");
    answers.shown.clear();
    runToEnd(dialog);

    if (refusal.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        return;
    }
    QCOMPARE(answers.shown.size(), 1);
    QVERIFY2(answers.shown.first().contains(refusal), qPrintable(answers.shown.first()));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 0);
    QVERIFY(requireChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
    // Nothing ran, so the file's saved assignment stays.
    QCOMPARE(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).value("Imp_empty.csv_FieldMaps"),
             QVariant("0==title"));
}

void TestCsvImport::optionChangeKeepsTheAssignment_data()
{
    QTest::addColumn<QString>("option");

    QTest::newRow("HTML entfernen") << "RemoveHtml";
    QTest::newRow("separator, changed and back") << "Separator";
    QTest::newRow("text delimiter, changed and back") << "TextClose";
    QTest::newRow("header box, off and on") << "FirstHeaders";
}

void TestCsvImport::optionChangeKeepsTheAssignment()
{
    QFETCH(QString, option);

    {
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        settings.setValue("Imp_kept.csv_ImportModus", 0);
        settings.setValue("Imp_kept.csv_AccountImport", "3");
        settings.setValue("Imp_kept.csv_FieldMaps", "0==title!!!2==price");
    }
    const QString path = writeFile("kept.csv", "Titel;Nummer;Preis\nTisch;1;12\nStuhl;2;3\n");
    Answers answers({kSaved});
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    if (option == QLatin1String("RemoveHtml")) {
        requireChild<QCheckBox>(&dialog, "RemoveHtml")->toggle();
    } else if (option == QLatin1String("Separator")) {
        requireChild<QComboBox>(&dialog, "Separator")->setCurrentText(QStringLiteral(","));
        requireChild<QComboBox>(&dialog, "Separator")->setCurrentText(QStringLiteral(";"));
    } else if (option == QLatin1String("TextClose")) {
        requireChild<QLineEdit>(&dialog, "TextClose")->setText(QStringLiteral("'"));
        requireChild<QLineEdit>(&dialog, "TextClose")->setText(QStringLiteral("\""));
    } else {
        requireChild<QCheckBox>(&dialog, "FirstHeaders")->setChecked(false);
        requireChild<QCheckBox>(&dialog, "FirstHeaders")->setChecked(true);
    }
    QStringList data;
    for (const QComboBox *box : boxes(dialog))
        data << box->currentData().toString();
    QCOMPARE(data, QStringList({"title", "", "price"}));

    runToEnd(dialog);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT group_concat(title || '/' || price, ',') FROM items")).value(),
             QStringLiteral("Tisch/12,Stuhl/3"));
    QCOMPARE(QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2")).value("Imp_kept.csv_FieldMaps"),
             QVariant("0==title!!!2==price"));
}

void TestCsvImport::runLeavesTheWindowFreeAndCancelKeepsWholeUnits_data()
{
    QTest::addColumn<bool>("programEnd");

    QTest::newRow("the window's close button") << false;
    // A signal or Quit closes every window first, the same way.
    QTest::newRow("the program's end") << true;
}

void TestCsvImport::runLeavesTheWindowFreeAndCancelKeepsWholeUnits()
{
    QFETCH(bool, programEnd);
    // Row 1500 is refused by the database: the rows before it are committed before the run
    // asks whether to stop. The window is closed while that question is open.
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON items WHEN "
                                            "NEW.title='Anzeige 1500' BEGIN SELECT RAISE(ABORT, 'refused row'); END")));
    const auto dropTrigger =
        qScopeGuard([this] { QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_bad"))); });
    QByteArray content = "title\n";
    for (int i = 1; i <= 3000; ++i)
        content += "Anzeige " + QByteArray::number(i) + "\n";
    const QString path = writeFile("long.csv", content);
    Answers answers;
    CsvImport dialog(5, nullptr);
    QSignalSpy notes(&dialog, &CsvImport::sendNotification);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.onOpenFile(path);
    choose(boxes(dialog).at(0), "title");
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    answers.shown.clear();
    QStringList shown;
    DialogRunner::setHandler([&](QDialog *asked) {
        const QLabel *text = asked->findChild<QLabel *>(QStringLiteral("ContentLabel"));
        shown << asked->windowTitle() + QLatin1Char('|') + (text ? text->text() : QString());
        // The run stops before its next row.
        if (asked->windowTitle() == QLatin1String("Importfehler") && programEnd)
            QApplication::closeAllWindows();
        else if (asked->windowTitle() == QLatin1String("Importfehler"))
            dialog.reject();
        return int(QDialog::Rejected); // "go on"
    });

    if (programEnd)
        dialog.show();
    dialog.on_buttonBox_accepted();
    // The run goes on its own thread: OK returns at once, the window's events keep turning.
    QVERIFY(dialog.isRunning());
    QCOMPARE(finished.size(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);

    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(dialog.adsChanged());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 1499);
    QCOMPARE(m_db->selectOne(QStringLiteral("SELECT max(title) FROM items WHERE title LIKE 'Anzeige 149%'")).value(),
             QStringLiteral("Anzeige 1499"));
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.first().startsWith("Importfehler|"), qPrintable(shown.first()));
    QVERIFY2(shown.last().contains("abgebrochen. 1499 Zeilen wurden übernommen"), qPrintable(shown.last()));
    // The history and the other workstations hear of a stopped import.
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             QStringLiteral("Import abgebrochen§§§Es wurden 1499 Anzeigen importiert, 0 aktualisiert und 0 geplant"));
}

void TestCsvImport::stopSaysWhatWentIn_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("line1000"); // of 2,001 lines; line n holds "Anzeige n-1;n-1"
    QTest::addColumn<bool>("refused");        // the database refuses line 1000, the question gets Yes
    QTest::addColumn<QStringList>("said");    // parts of what the window shows
    QTest::addColumn<int>("stored");

    const QString taken =
        QStringLiteral("Der Import wurde abgebrochen. 998 Zeilen wurden übernommen, die übrigen nicht.");
    for (const int mode : {0, 1}) {
        const char *kind = mode == 0 ? "new ads: " : "updates: ";
        QTest::addRow("%sextra field", kind)
            << mode << QByteArray("Anzeige 999;999;X") << false
            << QStringList{"Schwerer Fehler! Die Zeile 1000 hat mehr Spalten als die Kopfzeile.", taken} << 998;
        QTest::addRow("%srow shorter than a mapped column", kind)
            << mode << QByteArray("Anzeige 999") << false
            << QStringList{"Schwerer Fehler! Die Spaltenanzahl der Zeile 1000 stimmt nicht mit der Kopfzeile", taken}
            << 998;
        QTest::addRow("%sdatabase refuses the row, Yes stops", kind)
            << mode << QByteArray("Anzeige 999;999") << true
            << QStringList{"Beim Import sind Fehler aufgetreten, aktuell in der Zeile 1000", taken} << 998;
        QTest::addRow("%sfile that can't be read past line 1000", kind)
            << mode << QByteArray("\"Anzeige 999;999") << false
            << QStringList{"Die Datei wurde nicht importiert: Das Feld, das in Zeile 1000"} << 0;
    }
}

// A run that stops at a line says how many rows it stored before, and the history hears of
// the stop with them: a mended file can then be imported without doubles.
void TestCsvImport::stopSaysWhatWentIn()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, line1000);
    QFETCH(bool, refused);
    QFETCH(QStringList, said);
    QFETCH(int, stored);

    QByteArray content = "title;sku\n";
    for (int i = 1; i <= 2000; ++i)
        content += (i == 999 ? line1000 : "Anzeige " + QByteArray::number(i) + ';' + QByteArray::number(i)) + '\n';
    const QString path = writeFile("stop.csv", content);
    if (mode == 1) {
        QVERIFY(m_db->executeSQL(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                                "WHERE i < 2000) INSERT INTO items (sku, title, folder) "
                                                "SELECT i, 'alt', 5 FROM n")));
    }
    if (refused) {
        QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE ") + (mode == 0 ? "INSERT" : "UPDATE")
                                 + QStringLiteral(" ON items WHEN NEW.title='Anzeige 999' BEGIN "
                                                  "SELECT RAISE(ABORT, 'refused row'); END")));
    }
    const auto dropTrigger =
        qScopeGuard([this] { QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER IF EXISTS refuse_bad"))); });
    Answers answers({QStringLiteral("Beim Import sind Fehler aufgetreten")});
    CsvImport dialog(5, nullptr);
    QSignalSpy notes(&dialog, &CsvImport::sendNotification);
    dialog.onOpenFile(path);
    const QList<QComboBox *> mapping = boxes(dialog);
    choose(mapping.at(0), "title");
    choose(mapping.at(1), "sku");
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    requireChild<QComboBox>(&dialog, "ImportModus")->setCurrentIndex(mode);
    choose(requireChild<QComboBox>(&dialog, "UpdateField"), "sku");
    answers.shown.clear();
    runToEnd(dialog);

    QCOMPARE(m_db->selectCount(mode == 0 ? QStringLiteral("SELECT id FROM items")
                                         : QStringLiteral("SELECT id FROM items WHERE title <> 'alt'")).value(),
             stored);
    const QString shown = answers.shown.join(QLatin1Char('\n'));
    for (const QString &part : said)
        QVERIFY2(shown.contains(part), qPrintable(shown));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.first().first().toString(),
             "Import abgebrochen§§§"
                 + countText(mode == 0 ? stored : 0, "Es wurde %1 Anzeige importiert, %2 aktualisiert und 0 geplant",
                             "Es wurden %1 Anzeigen importiert, %2 aktualisiert und 0 geplant")
                       .arg(mode == 1 ? stored : 0));
}

// The server's long text in the failure question is shortened and wraps: the question
// and its buttons stay in view.
void TestCsvImport::failureQuestionFitsTheScreen()
{
    const QString driver = QStringLiteral("Deadlock found when trying to get lock QMYSQL3: Der Befehl konnte nicht "
                                          "initialisiert werden ")
        + QString("0123456789abcdef").repeated(12) + QStringLiteral(" und noch viel mehr Text dahinter");
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON items WHEN "
                                            "NEW.title='Anzeige 2' BEGIN SELECT RAISE(ABORT, '%1'); END")
                                 .arg(driver)));
    const auto dropTrigger =
        qScopeGuard([this] { QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_bad"))); });
    const QString path = writeFile("failing.csv", "title\nAnzeige 1\nAnzeige 2\nAnzeige 3\n");
    QStringList shown;
    QStringList problems;
    DialogRunner::setHandler([&](QDialog *asked) {
        if (asked->windowTitle() == QLatin1String("Importfehler")) {
            shown << QTextDocumentFragment::fromHtml(boxText(asked)).toPlainText();
            problems << boxFitProblem(asked);
        }
        return int(QDialog::Rejected); // go on
    });
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    choose(boxes(dialog).at(0), "title");
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    runToEnd(dialog);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(problems, QStringList{QString()});
    const QString question = shown.first();
    QVERIFY2(question.startsWith("Beim Import sind Fehler aufgetreten, aktuell in der Zeile 3 (Deadlock found when "
                                 "trying to get lock QMYSQL3: Der Befehl konnte nicht initialisiert werden"),
             qPrintable(question));
    QVERIFY2(question.endsWith(QStringLiteral("…), soll ich abbrechen?")), qPrintable(question));
    QVERIFY2(!question.contains("dahinter"), qPrintable(question));
}

void TestCsvImport::failureQuestionNamesTheCauseInGerman_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("cause");
    QTest::newRow("server gone") << "Lost connection to server during query QMYSQL3: Der Befehl konnte nicht "
                                    "ausgeführt werden"
                                 << "Datenbankserver nicht erreichbar";
    QTest::newRow("disk full") << "database or disk is full" << "Datenträger voll";
    QTest::newRow("locked") << "database is locked" << "Datenbank belegt";
}

// A driver's English never reaches the question; the bar shows the rows committed before it.
void TestCsvImport::failureQuestionNamesTheCauseInGerman()
{
    QFETCH(QString, driver);
    QFETCH(QString, cause);
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_bad BEFORE INSERT ON items WHEN "
                                            "NEW.title='Anzeige 300' BEGIN SELECT RAISE(ABORT, '%1'); END")
                                 .arg(driver)));
    const auto dropTrigger =
        qScopeGuard([this] { QVERIFY(m_db->executeSQL(QStringLiteral("DROP TRIGGER refuse_bad"))); });
    QByteArray content = "title\n";
    for (int i = 1; i <= 400; ++i)
        content += "Anzeige " + QByteArray::number(i) + "\n";
    const QString path = writeFile("failing.csv", content);
    CsvImport dialog(5, nullptr);
    QStringList shown;
    int progressAsked = -1;
    DialogRunner::setHandler([&](QDialog *asked) {
        if (asked->windowTitle() == QLatin1String("Importfehler")) {
            shown << QTextDocumentFragment::fromHtml(boxText(asked)).toPlainText();
            QCoreApplication::processEvents();
            progressAsked = requireChild<QProgressBar>(&dialog, "progressBar")->value();
        }
        return int(QDialog::Rejected); // go on
    });
    dialog.onOpenFile(path);
    choose(boxes(dialog).at(0), "title");
    choose(requireChild<QComboBox>(&dialog, "AccountImport"), "3");
    runToEnd(dialog);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first(), QStringLiteral("Beim Import sind Fehler aufgetreten, aktuell in der Zeile 301 (%1), soll ich "
                                           "abbrechen?")
                                .arg(cause));
    // 299 of 400 rows are in when the question comes.
    QVERIFY2(progressAsked >= 299, qPrintable(QString::number(progressAsked)));
}

void TestCsvImport::addressImport()
{
    StandInServer server;
    server.on("GET", "/Export.csv", StandInReply::text("title;price\nTisch;5\n"));
    const QString url = server.url(QStringLiteral("/Export.csv"));
    Answers answers;
    CsvImport dialog(5, nullptr);
    requireChild<QLineEdit>(&dialog, "URLField")->setText(url);
    requireChild<QToolButton>(&dialog, "toolButtonURL")->click();

    const QString file = m_db->getCurrentDataDir() + Statics::HashString(url.toLower()) + ".csv";
    QVERIFY(QFile::exists(file));
    QCOMPARE(CsvImportRun::fetchedFilePath(m_db->getCurrentDataDir(), url.toUpper()), file);
    QCOMPARE(requireChild<QLineEdit>(&dialog, "FileToImport")->text(), file);
    QCOMPARE(server.lastRequest().header("Referer"), QByteArray("Adverdo FileDownload"));
    QCOMPARE(requireChild<QTreeWidget>(&dialog, "Preview")->topLevelItem(0)->text(0), QStringLiteral("Tisch"));
    QVERIFY(requireChild<QToolButton>(&dialog, "toolButtonURL")->isEnabled());
    QVERIFY(requireChild<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->isEnabled());
}

void TestCsvImport::addressThatFailsKeepsTheDialog()
{
    StandInServer server; // answers 404 to every unknown address
    const QString path = writeFile("local.csv", "title\nTisch\n");
    Answers answers;
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    answers.shown.clear();
    requireChild<QLineEdit>(&dialog, "URLField")->setText(server.url(QStringLiteral("/missing.csv")));
    requireChild<QToolButton>(&dialog, "toolButtonURL")->click();

    QCOMPARE(answers.shown.size(), 1);
    QVERIFY2(answers.shown.first().endsWith("|Die angegebene URL scheint nicht gültig zu sein "
                                            "(127.0.0.1 antwortet mit HTTP-Status 404: not found)"),
             qPrintable(answers.shown.first()));
    QCOMPARE(requireChild<QLineEdit>(&dialog, "FileToImport")->text(), path);
    QCOMPARE(requireChild<QTreeWidget>(&dialog, "Preview")->topLevelItem(0)->text(0), QStringLiteral("Tisch"));
    QCOMPARE(boxes(dialog).size(), 1);
    for (const char *name : {"URLField", "toolButton", "toolButtonURL"})
        QVERIFY2(dialog.findChild<QWidget *>(name)->isEnabled(), name);
}

void TestCsvImport::importLogOpensOnTheDesktop()
{
    QVERIFY(m_db->insertSqlClean({{"sku", "S1"}, {"title", "Sofa"}, {"folder", -7}, {"account", 3}, {"ebay_active", 1},
                                  {"itemid", "2001"}, {"state", "PAUSED"}},
                                 QStringLiteral("items"))
            > 0);
    const QString path = writeFile("actions.csv", "sku;canextend\nS1;55\n");
    Answers answers;
    DesktopLinks links;
    CsvImport dialog(5, nullptr);
    QSignalSpy news(&dialog, &CsvImport::sendaddNewsItem);
    dialog.onOpenFile(path);
    const QList<QComboBox *> mapping = boxes(dialog);
    choose(mapping.at(0), "sku");
    choose(mapping.at(1), "canextend");
    requireChild<QComboBox>(&dialog, "ImportModus")->setCurrentIndex(1);
    choose(requireChild<QComboBox>(&dialog, "UpdateField"), "sku");
    runToEnd(dialog);

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(news.size(), 1);
    QCOMPARE(links.opened.size(), 1);
    const QString log = links.opened.first().toLocalFile();
    QVERIFY2(log.startsWith(m_db->getCurrentLogDir() + "importlog_"), qPrintable(log));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(file.readAll()).endsWith("): Die Anzeige hat nicht den richtigen Status"));
}

void TestCsvImport::translationFileIsNoImport()
{
    const QString path = writeFile("TranslationExample_en.ts", "<TS><message><source>Hallo</source></message></TS>");
    Answers answers;
    CsvImport dialog(5, nullptr);
    dialog.onOpenFile(path);
    QVERIFY(answers.shown.isEmpty());
    QCOMPARE(requireChild<QLineEdit>(&dialog, "FileToImport")->text(), QString());
    QVERIFY(boxes(dialog).isEmpty());
    QFile written(m_db->getCurrentDataDir() + "transalate.csv");
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("\"Hallo\";\n"));
}

QTEST_MAIN(TestCsvImport)
#include "testcsvimport.moc"
