#include "app/updatechecker.h"

#include "app/betafeed.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <algorithm>

UpdateChecker::UpdateChecker(const QString &baseUrl, const QString &currentVersion, const QString &currentBeta,
                             QObject *parent)
    : QObject(parent)
    , m_baseUrl(baseUrl)
    , m_currentVersion(currentVersion)
    , m_currentBeta(currentBeta)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &UpdateChecker::check);
}

QString UpdateChecker::appcastUrl() const
{
    return m_baseUrl + QStringLiteral("/downloads/mac/appcast.xml");
}

QString UpdateChecker::betaFeedUrl() const
{
    return m_baseUrl + QLatin1String(kBetaFeedPath);
}

QString UpdateChecker::downloadPageUrl() const
{
    return m_baseUrl + QStringLiteral("/adverdo-fuer-linux");
}

QString UpdateChecker::currentVersionPageUrl() const
{
    return m_baseUrl + QStringLiteral("/was-passiert-im-adverdo-aktuell");
}

int UpdateChecker::nextCheckIn() const
{
    return m_timer->isActive() ? m_timer->interval() : -1;
}

int UpdateChecker::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const int parts = std::max(left.size(), right.size());
    for (int i = 0; i < parts; ++i) {
        const qlonglong l = left.value(i).toLongLong();
        const qlonglong r = right.value(i).toLongLong();
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool UpdateChecker::isNewer(const QString &offered, const QString &current)
{
    const QStringList parts = offered.trimmed().split(QLatin1Char('.'));
    for (const QString &part : parts) {
        bool ok = false;
        part.toLongLong(&ok);
        if (!ok || part.startsWith(QLatin1Char('-')) || part.startsWith(QLatin1Char('+')))
            return false;
    }
    return compareVersions(offered, current) > 0;
}

QString UpdateChecker::offeredVersion(const QString &appcast)
{
    return Statics::getstr(appcast, QStringLiteral("sparkle:version=\""), QStringLiteral("\""));
}

QString UpdateChecker::fetchBetaFeed() const
{
    return Statics::HttpGet(betaFeedUrl(), nullptr, kBetaFeedTimeout, false);
}

void UpdateChecker::check()
{
    m_timer->stop();
    const QString offered = offeredVersion(Statics::HttpGet(appcastUrl(), nullptr, kUpdateFeedTimeout, false));
    if (isNewer(offered, m_currentVersion)) {
        const bool first = m_noticeAllowed;
        m_noticeAllowed = false;
        emit updateFound(offered, m_currentVersion, first);
    } else {
        const QVariant wantsBeta = QCoreApplication::instance()->property("getmebeta");
        if (wantsBeta.isValid() && wantsBeta.toString() == QLatin1String("1") && !QCoreApplication::instance()->property("betashown").isValid()) {
            qInfo() << "check beta...";
            const QString beta = BetaFeed::parse(fetchBetaFeed()).currentBeta();
            qInfo().noquote() << "installed beta" << m_currentBeta << "offered beta" << beta;
            if (isNewer(beta, m_currentBeta)) {
                const QVariant open = QCoreApplication::instance()->property("windowIsOpen");
                if (open.isValid() && open.toInt() == 1) {
                    // Another dialog is open: ask again a little later instead of in three hours.
                    m_timer->start(kDialogBusyRetryMs);
                    return;
                }
                emit betaFound(beta);
            }
        }
    }
    m_timer->start(kRecheckMs);
}
