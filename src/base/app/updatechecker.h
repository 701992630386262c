#pragma once

#include <QObject>
#include <QString>

class QTimer;

// The periodic look at the update feed and, for users who asked for betas,
// at the beta feed. Runs on the GUI thread; the fetches block for at most
// 30 and 10 seconds. The main window shows what the signals report.
class UpdateChecker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRecheckMs = 10800000;     // three hours
    static constexpr int kDialogBusyRetryMs = 300000;
    // Fetch time-outs in seconds.
    static constexpr int kUpdateFeedTimeout = 30;
    static constexpr int kBetaFeedTimeout = 10;
    static constexpr char kBetaFeedPath[] = "/downloads/linux/monday-feed.php";

    // The installed build's full identifier, beta counter included.
    static QString betaBuild() { return QStringLiteral("2.1.046.20"); }

    UpdateChecker(const QString &baseUrl, const QString &currentVersion, const QString &currentBeta,
                  QObject *parent = nullptr);

    void setBaseUrl(const QString &baseUrl) { m_baseUrl = baseUrl; }
    QString baseUrl() const { return m_baseUrl; }
    QString appcastUrl() const;
    QString betaFeedUrl() const;
    QString downloadPageUrl() const;
    QString currentVersionPageUrl() const;

    // Interval of the next armed check in ms, or -1 when none is armed.
    int nextCheckIn() const;

    // Compares dotted versions part by part as numbers ("2.2.0" > "2.1.046");
    // a missing part counts as 0. Returns <0, 0 or >0.
    static int compareVersions(const QString &a, const QString &b);
    // True when `offered` is a well-formed version newer than `current`.
    static bool isNewer(const QString &offered, const QString &current);
    // The version the appcast offers, the text of its first sparkle:version="...".
    static QString offeredVersion(const QString &appcast);

    // Fetches the beta feed (10 s time-out); empty on failure.
    QString fetchBetaFeed() const;

public slots:
    // One check; arms the next one.
    void check();

signals:
    // A newer release; `firstInRun` is true only the first time in this run,
    // when the message box and the download page are due.
    void updateFound(const QString &offered, const QString &current, bool firstInRun);
    // A newer beta while no modal dialog is open: open the beta dialog.
    void betaFound(const QString &offeredBeta);

private:
    QString m_baseUrl;
    QString m_currentVersion;
    QString m_currentBeta;
    bool m_noticeAllowed = true;
    QTimer *m_timer;
};
