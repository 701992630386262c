#include "boxfit.h"
#include "storagetesthelpers.h"
#include "testdatadir.h"

#include "common/clicklabel.h"
#include "common/comboboxex.h"
#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "common/flowlayout.h"
#include "common/gradientwidget.h"
#include "common/macsplitterhandle.h"
#include "common/minisplitter.h"
#include "common/owntoolbutton.h"
#include "common/owntreeview.h"
#include "common/resizetextedit.h"
#include "common/statics.h"
#include "common/translators.h"
#include "common/wholetexttips.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTextDocument>
#include <QToolTip>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

// Catches links handed to the desktop, so no real browser opens.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl &url) { urls << url; }
};

class TestWidgets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void confirmDialogLooksByKind_data();
    void confirmDialogLooksByKind();
    void confirmDialogResults_data();
    void confirmDialogResults();
    void confirmDialogFollowsText();
    void confirmDialogOpensWebLinksOnly();
    void longTextsFitTheScreen_data();
    void longTextsFitTheScreen();
    void showMessageAndQuestionThroughRunner();
    void showQuestionDialogRealLoop();

    void clickLabelSingleAndDouble();
    void schemeChangeRestyles();
    void splitterHandles();
    void gradientWidgetPaints();
    void comboBoxLeavesWheelToParent();
    void resizeTextEditKeys();
    void flowLayoutPlaces();
    void flowLayoutSizes();
    void buttonBoxReadsGerman();
    void cutTextsReadWholeInATooltip_data();
    void cutTextsReadWholeInATooltip();

    void darkSchemeTest_data();
    void darkSchemeTest();
    void separatorLines();
    void openUrlStartsBrowserWithOneArgument_data();
    void openUrlStartsBrowserWithOneArgument();
    void openUrlWithoutBrowserUsesDesktop();
    void browserPathFromOptions();
    void selectNextAfterRemove();
    void randomIntegers();

private:
    static QPalette makePalette(const QColor &text, const QColor &window);
    static QSet<QDialogButtonBox::StandardButton> buttonsOf(QDialog *dialog);
    QPalette m_originalPalette;
};

void TestWidgets::init()
{
    m_originalPalette = QApplication::palette();
}

void TestWidgets::cleanup()
{
    DialogRunner::clear();
    QApplication::setPalette(m_originalPalette);
    // No test may leave a dialog behind.
    QTRY_VERIFY(QApplication::topLevelWidgets().isEmpty()
                || std::none_of(QApplication::topLevelWidgets().cbegin(),
                                QApplication::topLevelWidgets().cend(),
                                [](QWidget *w) { return qobject_cast<QDialog *>(w); }));
}

QPalette TestWidgets::makePalette(const QColor &text, const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Window, window);
    return palette;
}

QSet<QDialogButtonBox::StandardButton> TestWidgets::buttonsOf(QDialog *dialog)
{
    QSet<QDialogButtonBox::StandardButton> set;
    auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox");
    for (QAbstractButton *button : box->buttons())
        set << box->standardButton(button);
    return set;
}

void TestWidgets::confirmDialogLooksByKind_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("okOnly");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("retryAbort");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QList<int>>("buttons");

    using B = QDialogButtonBox;
    QTest::newRow("information") << "" << true << 0 << false << "<h3>Information</h3>"
                                 << ":/smallimages/images/Bulb32.png" << QList<int>{B::Ok};
    QTest::newRow("warning") << "" << true << 1 << false << "<h3>Warnung</h3>"
                             << ":/image32/images32/Warning.png" << QList<int>{B::Ok};
    QTest::newRow("error") << "" << true << 2 << false << "<h3>Fehlerhinweis</h3>"
                           << ":/image32/images32/delete-file.png" << QList<int>{B::Ok};
    QTest::newRow("unknown kind, empty title") << "" << true << 7 << false << "<h3></h3>"
                                               << ":/smallimages/images/help-file.ico" << QList<int>{B::Ok};
    QTest::newRow("question") << "Löschen?" << false << -1 << false << "<h3>Löschen?</h3>"
                              << ":/smallimages/images/help-file.ico" << QList<int>{B::Yes, B::No};
    QTest::newRow("retry and abort") << "" << false << 2 << true << "<h3>Fehlerhinweis</h3>"
                                     << ":/image32/images32/delete-file.png"
                                     << QList<int>{B::Retry, B::Abort};
    QTest::newRow("ok, retry and abort") << "" << true << 0 << true << "<h3>Information</h3>"
                                         << ":/smallimages/images/Bulb32.png"
                                         << QList<int>{B::Ok, B::Retry, B::Abort};
}

void TestWidgets::confirmDialogLooksByKind()
{
    QFETCH(QString, title);
    QFETCH(bool, okOnly);
    QFETCH(int, kind);
    QFETCH(bool, retryAbort);
    QFETCH(QString, header);
    QFETCH(QString, icon);
    QFETCH(QList<int>, buttons);

    ConfirmDialog dialog(nullptr, title, "Der Text", okOnly, kind, retryAbort);
    QCOMPARE(dialog.windowTitle(), title);
    QCOMPARE(dialog.findChild<QLabel *>("HeaderLabel")->text(), header);
    QCOMPARE(dialog.findChild<QLabel *>("ContentLabel")->text(), QString("Der Text"));
    const QPixmap shown = dialog.findChild<QLabel *>("label")->pixmap(Qt::ReturnByValue);
    const QImage expected = QPixmap(icon).toImage();
    QVERIFY(!expected.isNull());
    QCOMPARE(shown.toImage(), expected);
    QSet<QDialogButtonBox::StandardButton> want;
    for (int b : buttons)
        want << QDialogButtonBox::StandardButton(b);
    QCOMPARE(buttonsOf(&dialog), want);
}

void TestWidgets::confirmDialogResults_data()
{
    QTest::addColumn<bool>("retryAbort");
    QTest::addColumn<int>("action"); // a standard button to click, or -1 Escape, -2 close
    QTest::addColumn<int>("expected");

    QTest::newRow("yes") << false << int(QDialogButtonBox::Yes) << 1;
    QTest::newRow("no") << false << int(QDialogButtonBox::No) << 0;
    QTest::newRow("escape") << false << -1 << 0;
    QTest::newRow("close button") << false << -2 << 0;
    QTest::newRow("retry") << true << int(QDialogButtonBox::Retry) << 1;
    QTest::newRow("abort") << true << int(QDialogButtonBox::Abort) << 0;
}

void TestWidgets::confirmDialogResults()
{
    QFETCH(bool, retryAbort);
    QFETCH(int, action);
    QFETCH(int, expected);

    ConfirmDialog dialog(nullptr, "Frage", "Text", false, retryAbort ? 2 : -1, retryAbort);
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        if (action == -1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else if (action == -2)
            dialog.close();
        else
            dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::StandardButton(action))->click();
    });
    QCOMPARE(dialog.exec(), expected);
}

void TestWidgets::confirmDialogFollowsText()
{
    ConfirmDialog shortBox(nullptr, "", "Kurz", true, 0, false);
    ConfirmDialog longBox(nullptr, "", QString("Ein langer Satz mit vielen Worten. ").repeated(40),
                          true, 0, false);
    for (ConfirmDialog *box : {&shortBox, &longBox}) {
        QVERIFY(box->width() >= 436);
        QCOMPARE(box->minimumSize(), box->size());
        QCOMPARE(box->maximumSize(), box->size());
    }
    QVERIFY(longBox.height() > shortBox.height());
    QVERIFY(longBox.findChild<QLabel *>("ContentLabel")->wordWrap());
}

void TestWidgets::confirmDialogOpensWebLinksOnly()
{
    ConfirmDialog box(nullptr, "", "Siehe <a href=\"https://example.org/hilfe\">Hilfe</a>", true, 0, false);
    auto *label = box.findChild<QLabel *>("ContentLabel");
    QVERIFY(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "handle");
    QDesktopServices::setUrlHandler("file", &catcher, "handle");
    emit label->linkActivated("https://example.org/hilfe");
    emit label->linkActivated("file:///etc/passwd");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(catcher.urls, QList<QUrl>{QUrl("https://example.org/hilfe")});
}

void TestWidgets::longTextsFitTheScreen_data()
{
    QTest::addColumn<int>("kind"); // -1 asks a question
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("end"); // must be shown; empty when the text scrolls

    const QString driver = QStringLiteral("Lost connection to server during query QMYSQL3: Der Befehl konnte "
                                          "nicht initialisiert werden");
    const QString path = QStringLiteral("/home/verkaeufer/Dokumente/Importe/2026/Dezember/"
                                        "artikel_export_aus_dem_shop_mit_einem_sehr_langen_namen.csv");
    const QString token = QString("0123456789abcdef").repeated(8);
    const QString cause = driver + QLatin1Char(' ') + path + QLatin1Char(' ') + token;
    const QString question = QStringLiteral("Beim Import sind Fehler aufgetreten, aktuell in der Zeile 4198 (%1), soll "
                                            "ich abbrechen?");
    QTest::newRow("information") << 0 << QStringLiteral("Gespeichert, aber: %1 Bitte prüfen.").arg(cause)
                                 << "Bitte prüfen.";
    QTest::newRow("warning") << 1 << QStringLiteral("Konto wurde nicht gespeichert: %1 Bitte prüfen.").arg(cause)
                             << "Bitte prüfen.";
    QTest::newRow("error") << 2 << QStringLiteral("Datensatz konnte nicht gespeichert werden: %1 Bitte prüfen.").arg(cause)
                           << "Bitte prüfen.";
    QTest::newRow("question") << -1 << question.arg(cause) << "soll ich abbrechen?";
    QTest::newRow("question as rich text")
        << -1 << QStringLiteral("<p>") + question.arg(cause).toHtmlEscaped() + QStringLiteral("</p>")
        << "soll ich abbrechen?";
    QTest::newRow("question with a long link")
        << -1
        << QStringLiteral("Siehe <a href=\"https://example.org/%1\">https://example.org/%1</a>, soll ich abbrechen?")
               .arg(token)
        << "soll ich abbrechen?";
    QTest::newRow("message taller than the screen")
        << 1 << QStringLiteral("Eine Zeile von vielen, die nicht übernommen wurden.<br>").repeated(120) << QString();
}

void TestWidgets::longTextsFitTheScreen()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, end);

    QString shown = "none";
    QString problem;
    DialogRunner::setHandler([&](QDialog *dialog) {
        shown = boxText(dialog);
        problem = boxFitProblem(dialog);
        return int(QDialog::Rejected);
    });
    if (kind < 0)
        Statics::showQuestionDialog(nullptr, "Importfehler", text);
    else
        Statics::showMessage(nullptr, text, kind);

    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Wrapping changes nothing the reader sees: words, escaping and links stay.
    QCOMPARE(shown, text);
    if (!end.isEmpty())
        QVERIFY(shown.endsWith(end) || shown.endsWith(end + "</p>"));
}

void TestWidgets::showMessageAndQuestionThroughRunner()
{
    QString title = "unset", header;
    QSet<QDialogButtonBox::StandardButton> buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QPointer<QDialog> seen;
    DialogRunner::setHandler([&](QDialog *dialog) {
        seen = dialog;
        title = dialog->windowTitle();
        header = dialog->findChild<QLabel *>("HeaderLabel")->text();
        buttons = buttonsOf(dialog);
        modality = dialog->windowModality();
        return int(QDialog::Accepted);
    });

    Statics::showMessage(nullptr, "Achtung", 1);
    QCOMPARE(title, QString());
    QCOMPARE(header, QString("<h3>Warnung</h3>"));
    QCOMPARE(buttons, QSet<QDialogButtonBox::StandardButton>{QDialogButtonBox::Ok});
    QCOMPARE(modality, Qt::WindowModal);
    QVERIFY(seen.isNull()); // deleted once answered

    QVERIFY(Statics::showQuestionDialog(nullptr, "Wirklich?", "Alles löschen"));
    QCOMPARE(title, QString("Wirklich?"));
    QCOMPARE(header, QString("<h3>Wirklich?</h3>"));
    QCOMPARE(buttons, (QSet<QDialogButtonBox::StandardButton>{QDialogButtonBox::Yes, QDialogButtonBox::No}));
    QVERIFY(seen.isNull());

    DialogRunner::clear();
    DialogRunner::setNextAnswer(QDialog::Rejected);
    QVERIFY(!Statics::showQuestionDialog(nullptr, "Wirklich?", "Alles löschen"));
}

void TestWidgets::showQuestionDialogRealLoop()
{
    // The real modal loop, answered by clicking like a user would.
    auto answer = [](QDialogButtonBox::StandardButton which) {
        QTimer::singleShot(0, [which] {
            QTRY_VERIFY(QApplication::activeModalWidget());
            QApplication::activeModalWidget()->findChild<QDialogButtonBox *>()->button(which)->click();
        });
    };
    answer(QDialogButtonBox::Yes);
    QVERIFY(Statics::showQuestionDialog(nullptr, "Frage", "Text"));
    answer(QDialogButtonBox::No);
    QVERIFY(!Statics::showQuestionDialog(nullptr, "Frage", "Text"));
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(QApplication::activeModalWidget());
        QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    });
    QVERIFY(!Statics::showQuestionDialog(nullptr, "Frage", "Text"));
}

void TestWidgets::clickLabelSingleAndDouble()
{
    ClickLabel label;
    label.setProperty("myid", 17);
    QSignalSpy clicked(&label, &ClickLabel::clicked);
    QSignalSpy doubled(&label, &ClickLabel::doubleClicked);

    QElapsedTimer timer;
    timer.start();
    QTest::mouseRelease(&label, Qt::LeftButton);
    QVERIFY(clicked.wait(2000));
    QVERIFY(timer.elapsed() >= 250);
    QCOMPARE(clicked.takeFirst().at(0).toString(), QString("17"));
    QCOMPARE(doubled.count(), 0);

    QTest::mouseRelease(&label, Qt::LeftButton);
    QTest::mouseRelease(&label, Qt::RightButton);
    QCOMPARE(doubled.count(), 1);
    QCOMPARE(doubled.takeFirst().at(0).toString(), QString("17"));
    QVERIFY(!clicked.wait(500));

    ClickLabel noId;
    QSignalSpy noIdClicked(&noId, &ClickLabel::clicked);
    QTest::mouseRelease(&noId, Qt::LeftButton);
    QVERIFY(noIdClicked.wait(2000));
    QCOMPARE(noIdClicked.takeFirst().at(0).toString(), QString());
}

void TestWidgets::schemeChangeRestyles()
{
    const QColor lightWindow(240, 240, 240);
    const QColor darkWindow(40, 40, 40);
    QApplication::setPalette(makePalette(Qt::black, lightWindow));

    OwnToolButton button;
    OwnTreeView tree;
    button.resetBaseColors();
    tree.resetBaseColors();
    QVERIFY(button.styleSheet().startsWith("QToolButton::menu-indicator { image: none } QToolButton { color: #000000 ; padding-right: 4px; padding-left: 4px;  border: 1px solid "
                                           + lightWindow.darker(120).name() + "; border-radius: 4px; background-color: #f0f0f0; } QToolButton:checked { color: "));
    QCOMPARE(tree.palette().brush(QPalette::Active, QPalette::Window).color(), QColor(234, 245, 255));
    QCOMPARE(tree.palette().brush(QPalette::Inactive, QPalette::Window).color(), QColor(234, 245, 255));

    QApplication::setPalette(makePalette(Qt::white, darkWindow));
    QTRY_VERIFY(button.styleSheet().contains("border: 1px solid " + darkWindow.lighter(150).name() + ";"));
    QVERIFY(button.styleSheet().contains("background-color: " + darkWindow.name() + ";"));
    QTRY_COMPARE(tree.palette().brush(QPalette::Active, QPalette::Window).color(), darkWindow);
}

void TestWidgets::splitterHandles()
{
    QToolBar paletteSource;
    const QColor base = paletteSource.palette().color(QPalette::Window);

    MacSplitter horizontal;
    horizontal.addWidget(new QWidget);
    horizontal.addWidget(new QWidget);
    QCOMPARE(horizontal.handleWidth(), 1);
    horizontal.resize(200, 80);
    QCOMPARE(horizontal.sizeHint(), QSize(2, 80 * 1));
    QSplitterHandle *handle = horizontal.handle(1);
    QVERIFY(dynamic_cast<MacSplitterHandle *>(handle));
    QCOMPARE(handle->sizeHint().width(), 1);
    QVERIFY(handle->testAttribute(Qt::WA_MouseNoMask));
    handle->resize(4, 20);
    const QImage h = handle->grab().toImage();
    QCOMPARE(h.pixelColor(0, 0).rgb(), base.darker(110).rgb());
    QCOMPARE(h.pixelColor(3, 19).rgb(), base.darker(110).rgb());

    MacSplitter vertical;
    vertical.setOrientation(Qt::Vertical);
    vertical.addWidget(new QWidget);
    vertical.addWidget(new QWidget);
    QCOMPARE(vertical.sizeHint(), QSize(0, 3));
    QSplitterHandle *vhandle = vertical.handle(1);
    QSplitterHandle plain(Qt::Vertical, &vertical);
    QCOMPARE(vhandle->sizeHint().height(), plain.sizeHint().height() + 3);
    vertical.resize(20, 100);
    vertical.show();
    QVERIFY(QTest::qWaitForWindowExposed(&vertical));
    const QImage v = vhandle->grab().toImage();
    QCOMPARE(v.width(), 20);
    const int bottom = v.height() - 1;
    QVERIFY(bottom >= 3);
    QCOMPARE(v.pixelColor(5, 0).rgb(), QColor(145, 145, 145).rgb());
    QCOMPARE(v.pixelColor(5, bottom).rgb(), QColor(142, 142, 142).rgb());
    // The gradient between the lines runs from light to dark.
    QVERIFY(v.pixelColor(5, 1).lightness() > v.pixelColor(5, bottom - 1).lightness());
}

void TestWidgets::gradientWidgetPaints()
{
    QToolBar paletteSource;
    const QColor base = paletteSource.palette().color(QPalette::Window);
    GradientWidget panel(nullptr);
    panel.resize(50, 20);
    const QImage image = panel.grab().toImage();
    QCOMPARE(image.pixelColor(10, 5).rgb(), base.rgb());
    QCOMPARE(image.pixelColor(10, 19).rgb(), base.darker(110).rgb());
}

void TestWidgets::comboBoxLeavesWheelToParent()
{
    QScrollArea area;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *combo = new ComboBoxEx(content);
    combo->addItems({"a", "b", "c"});
    combo->setCurrentIndex(1);
    layout->addWidget(combo);
    layout->addSpacing(2000);
    area.setWidget(content);
    area.resize(200, 200);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));

    const QPoint pos = combo->rect().center();
    QWheelEvent wheel(pos, combo->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // An ignored wheel event is what lets the toolkit hand it on to the scroll area.
    QApplication::sendEvent(combo, &wheel);
    QVERIFY(!wheel.isAccepted());
    QCOMPARE(combo->currentIndex(), 1);
}

void TestWidgets::resizeTextEditKeys()
{
    ResizeTextEdit edit;
    QSignalSpy send(&edit, &ResizeTextEdit::sendEnterPressed);
    edit.setPlainText("Hallo");
    edit.moveCursor(QTextCursor::End);

    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(send.count(), 1);
    QCOMPARE(edit.toPlainText(), QString("Hallo"));

    QTest::keyClick(&edit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(send.count(), 1);
    QCOMPARE(edit.document()->blockCount(), 2); // a paragraph, not a soft line break
    QCOMPARE(edit.toPlainText(), QString("Hallo\n"));

    QTest::keyClick(&edit, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(&edit, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(send.count(), 1);
}

void TestWidgets::flowLayoutPlaces()
{
    QWidget host;
    auto *flow = new FlowLayout(6, 4, 4);
    host.setLayout(flow);
    // A hidden widget takes no place but still counts for the minimum size.
    auto *big = new QPushButton(&host);
    big->setMinimumSize(300, 5);
    big->hide();
    flow->addWidget(big);
    QList<QPushButton *> buttons;
    for (int i = 0; i < 3; ++i) {
        auto *b = new QPushButton(&host);
        b->setFixedSize(30, 20);
        flow->addWidget(b);
        buttons << b;
    }
    flow->setGeometry(QRect(0, 0, 100, 200));
    QCOMPARE(buttons[0]->geometry(), QRect(6, 6, 30, 20));
    QCOMPARE(buttons[1]->geometry(), QRect(40, 6, 30, 20));
    QCOMPARE(buttons[2]->geometry(), QRect(6, 30, 30, 20));
    QCOMPARE(flow->heightForWidth(100), 6 + 20 + 4 + 20 + 6);
    QCOMPARE(flow->minimumSize(), QSize(300 + 12, 20 + 12));
}

void TestWidgets::flowLayoutSizes()
{
    FlowLayout empty(6, 4, 4);
    QCOMPARE(empty.minimumSize(), QSize(11, 11));
    QCOMPARE(empty.sizeHint(), QSize(11, 11));
    QCOMPARE(empty.heightForWidth(500), 12);
    QVERIFY(empty.hasHeightForWidth());
    QCOMPARE(empty.expandingDirections(), Qt::Orientations());
    QVERIFY(!empty.itemAt(0));
    QVERIFY(!empty.takeAt(-1));

    FlowLayout orphan(0, -1, -1);
    QCOMPARE(orphan.horizontalSpacing(), -1);
    QWidget host;
    auto *asked = new FlowLayout(0, -1, 9);
    host.setLayout(asked);
    QCOMPARE(asked->horizontalSpacing(),
             host.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &host));
    QCOMPARE(asked->verticalSpacing(), 9);
}

void TestWidgets::darkSchemeTest_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("window");
    QTest::addColumn<bool>("dark");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << false;
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(30, 30, 30) << true;
    QTest::newRow("equal lightness") << QColor(128, 128, 128) << QColor(128, 128, 128) << false;
}

void TestWidgets::darkSchemeTest()
{
    QFETCH(QColor, text);
    QFETCH(QColor, window);
    QFETCH(bool, dark);
    QApplication::setPalette(makePalette(text, window));
    QCOMPARE(Statics::IsDarkColorScheme(), dark);
}

void TestWidgets::separatorLines()
{
    const QColor window(200, 200, 200);
    QApplication::setPalette(makePalette(Qt::black, window));
    QFrame line, upright;
    Statics::FixLineStyle(&line);
    Statics::FixLineStyleHori(&upright);
    QCOMPARE(line.maximumHeight(), 1);
    QCOMPARE(upright.maximumWidth(), 1);
    QCOMPARE(line.frameShadow(), QFrame::Plain);
    QCOMPARE(line.styleSheet(), "border: 0; background-color: " + window.darker(120).name());

    QApplication::setPalette(makePalette(Qt::white, QColor(20, 20, 20)));
    Statics::FixLineStyle(&line);
    QCOMPARE(line.styleSheet(), "border: 0; background-color: " + QColor(20, 20, 20).lighter(150).name());
}

void TestWidgets::openUrlStartsBrowserWithOneArgument_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("options"); // appended to the browser command
    QTest::addColumn<QStringList>("arguments"); // empty: the browser must not start

    QTest::newRow("link with blanks stays one argument")
        << "https://example.org/a b?x=1&y=\"2\"" << ""
        << QStringList{"https://example.org/a b?x=1&y=\"2\""};
    QTest::newRow("shell characters are not run") << "http://x.test/;touch pwned;$(id)" << ""
                                                  << QStringList{"http://x.test/;touch pwned;$(id)"};
    QTest::newRow("browser options kept") << "http://x.test/" << " --new-window"
                                          << QStringList{"--new-window", "http://x.test/"};
    QTest::newRow("mailto") << "mailto:a@b.test" << "" << QStringList{"mailto:a@b.test"};
    QTest::newRow("file link refused") << "file:///etc/passwd" << "" << QStringList();
    QTest::newRow("option-like text refused") << "--help" << "" << QStringList();
    QTest::newRow("javascript refused") << "javascript:alert(1)" << "" << QStringList();
}

void TestWidgets::openUrlStartsBrowserWithOneArgument()
{
    QFETCH(QString, url);
    QFETCH(QString, options);
    QFETCH(QStringList, arguments);

    TestDataDir dir;
    const QString out = dir.filePath("args.txt");
    const QString script = dir.filePath("fake browser.sh");
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.tmp'\nmv '%1.tmp' '%1'\n")
                    .arg(out).toUtf8());
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "handle");
    Statics::openUrl(url, "\"" + script + "\"" + options);
    if (arguments.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(!QFile::exists(out));
        QVERIFY(catcher.urls.isEmpty());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 5000);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts), arguments);
    }
    QDesktopServices::unsetUrlHandler("file");
}

void TestWidgets::openUrlWithoutBrowserUsesDesktop()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "handle");
    QDesktopServices::setUrlHandler("ftp", &catcher, "handle");
    Statics::openUrl("https://example.org/x y", "");
    Statics::openUrl("ftp://example.org/", "  ");
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("ftp");
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls.first().host(), QString("example.org"));
    QCOMPARE(catcher.urls.first().path(), QString("/x y"));
}

void TestWidgets::browserPathFromOptions()
{
    TestDataDir dir;
    resetStorageState();
    {
        Dbfunc db(dir.dataPath());
        QCOMPARE(Statics::getBrowserPath(&db), QString());
        QVERIFY(db.setOption("ownbrowserpath", "firefox"));
        QCOMPARE(Statics::getBrowserPath(&db), QString("firefox"));
        QVERIFY(db.setOption("ownbrowserpath_linux", "chromium --incognito"));
        QCOMPARE(Statics::getBrowserPath(&db), QString("chromium --incognito"));
        QVERIFY(db.setOption("ownbrowserpath_linux", ""));
        QCOMPARE(Statics::getBrowserPath(&db), QString("firefox"));
        // A choice that could not be read is no choice: the system's browser, not the other option.
        {
            const UnreadableOptions unreadable(db.database(), {QStringLiteral("ownbrowserpath_linux")});
            QCOMPARE(Statics::getBrowserPath(&db), QString());
        }
        QCOMPARE(Statics::getBrowserPath(&db), QString("firefox"));
    }
    resetStorageState();
}

void TestWidgets::selectNextAfterRemove()
{
    QTreeWidget tree;
    tree.setColumnCount(3);
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int i = 0; i < 5; ++i)
        tree.addTopLevelItem(new QTreeWidgetItem({QString::number(i), "b", "c"}));
    delete tree.takeTopLevelItem(4);
    tree.clearSelection();
    Statics::SelectNextAfterRemove(&tree, 4);
    QCOMPARE(tree.currentIndex().row(), 3);
    QCOMPARE(tree.selectionModel()->selectedIndexes().size(), 3);
    for (const QModelIndex &index : tree.selectionModel()->selectedIndexes())
        QCOMPARE(index.row(), 3);

    tree.clearSelection();
    Statics::SelectNextAfterRemove(&tree, -1);
    QVERIFY(tree.selectionModel()->selectedIndexes().isEmpty());
    tree.clear();
    Statics::SelectNextAfterRemove(&tree, 0);
    QVERIFY(tree.selectionModel()->selectedIndexes().isEmpty());

    QListWidget list;
    list.addItems({"a", "b", "c"});
    delete list.takeItem(1);
    list.clearSelection();
    Statics::SelectNextAfterRemoveListView(&list, 1);
    QCOMPARE(list.currentRow(), 1);
    QCOMPARE(list.selectedItems().size(), 1);
    QCOMPARE(list.selectedItems().first()->text(), QString("c"));
}

void TestWidgets::randomIntegers()
{
    QSet<int> seen;
    for (int i = 0; i < 20000; ++i) {
        const int value = Statics::GetRandomInt(200, 1000);
        QVERIFY(value >= 200 && value <= 1000);
        seen << value;
    }
    QVERIFY(seen.contains(200));
    QVERIFY(seen.contains(1000));
    QCOMPARE(Statics::randInt(5, 5), 5);
    QCOMPARE(Statics::GetOSName(), QString("linux"));
    QVERIFY(!Statics::GetComputerNameFromPC().isEmpty());
}

// Qt draws the standard buttons' texts itself; with German chosen they read German.
void TestWidgets::buttonBoxReadsGerman()
{
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("translation")));
    const Translators translators(QStringLiteral("de_DE"));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(box.button(QDialogButtonBox::Help)->text(), QStringLiteral("Hilfe"));
}

void TestWidgets::cutTextsReadWholeInATooltip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("ownTip"); // the widget's or the row's own tooltip
    QTest::addColumn<QString>("shown");  // the tooltip the seller reads; empty: none

    const QString phone = QStringLiteral("Die Nummer muss bei Quoka online in den Kontakten sein");
    const QString outbox = QStringLiteral("Anzeigenausgang (4)");
    QTest::newRow("squeezed button") << "button" << "Blockieren" << 40 << "" << "Blockieren";
    QTest::newRow("squeezed button without its mnemonic") << "button" << "&Drucken && Senden" << 40 << ""
                                                          << "Drucken & Senden";
    QTest::newRow("button with room") << "button" << "Blockieren" << 0 << "" << "";
    QTest::newRow("squeezed button with a tooltip of its own") << "button" << "Blockieren" << 40 << "Sperrt den Absender"
                                                               << "Sperrt den Absender";
    QTest::newRow("cut placeholder") << "placeholder" << phone << 120 << "" << phone;
    QTest::newRow("search placeholder") << "placeholder" << "Suchst Du etwas?" << 40 << "" << "Suchst Du etwas?";
    QTest::newRow("placeholder with room") << "placeholder" << phone << 700 << "" << "";
    QTest::newRow("typed text hides the placeholder") << "typed" << phone << 120 << "" << "";
    QTest::newRow("cut label") << "label" << outbox << 40 << "" << outbox;
    QTest::newRow("label as markup keeps its text") << "label" << "<b>Fett</b>" << 40 << "" << "";
    QTest::newRow("cut tree row") << "row" << outbox << 60 << "" << outbox;
    QTest::newRow("tree row with room") << "row" << outbox << 400 << "" << "";
    QTest::newRow("tree row with a tooltip of its own") << "row" << outbox << 60 << "Eigener Hinweis"
                                                        << "Eigener Hinweis";
    QTest::newRow("name that reads as markup") << "row" << "<b>Lager</b> (12)" << 60 << "" << "<b>Lager</b> (12)";
}

// The window cuts a text where its room is short; the seller reads it whole where it stands.
void TestWidgets::cutTextsReadWholeInATooltip()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, ownTip);
    QFETCH(QString, shown);

    WholeTextTips tips;
    qApp->installEventFilter(&tips);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    QWidget *widget = nullptr;
    QWidget *target = nullptr;
    QPoint at;
    if (kind == QLatin1String("button")) {
        auto *button = new QPushButton(text);
        button->setIcon(QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton));
        widget = target = button;
    } else if (kind == QLatin1String("placeholder") || kind == QLatin1String("typed")) {
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(text);
        edit->setClearButtonEnabled(true);
        if (kind == QLatin1String("typed"))
            edit->setText(QStringLiteral("0171"));
        widget = target = edit;
    } else if (kind == QLatin1String("label")) {
        widget = target = new QLabel(text);
    } else {
        auto *tree = new QTreeWidget;
        tree->setHeaderHidden(true);
        auto *item = new QTreeWidgetItem(tree, {text});
        item->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        if (!ownTip.isEmpty())
            item->setToolTip(0, ownTip);
        widget = tree;
        target = tree->viewport();
    }
    if (!ownTip.isEmpty() && kind != QLatin1String("row"))
        widget->setToolTip(ownTip);
    layout->addWidget(widget);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Squeezed below what it asks for, as a layout does in a narrow window.
    widget->setMinimumWidth(0);
    widget->setFixedWidth(width > 0 ? width : widget->sizeHint().width());
    QTRY_COMPARE(widget->width(), width > 0 ? width : widget->sizeHint().width());
    if (kind == QLatin1String("row"))
        at = static_cast<QTreeWidget *>(widget)->visualItemRect(static_cast<QTreeWidget *>(widget)->topLevelItem(0)).center();
    else
        at = target->rect().center();

    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    QString read;
    if (QToolTip::isVisible()) {
        QTextDocument document;
        document.setHtml(QToolTip::text());
        read = document.toPlainText();
    }
    QCOMPARE(read, shown);
    QToolTip::hideText();
    qApp->removeEventFilter(&tips);
}

QTEST_MAIN(TestWidgets)
#include "testwidgets.moc"
