#include "marketplaces/browserlogindialog.h"

#include "common/statics.h"

#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QWebEngineCookieStore>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <unistd.h>

BrowserLoginDialog::BrowserLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email,
                                       const QString &password)
    : QDialog(parent)
    , email(email)
    , password(password)
    , cookieJar(cookieJar)
{
    connect(this, &BrowserLoginDialog::getHTML, this, &BrowserLoginDialog::handleHTML);
}

BrowserLoginDialog::~BrowserLoginDialog()
{
    // The page answers pending HTML requests when it goes; by then nothing may reach this dialog.
    disconnect(this, &BrowserLoginDialog::getHTML, this, &BrowserLoginDialog::handleHTML);
    if (webView)
        disconnect(webView->page()->profile()->cookieStore(), nullptr, this, nullptr);
    delete webView;
}

QString BrowserLoginDialog::scriptLiteral(const QString &value)
{
    // A JSON string is a valid JavaScript string literal once the two line separators are escaped.
    QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
    literal = literal.mid(1, literal.size() - 2);
    literal.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    literal.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return literal;
}

QString BrowserLoginDialog::setterScript(const QString &emailId, const QString &passwordId, const QString &rememberId,
                                         const QString &email, const QString &password)
{
    QString script;
    const QList<QPair<QString, QString>> fields{{emailId, email}, {passwordId, password}};
    for (const auto &field : fields) {
        script += QStringLiteral("var i = document.getElementById(") + scriptLiteral(field.first) + QStringLiteral(");")
                  + QStringLiteral("var nativeInputValueSetter = Object.getOwnPropertyDescriptor("
                                   "window.HTMLInputElement.prototype, \"value\").set;")
                  + QStringLiteral("nativeInputValueSetter.call(i, ") + scriptLiteral(field.second) + QStringLiteral(");")
                  + QStringLiteral("var ev2 = new Event('input', { bubbles: true});")
                  + QStringLiteral("i.dispatchEvent(ev2);");
    }
    script += QStringLiteral("document.getElementById(") + scriptLiteral(rememberId)
              + QStringLiteral(").checked = true; ");
    return script;
}

// Chromium ends the whole process when it is started as root with its sandbox on; the
// login is refused instead, and the program carries on.
bool BrowserLoginDialog::browserCanRun()
{
    return geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")
           || qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

void BrowserLoginDialog::startBrowser(QWidget *inner, QGridLayout *layout, const QUrl &cookieUrl, const QUrl &startUrl)
{
    if (!browserCanRun()) {
        Statics::showMessage(this,
                             tr("Die Anmeldung im eingebauten Browser ist nicht möglich, solange Adverdo als "
                                "Administrator (root) läuft. Starte Adverdo als normaler Benutzer, unter sudo etwa "
                                "mit scripts/run.sh, das Adverdo als Deinen Benutzer startet."),
                             1);
        // The caller runs the dialog next: it closes at once, as a cancelled login.
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    QPalette palette = inner->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(255, 255, 255));
    inner->setPalette(palette);
    inner->setAutoFillBackground(true);

    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->setHttpAcceptLanguage(QStringLiteral("de"));
    profile->setHttpUserAgent(QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_14_6) AppleWebKit/605.1.15 "
                                             "(KHTML, like Gecko) Version/14.0.1 Safari/605.1.15"));

    webView = new QWebEngineView(this);
    connect(webView, &QWebEngineView::loadFinished, this, &BrowserLoginDialog::finishLoading);
    connect(webView, &QWebEngineView::titleChanged, this, &BrowserLoginDialog::adjustTitle);
    connect(webView, &QWebEngineView::loadProgress, this, &BrowserLoginDialog::setProgress);

    QWebEngineCookieStore *store = webView->page()->profile()->cookieStore();
    store->deleteSessionCookies();
    store->deleteAllCookies();
    if (cookieJar) {
        const QList<QNetworkCookie> cookies = cookieJar->cookiesForUrl(cookieUrl);
        for (const QNetworkCookie &cookie : cookies)
            store->setCookie(cookie, cookieUrl);
    }
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &BrowserLoginDialog::cookieAdded);

    layout->addWidget(webView, 0, 0);

    QWebEngineHttpRequest request(startUrl);
    request.setHeader("Accept-Language", "de-de");
    webView->load(request);
}

void BrowserLoginDialog::finishLoading(bool ok)
{
    Q_UNUSED(ok) // a failed page is looked at all the same
    webView->page()->toHtml([this](const QString &html) { emit getHTML(html); });
}

void BrowserLoginDialog::adjustTitle()
{
    if (progress > 0 && progress < 100)
        setWindowTitle(QStringLiteral("%1 (%2%)").arg(webView->title()).arg(progress));
    else
        setWindowTitle(webView->title());
}

void BrowserLoginDialog::setProgress(int p)
{
    progress = p;
}

void BrowserLoginDialog::handleHTML(const QString &sHTML)
{
    if (sHTML.isNull())
        return;
    pageHtml = sHTML;
    handlePage(sHTML);
}

void BrowserLoginDialog::cookieAdded(const QNetworkCookie &cookie)
{
    if (cookieJar)
        cookieJar->insertCookie(cookie);
}

void BrowserLoginDialog::runScript(const QString &script)
{
    webView->page()->runJavaScript(script);
}
