#pragma once

#include <QDialog>
#include <QNetworkCookie>
#include <QString>
#include <QUrl>

class QGridLayout;
class QNetworkCookieJar;
class QWebEngineView;

// Shared frame of the marketplace login dialogs: an embedded browser seeded
// with the caller's cookies, filling the login form by script and handing
// every cookie it receives back to the caller's jar (borrowed, never freed).
class BrowserLoginDialog : public QDialog
{
    Q_OBJECT
public:
    BrowserLoginDialog(QWidget *parent, QNetworkCookieJar *cookieJar, const QString &email, const QString &password);
    ~BrowserLoginDialog() override;

    // The value as a JavaScript string literal, quotes included; safe for any text.
    static QString scriptLiteral(const QString &value);
    // The script that sets the two fields through the native value setter, so the page's
    // own scripts take the values, and ticks the stay-logged-in box.
    static QString setterScript(const QString &emailId, const QString &passwordId, const QString &rememberId,
                                const QString &email, const QString &password);
    // False as root with the browser's sandbox on, where the browser would end the program.
    static bool browserCanRun();

public slots:
    void finishLoading(bool ok);
    void adjustTitle();
    void setProgress(int p);
    void handleHTML(const QString &sHTML);
    void cookieAdded(const QNetworkCookie &cookie);

signals:
    void getHTML(QString sHTML);

protected:
    // Called by the subclass once its form is built: puts the view into the
    // form's inner layout, seeds the cookies for `cookieUrl` and loads `startUrl`.
    void startBrowser(QWidget *inner, QGridLayout *layout, const QUrl &cookieUrl, const QUrl &startUrl);
    virtual void handlePage(const QString &html) = 0;
    void runScript(const QString &script);

    QString email;
    QString password;
    QString pageHtml;
    bool loginSent = false;
    int progress = 0;
    QWebEngineView *webView = nullptr;
    QNetworkCookieJar *cookieJar;
};
