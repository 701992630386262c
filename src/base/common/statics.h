#pragma once

#include "common/outsidefield.h"
#include "common/priceread.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QVariant>

class Dbfunc;
class QImage;
class QNetworkAccessManager;
class QNetworkReply;
class QWidget;

// The helper collection every subsystem uses: static operations only, never
// instantiated. Its families live in separate .cpp files (statics_<family>.cpp),
// so the widget-free families stay widget-free.
class Statics
{
public:
    Statics() = delete;

    // ---- HTTP requests (statics_http.cpp) ----
    // Blocking requests: each waits in a local event loop of the calling thread.
    // A time-out below 0 means none. Failure (when given) names the cause of a failed request
    // for the user, empty otherwise.
    static QString HttpGet(QString url, QUrlQuery *postData, int timeout, bool follow, QString *failure = nullptr);
    // A failed request returns the error answer, or nothing; failure (when given) then
    // holds the user's text for a transport failure, such as an answer past its limit.
    // A shop's JSON request: its headers, compressed answers allowed, the program's agent.
    static QNetworkRequest JsonRequest(const QString &url, const QMap<QString, QString> &headers);
    static QString HttpGetJson(QString url, QString body, QMap<QString, QString> headers, int timeout,
                               QMap<QString, QString> *replyHeaders, QString *failure = nullptr);
    // Downloads into a file; an answer larger than maxBytes (before or after inflating) fails.
    // Not for pictures: PictureStore::download() judges them before they are stored. Failure
    // (when given) names the cause of a false for the user.
    static bool DownloadURL(QString url, QString fileName, bool overwrite, QString referrer,
                            int timeout = 120, qint64 maxBytes = 20 * 1024 * 1024, QString *failure = nullptr);
    // The body of a successful answer (redirects followed, bounded as DownloadURL's); false and
    // empty on a failure, whose cause failure (when given) names as DownloadURL's does.
    static bool DownloadBytes(QString url, QByteArray *body, QString referrer, int timeout = 120,
                              qint64 maxBytes = 20 * 1024 * 1024, QString *failure = nullptr);
    // The form post of HttpGet sent without waiting: the reply finishes on the
    // manager's thread and goes with the manager; no redirect is followed.
    static QNetworkReply *PostForm(QNetworkAccessManager &manager, const QString &url, const QUrlQuery &postData,
                                   int timeout);
    // The body of a finished PostForm reply, empty on a failure, as HttpGet returns it.
    static QString FormReplyText(QNetworkReply *reply, QString *failure = nullptr);
    // Inflates a gzip or zlib body; empty when it is damaged, and when it would grow past
    // maxSize (then tooLarge, when given, is set).
    static QByteArray uncompressBa(const QByteArray &data, qint64 maxSize = 32 * 1024 * 1024,
                                   bool *tooLarge = nullptr);
    static int CheckShopwareThrotteling(QMap<QString, QString> *replyHeaders);
    static bool ValidateSslSupport();

    // ---- log (statics_log.cpp) ----
    static void InitLogger(QString fileName);
    // The day's log file in the given log folder ("Adverdo_yyyy_MM_dd.log").
    static QString LogFilePath(const QString &logFolder);
    static void WriteLogFile(QString fileName, QString text);

    // ---- text and HTML (statics_text.cpp) ----
    static QString getstr(const QString &text, const QString &start, const QString &end);
    static QString GetTokenFromString(const QString &reply);
    static QString GetUserIdFromString(const QString &reply);
    static QString FixHtml(const QString &text);
    static QString FixHtml2(const QString &text);
    // A notification for the main window: title, text and an optional sound file
    // joined by the separator, which outside texts cannot bring in themselves.
    static QString NotificationText(const QString &title, const QString &text, const QString &soundFile = QString());
    static QString StringToHtml(const QString &text);
    // A text for one list line: line breaks become blanks, double blanks single ones (one pass).
    static QString OneLine(QString text);
    static void RemoveLinks(QString &text, bool shortenUnderscores);
    static void SetSmilys(QString &text);
    // False when the shortcuts could not be read (`error` then holds the database's text): the
    // text still holds them unreplaced and must not be sent or stored.
    [[nodiscard]] static bool ReplaceShortCuts(const QMap<QString, QVariant> &row, QString &text, Dbfunc *db,
                                               QString *error = nullptr);
    // The reason a posting or message was not sent because the shortcuts could not be read.
    static QString ShortCutsUnreadText(const QString &error);
    static QJsonObject GetJsonObjectFromString(const QString &json, QString &error);
    static QString HashString(const QString &text);
    static QString GetUserLinkNameFromBuyer(QMap<QString, QVariant> &row);
    static QString GetUserLinkNameFromSeller(QMap<QString, QVariant> &row);

    // ---- rule language (statics_rules.cpp) ----
    static void FixIt(QString &text, const QString &sku, QString rules);
    static void FixItRep(QString &text, const QString &sku, QString rules);

    // ---- prices and dates (statics_price.cpp) ----
    static QString GetPriceText(QString priceType, QString price);
    static QString FixPrice(const QString &price, bool roundUp, bool roundHalf);
    // A price text a person wrote (a file's column): whole units as FixPrice rounds them, or why
    // the text says no price the price column can hold. FixPrice reads what it can of any text, so
    // "1e3" gave 13, "-5" gave 5 and "99999999999" gave 0; here such a text is refused. An empty
    // text and the words of the price types ("VB", "Zu verschenken") give what FixPrice gives.
    static PriceRead ReadPrice(const QString &price, bool roundUp, bool roundHalf);
    // Whole units of a price an outside party sent as a number, rounded as FixPrice rounds the
    // machine decimals of shop interfaces; a negative price, or one beyond the price column, is
    // OtherType, an unread one stays unread.
    static FieldRead<int> WholePrice(double price, bool roundUp, bool roundHalf);
    static FieldRead<int> WholePrice(const FieldRead<double> &price, bool roundUp, bool roundHalf);
    static QString FormatPriceToGerman(const QString &price);
    static double FixPriceToDouble(QString price);
    static QDateTime FixDateTimeOrDefault(const QString &text, QDateTime defaultValue);

    // ---- category presets of folders (statics_category.cpp) ----
    // Writes the preset category of the ad's folder (or of a shop category or an
    // ancestor folder) for the marketplace named by the column pair. False when a read or the
    // write did not go through: nothing was written then.
    [[nodiscard]] static bool getFixedCategory(const QString &categoryColumn, const QString &attributeColumn,
                                 const QString &folderId, Dbfunc *db, const QString &adId);

    // ---- re-filing of posted ads (statics_refile.cpp) ----
    // Files every posted ad into -9, -7 or -8 by its marketplace states; the switches
    // count down the "_n" suffix of the states of those marketplaces, `fixIpStates` those of the
    // platform rows of the platforms it names (ip_platformtype). Only rows still as they
    // were read are written: an ad moved or a state changed meanwhile is left as it is (and
    // not counted in `moved`). False when a read or a unit failed or the program's end cut it
    // short; what was committed before stands, and a later call takes the rest up again.
    static bool MoveAdsToCorrectFolders(Dbfunc *db, bool fixEbayState, bool fixMarktdeState,
                                        const QStringList &fixIpStates, bool fixQuokaState, int *moved = nullptr);

    // ---- export (statics_export.cpp) ----
    // Writes ads (or conversations) as CSV, text or JSON, or sends them as JSON to a
    // web address; resultText holds the sentence for the user.
    static bool exportData(Dbfunc *db, int type, const QString &target, const QList<int> &ids,
                           QString &resultText, bool conversations);

    // ---- message boxes (statics_dialogs.cpp) ----
    // kind 0 information, 1 warning, 2 error; returns when the box is closed.
    static void showMessage(QWidget *parent, QString text, int kind);
    // True exactly when the user answered Yes.
    static bool showQuestionDialog(QWidget *parent, QString title, QString text);
    // Shows the storage layer's notices in the message dialog from now on.
    static void installUserNotices();

    // ---- desktop helpers (statics_desktop.cpp) ----
    static bool IsDarkColorScheme();
    static void FixLineStyle(class QFrame *line);
    static void FixLineStyleHori(class QFrame *line);
    // The user's own browser command; empty means the desktop's default handler.
    static QString getBrowserPath(Dbfunc *db);
    // Opens http, https and mailto links only; the link is one argument of the browser.
    static void openUrl(const QString &url, QString browser);
    static void SelectNextAfterRemove(class QTreeWidget *tree, int row);
    static void SelectNextAfterRemoveListView(class QListWidget *list, int row);

    // ---- the machine (statics_system.cpp) ----
    static QString GetOSName();
    static QString GetComputerNameFromPC();
    static int randInt(int low, int high);
    static int GetRandomInt(int low, int high);

    // ---- pictures (statics_pictures.cpp) ----
    // Writes an upright preview fitting 160 x 100 into thumbDir; returns its file name,
    // or the picture path unchanged when no preview could be written.
    static QString CreateThumb(const QString &path, const QString &thumbDir);
    // Moves a stored picture path onto the current picture folder; empty when the file is not there.
    static void FixImagePath(QString &path, Dbfunc *db, bool conversation, bool agent);
    static void DeleteImagesFromAd(const QString &id, QMap<QString, QVariant> ad, Dbfunc *db);
    // The EXIF orientation of a picture file, 0 when it has none or it cannot be read.
    static int GetExifOrientation(const QString &path);
    // The picture turned upright for EXIF orientation 3, 6 or 8; others come back unchanged.
    static QImage TurnByExifOrientation(const QImage &image, int orientation);

    // ---- work log of an ad (statics_worklog.cpp) ----
    // True when the entry is stored.
    static bool addWorkEntry(Dbfunc *db, QString id, QString text);
};
