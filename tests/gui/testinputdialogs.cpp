#include "common/inputdialog.h"
#include "common/inputtextdialog.h"
#include "marketplaces/makeanoffer.h"

#include "messagerecorder.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

class TestInputDialogs : public QObject
{
    Q_OBJECT

private slots:
    void lineWithoutPassword();
    void passwordTypedTwice_data();
    void passwordTypedTwice();
    void noteWithDeleteBox();
    void sqlWindowRunsOnItsOwnConnection();
    void sqlWindowAsksAccessFirst();
    void counterOfferPreset_data();
    void counterOfferPreset();
    void counterOfferAnswers();
};

void TestInputDialogs::lineWithoutPassword()
{
    MessageRecorder shown;
    InputDialog dialog(nullptr, "Hinweis zu ausgewählten Nachrichten", "Dein Hinweis", "", 5, false);
    auto *edit = dialog.findChild<QLineEdit *>("lineEdit");
    QVERIFY(dialog.findChild<QLineEdit *>("lineEdit_2")->isHidden());
    QVERIFY(dialog.findChild<QLabel *>("label_2")->isHidden());
    QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Dein Hinweis"));
    QCOMPARE(dialog.windowTitle(), QString("Hinweis zu ausgewählten Nachrichten"));
    QTest::keyClicks(edit, "abcdefgh");
    QCOMPARE(dialog.getText(), QString("abcde"));
    edit->clear();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(shown.messages.isEmpty());
}

void TestInputDialogs::passwordTypedTwice_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("both empty") << "" << "" << false;
    QTest::newRow("differ") << "geheim" << "geheim2" << false;
    QTest::newRow("equal") << "geheim" << "geheim" << true;
}

void TestInputDialogs::passwordTypedTwice()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, accepted);
    MessageRecorder shown;
    InputDialog dialog(nullptr, "Passworteingabe", "Bitte Passwort eingeben", "", 50, true);
    auto *edit = dialog.findChild<QLineEdit *>("lineEdit");
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.findChild<QLabel *>("label_2")->text(), QString("Passwort wiederholen"));
    edit->setText(first);
    dialog.findChild<QLineEdit *>("lineEdit_2")->setText(second);
    dialog.setResult(-1);
    dialog.accept();
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    if (accepted) {
        QVERIFY(shown.messages.isEmpty());
        QCOMPARE(dialog.getText(), first);
    } else {
        QCOMPARE(shown.messages, QStringList({"Die Passwörter stimmen nicht überein, bitte prüfen"}));
        QCOMPARE(shown.kinds, QList<int>({1}));
    }
}

void TestInputDialogs::noteWithDeleteBox()
{
    InputTextDialog plain(nullptr, "alt", true, false);
    QVERIFY(plain.findChild<QCheckBox *>("RemoveCheckBox")->isHidden());
    QCOMPARE(plain.windowTitle(), QString("Dialog"));

    InputTextDialog dialog(nullptr, "meine Notiz", true, true);
    auto *box = dialog.findChild<QCheckBox *>("RemoveCheckBox");
    auto *editor = dialog.findChild<QPlainTextEdit *>("plainTextEdit");
    QVERIFY(!box->isHidden());
    QCOMPARE(box->text(), QString("Notiz löschen"));
    QCOMPARE(editor->textCursor().position(), QString("meine Notiz").size());
    box->setChecked(true);
    QVERIFY(!editor->isEnabled());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(dialog.doDelete());
    QCOMPARE(dialog.getText(), QString("meine Notiz"));
    box->setChecked(false);
    QVERIFY(editor->isEnabled());
}

void TestInputDialogs::sqlWindowRunsOnItsOwnConnection()
{
    TestDataDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "mainconnection");
        db.setDatabaseName(dir.filePath("adverdov2.sqlite"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE options (optionname TEXT, optionvalue TEXT)"));

        MessageRecorder shown;
        InputTextDialog dialog(nullptr, "", false, false);
        dialog.setSqlConnection("mainconnection");
        auto *editor = dialog.findChild<QPlainTextEdit *>("plainTextEdit");
        editor->setPlainText("INSERT INTO nosuchtable VALUES (1)");
        dialog.setResult(-1);
        dialog.accept();
        QCOMPARE(dialog.result(), -1);
        QCOMPARE(shown.messages.size(), 1);
        QVERIFY2(shown.messages.first().contains("nosuchtable"), qPrintable(shown.messages.first()));
        QCOMPARE(shown.kinds.first(), 0);
        QCOMPARE(editor->toPlainText(), QString("INSERT INTO nosuchtable VALUES (1)"));

        editor->setPlainText("INSERT INTO options VALUES ('a', 'it''s')");
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(shown.messages.size(), 1);
        QSqlQuery check(db);
        QVERIFY(check.exec("SELECT optionvalue FROM options"));
        QVERIFY(check.next());
        QCOMPARE(check.value(0).toString(), QString("it's"));

        InputTextDialog select(nullptr, "SELECT * FROM options", false, false);
        select.setSqlConnection("mainconnection");
        select.accept();
        QCOMPARE(select.result(), int(QDialog::Accepted));
        QCOMPARE(shown.messages.size(), 1);
        // Its own connection is gone again; the main one still works.
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith("SQLQuery"), qPrintable(name));
        QVERIFY(QSqlQuery(db).exec("SELECT 1"));
        db.close();
    }
    QSqlDatabase::removeDatabase("mainconnection");
}

void TestInputDialogs::sqlWindowAsksAccessFirst()
{
    TestDataDir dir;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "guarded");
        db.setDatabaseName(dir.filePath("adverdov2.sqlite"));
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE t (x INTEGER)"));

        MessageRecorder shown;
        InputTextDialog dialog(nullptr, "INSERT INTO t VALUES (1)", false, false);
        dialog.setSqlConnection("guarded");
        int asked = 0;
        bool answer = false;
        dialog.setAccessCheck([&] {
            ++asked;
            return answer;
        });
        dialog.setResult(-1);
        dialog.accept();
        QCOMPARE(dialog.result(), -1);
        QSqlQuery count(db);
        QVERIFY(count.exec("SELECT count(*) FROM t") && count.next());
        QCOMPARE(count.value(0).toInt(), 0);
        count.finish();
        answer = true;
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(asked, 2);
        QVERIFY(count.exec("SELECT count(*) FROM t") && count.next());
        QCOMPARE(count.value(0).toInt(), 1);
        db.close();
    }
    QSqlDatabase::removeDatabase("guarded");
}

void TestInputDialogs::counterOfferPreset_data()
{
    QTest::addColumn<double>("preset");
    QTest::addColumn<double>("shown");
    QTest::newRow("as given") << 80.5 << 80.5;
    QTest::newRow("above the maximum") << 123456.0 << 99999.0;
    QTest::newRow("rounded to cents") << 12.346 << 12.35;
    QTest::newRow("below zero") << -3.0 << 0.0;
}

void TestInputDialogs::counterOfferPreset()
{
    QFETCH(double, preset);
    QFETCH(double, shown);
    MakeAnOffer dialog(nullptr, preset);
    QCOMPARE(dialog.getOffer(), shown);
    QCOMPARE(dialog.findChild<QDoubleSpinBox *>("offerVal")->value(), shown);
}

void TestInputDialogs::counterOfferAnswers()
{
    MakeAnOffer dialog(nullptr, 25);
    QCOMPARE(dialog.objectName(), QString("MakeAnOffer"));
    auto *heading = dialog.findChild<QLabel *>("label");
    QCOMPARE(heading->text(), QString("Gegenangebot machen"));
    QVERIFY(heading->font().bold());
    QCOMPARE(dialog.findChild<QLabel *>("label_2")->text(), QString("Welchen Betrag möchtest Du haben?"));
    QCOMPARE(dialog.findChild<QLabel *>("label_3")->text(), QString("Kommentar (optional)"));
    QVERIFY(dialog.getComment().isEmpty());

    auto *amount = dialog.findChild<QDoubleSpinBox *>("offerVal");
    amount->setValue(40.25);
    QTest::keyClicks(dialog.findChild<QLineEdit *>("offerComment"), " Abholung heute ");
    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    buttons->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getOffer(), 40.25);
    QCOMPARE(dialog.getComment(), QString(" Abholung heute ")); // as typed

    MakeAnOffer cancelled(nullptr, 25);
    cancelled.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(cancelled.result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestInputDialogs)
#include "testinputdialogs.moc"
