#include "marketplaces/shpocklogindialog.h"
#include "marketplaces/willhabenlogindialog.h"

#include "messagerecorder.h"
#include "standinserver.h"
#include "testdatadir.h"

#include <QApplication>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("pa'ss\"wö\\rd</script>");

QByteArray loginPage(const QByteArray &emailId, const QByteArray &passwordId, const QByteArray &rememberId,
                     const QByteArray &action)
{
    return "<html><head><title>Login</title></head><body><form method=\"post\" action=\"" + action + "\">"
           "<input id=\"" + emailId + "\" name=\"email\"><input id=\"" + passwordId
           + "\" name=\"password\" type=\"password\"><input type=\"checkbox\" id=\"" + rememberId + "\" name=\""
           + rememberId + "\"></form></body></html>";
}

StandInReply html(const QByteArray &body)
{
    StandInReply reply = StandInReply::text(body);
    reply.headers.clear();
    return reply.withHeader("Content-Type", "text/html; charset=utf-8");
}

const QByteArray kLoggedIn = "<html><head><title>Konto</title></head><body><a href=\"/logout?x=1\">Abmelden</a>"
                             "</body></html>";

// Runs a script in the dialog's page and waits for its value.
QVariant evaluate(QDialog *dialog, const QString &script)
{
    auto *view = dialog->findChild<QWebEngineView *>();
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    QDeadlineTimer deadline(10000);
    while (!done && !deadline.hasExpired())
        QTest::qWait(20);
    if (!done)
        qWarning("script gave no answer in time: %s", qPrintable(script));
    return result;
}

bool jarHas(QNetworkCookieJar &jar, const QUrl &url, const QByteArray &name)
{
    for (const QNetworkCookie &cookie : jar.cookiesForUrl(url)) {
        if (cookie.name() == name)
            return true;
    }
    return false;
}

} // namespace

class TestLoginDialogs : public QObject
{
    Q_OBJECT

private slots:
    // First: it must run before the browser was ever started in this process.
    void asRootTheLoginSaysWhyAndTheProgramCarriesOn();
    void scriptLiteralKeepsEveryCharacter();
    void willhabenFillsOnceAndHandsCookies();
    void shpockClosesOnLoggedInPage();
    void shpockFillsAgainOnHelp();
};

// As root with the browser's sandbox on, Chromium would end the whole process; the login
// says in German why it can't open and closes as a cancelled login instead.
void TestLoginDialogs::asRootTheLoginSaysWhyAndTheProgramCarriesOn()
{
    if (geteuid() != 0)
        QSKIP("the browser refuses root only");
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    const auto restore = qScopeGuard([&] {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", disabled);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    });
    QVERIFY(!BrowserLoginDialog::browserCanRun());
    MessageRecorder messages;
    QNetworkCookieJar jar;
    WillhabenLoginDialog dialog(nullptr, &jar, "me@example.at", kPassword, "http://127.0.0.1:9/");
    QCOMPARE(messages.messages, QStringList({"Die Anmeldung im eingebauten Browser ist nicht möglich, solange "
                                             "Adverdo als Administrator (root) läuft. Starte Adverdo als normaler "
                                             "Benutzer, unter sudo etwa mit scripts/run.sh, das Adverdo als Deinen "
                                             "Benutzer startet."}));
    QVERIFY(!dialog.findChild<QWebEngineView *>());
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
}

void TestLoginDialogs::scriptLiteralKeepsEveryCharacter()
{
    QCOMPARE(BrowserLoginDialog::scriptLiteral("a'b"), QString("\"a'b\""));
    QCOMPARE(BrowserLoginDialog::scriptLiteral("a\"b\\c\n"), QString("\"a\\\"b\\\\c\\n\""));
    QCOMPARE(BrowserLoginDialog::scriptLiteral(QString(QChar(0x2028))), QString("\"\\u2028\""));
}

void TestLoginDialogs::willhabenFillsOnceAndHandsCookies()
{
    TestDataDir dir;
    StandInServer server;
    server.on("GET", "/iad/myprofile/login", html(loginPage("email", "password", "rememberMe",
                                                                          "/iad/myprofile/login")));
    // The first try is refused (the login page again), the second logs in and sets the session cookie.
    server.enqueue("POST", "/iad/myprofile/login",
                   html(loginPage("email", "password", "rememberMe", "/iad/myprofile/login")));
    server.on("POST", "/iad/myprofile/login",
              html(kLoggedIn).withHeader("Set-Cookie", "session=abc123; Path=/; HttpOnly"));

    const QUrl site(server.url("/"));
    QNetworkCookieJar jar;
    QNetworkCookie seed("seed", "1");
    seed.setDomain(site.host());
    seed.setPath("/");
    jar.insertCookie(seed);

    QScopedPointer<WillhabenLoginDialog> holder(new WillhabenLoginDialog(nullptr, &jar, "me@example.at", kPassword, server.url("")));
    auto *dialog = holder.data();
    QCOMPARE(dialog->windowTitle(), QString("Bei willhaben einloggen"));
    QSignalSpy pages(dialog, &BrowserLoginDialog::getHTML);
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 1, 20000);
    QCOMPARE(evaluate(dialog, "document.getElementById('password').value").toString(), kPassword);
    QCOMPARE(evaluate(dialog, "document.getElementById('email').value").toString(), QString("me@example.at"));
    QCOMPARE(evaluate(dialog, "document.getElementById('rememberMe').checked").toBool(), true);
    const RecordedRequest first = server.requestsTo("/iad/myprofile/login").first();
    QVERIFY2(first.header("cookie").contains("seed=1"), first.header("cookie").constData());
    QCOMPARE(first.header("accept-language"), QByteArray("de-de"));
    QVERIFY(first.header("user-agent").contains("Version/14.0.1 Safari/605.1.15"));

    evaluate(dialog, "document.forms[0].submit(); true");
    QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 2, 20000);
    QCOMPARE(dialog->result(), 0);
    // A refused login brings the page back; it is not filled a second time.
    QCOMPARE(evaluate(dialog, "document.getElementById('password').value").toString(), QString());

    evaluate(dialog, "document.getElementById('password').value = 'x'; document.forms[0].submit(); true");
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(jarHas(jar, site, "session"), 10000);
    QVERIFY(jarHas(jar, site, "seed"));
}

void TestLoginDialogs::shpockClosesOnLoggedInPage()
{
    TestDataDir dir;
    StandInServer server;
    server.on("GET", "/profile/selling", html(kLoggedIn).withHeader("Set-Cookie", "sp=9; Path=/"));
    QNetworkCookieJar jar;
    QScopedPointer<ShpockLoginDialog> holder(new ShpockLoginDialog(nullptr, &jar, "me@example.com", kPassword, server.url("")));
    auto *dialog = holder.data();
    QCOMPARE(dialog->windowTitle(), QString("Bei shpock einloggen"));
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(jarHas(jar, QUrl(server.url("/")), "sp"), 10000);
    // The browser started with an empty store: no cookie went out with the first page.
    QVERIFY(server.requestsTo("/profile/selling").first().header("cookie").isEmpty());
}

void TestLoginDialogs::shpockFillsAgainOnHelp()
{
    TestDataDir dir;
    StandInServer server;
    server.on("GET", "/profile/selling",
              html(loginPage("loginEmail", "loginPassword", "loginPersistent", "/login")));
    QNetworkCookieJar jar;
    QScopedPointer<ShpockLoginDialog> holder(new ShpockLoginDialog(nullptr, &jar, "me@example.com", kPassword, server.url("")));
    auto *dialog = holder.data();
    QSignalSpy pages(dialog, &BrowserLoginDialog::getHTML);
    dialog->show();
    QTRY_COMPARE_WITH_TIMEOUT(pages.size(), 1, 20000);
    QCOMPARE(evaluate(dialog, "document.getElementById('loginPassword').value").toString(), kPassword);
    QCOMPARE(evaluate(dialog, "document.getElementById('loginPersistent').checked").toBool(), true);
    dialog->setProgress(50);
    dialog->adjustTitle();
    QCOMPARE(dialog->windowTitle(), QString("Login (50%)"));
    dialog->setProgress(100);
    dialog->adjustTitle();
    QCOMPARE(dialog->windowTitle(), QString("Login"));
    evaluate(dialog, "document.getElementById('loginPassword').value = ''; true");
    dialog->on_buttonBox_helpRequested();
    QCOMPARE(evaluate(dialog, "document.getElementById('loginPassword').value").toString(), kPassword);
    QCOMPARE(dialog->result(), 0);
    dialog->reject();
}

int main(int argc, char **argv)
{
    // The browser needs a real X server: under the offscreen platform of the
    // test run, start a private Xvfb for this process and talk to it.
    QProcess xvfb;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" || qEnvironmentVariableIsEmpty("DISPLAY")) {
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(15000)) {
            fprintf(stderr, "Xvfb could not be started; the browser login tests need it\n");
            return 1;
        }
        qputenv("DISPLAY", ":" + xvfb.readLine().trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    // WebEngine as root needs its sandbox off; this is for the test run only.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int result = 0;
    {
        QApplication app(argc, argv);
        TestLoginDialogs test;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&test, argc, argv);
    }
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }
    return result;
}

#include "testlogindialogs.moc"
