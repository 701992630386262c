#include "app/betafeed.h"
#include "app/updatechecker.h"

#include "standinserver.h"

#include <QCoreApplication>
#include <QtTest>

namespace {

QByteArray appcast(const QByteArray &version)
{
    return "<?xml version=\"1.0\"?><rss><channel><item><enclosure url=\"x\" sparkle:version=\"" + version
           + "\" length=\"1\"/></item><item><enclosure sparkle:version=\"9.9.9\"/></item></channel></rss>";
}

QByteArray betaFeed(const QByteArray &beta)
{
    return "<feed><currentbeta>" + beta + "</currentbeta>"
           "<item><pubDateF>13.12.2026 10:15</pubDateF><title><![CDATA[Neu <b>fett</b>]]></title>"
           "<description><![CDATA[<ul><li>Fix</li></ul>]]></description></item>"
           "<item><pubDateF>12.12.2026 08:00</pubDateF><title><![CDATA[Gestern]]></title>"
           "<description><![CDATA[b]]></description></item>"
           "<item><pubDateF>11.12.2026 07:30</pubDateF><title><![CDATA[V]]></title></item>"
           "<item><pubDateF>06.12.2026 09:00</pubDateF><title><![CDATA[Alt]]></title>"
           "<description><![CDATA[c]]></description></item></feed>";
}

void resetProperties()
{
    for (const char *name : {"getmebeta", "betashown", "windowIsOpen"})
        QCoreApplication::instance()->setProperty(name, QVariant());
}

} // namespace

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void init() { resetProperties(); }
    void versionsCompareAsVersions_data();
    void versionsCompareAsVersions();
    void newerReleaseNoticeOnce();
    void noUpdateWhenFeedFailsOrIsOlder_data();
    void noUpdateWhenFeedFailsOrIsOlder();
    void betaChannel_data();
    void betaChannel();
    void betaFeedNotes();
};

void TestUpdateCheck::versionsCompareAsVersions_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("minor up") << "2.2.0" << "2.1.046" << true;
    QTest::newRow("patch up") << "2.1.047" << "2.1.046" << true;
    QTest::newRow("same") << "2.1.046" << "2.1.046" << false;
    QTest::newRow("older") << "2.1.045" << "2.1.046" << false;
    QTest::newRow("major up, fewer digits") << "3.0" << "2.1.046" << true;
    QTest::newRow("beta up") << "2.1.046.21" << "2.1.046.20" << true;
    QTest::newRow("beta of next patch") << "2.1.047.1" << "2.1.046.20" << true;
    QTest::newRow("release below beta") << "2.1.046" << "2.1.046.20" << false;
    QTest::newRow("empty") << "" << "2.1.046" << false;
    QTest::newRow("not a number") << "2.x.1" << "2.1.046" << false;
}

void TestUpdateCheck::versionsCompareAsVersions()
{
    QFETCH(QString, offered);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(UpdateChecker::isNewer(offered, current), newer);
}

void TestUpdateCheck::newerReleaseNoticeOnce()
{
    StandInServer server;
    server.on("GET", "/downloads/mac/appcast.xml", StandInReply::text(appcast("2.2.0")));
    QCoreApplication::instance()->setProperty("getmebeta", "1");
    UpdateChecker checker(server.url(""), "2.1.046", "2.1.046.20");
    QSignalSpy found(&checker, &UpdateChecker::updateFound);
    QSignalSpy beta(&checker, &UpdateChecker::betaFound);
    checker.check();
    checker.check();
    QCOMPARE(found.size(), 2);
    QCOMPARE(found.at(0), QVariantList({"2.2.0", "2.1.046", true}));
    QCOMPARE(found.at(1), QVariantList({"2.2.0", "2.1.046", false}));
    // A newer release puts the beta check of that run aside.
    QCOMPARE(beta.size(), 0);
    QCOMPARE(server.requestsTo("/downloads/linux/monday-feed.php").size(), 0);
    QCOMPARE(checker.nextCheckIn(), UpdateChecker::kRecheckMs);
    QCOMPARE(checker.downloadPageUrl(), server.url("/adverdo-fuer-linux"));
}

void TestUpdateCheck::noUpdateWhenFeedFailsOrIsOlder_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("same version") << 200 << appcast("2.1.046");
    QTest::newRow("server error") << 500 << QByteArray("oops");
    QTest::newRow("no version") << 200 << QByteArray("<rss/>");
}

void TestUpdateCheck::noUpdateWhenFeedFailsOrIsOlder()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    StandInServer server;
    server.on("GET", "/downloads/mac/appcast.xml", StandInReply::text(body, status));
    UpdateChecker checker(server.url(""), "2.1.046", "2.1.046.20");
    QSignalSpy found(&checker, &UpdateChecker::updateFound);
    checker.check();
    QCOMPARE(found.size(), 0);
    QCOMPARE(checker.nextCheckIn(), UpdateChecker::kRecheckMs);
}

void TestUpdateCheck::betaChannel_data()
{
    QTest::addColumn<QString>("getmebeta");
    QTest::addColumn<bool>("betaShown");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<int>("feedRequests");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("nextCheck");
    QTest::newRow("newer beta") << "1" << false << false << QByteArray("2.1.046.21") << 1 << true
                                << UpdateChecker::kRecheckMs;
    QTest::newRow("dialog open, retry soon") << "1" << false << true << QByteArray("2.1.046.21") << 1 << false
                                             << UpdateChecker::kDialogBusyRetryMs;
    QTest::newRow("same beta") << "1" << false << false << QByteArray("2.1.046.20") << 1 << false
                               << UpdateChecker::kRecheckMs;
    QTest::newRow("no beta wanted") << "0" << false << false << QByteArray("2.1.046.21") << 0 << false
                                    << UpdateChecker::kRecheckMs;
    QTest::newRow("beta dialog shown") << "1" << true << false << QByteArray("2.1.046.21") << 0 << false
                                       << UpdateChecker::kRecheckMs;
}

void TestUpdateCheck::betaChannel()
{
    QFETCH(QString, getmebeta);
    QFETCH(bool, betaShown);
    QFETCH(bool, windowOpen);
    QFETCH(QByteArray, offered);
    QFETCH(int, feedRequests);
    QFETCH(bool, opens);
    QFETCH(int, nextCheck);

    StandInServer server;
    server.on("GET", "/downloads/mac/appcast.xml", StandInReply::text(appcast("2.1.046")));
    server.on("GET", "/downloads/linux/monday-feed.php", StandInReply::text(betaFeed(offered)));
    QCoreApplication::instance()->setProperty("getmebeta", getmebeta);
    if (betaShown)
        QCoreApplication::instance()->setProperty("betashown", 1);
    if (windowOpen)
        QCoreApplication::instance()->setProperty("windowIsOpen", 1);
    UpdateChecker checker(server.url(""), "2.1.046", "2.1.046.20");
    QSignalSpy beta(&checker, &UpdateChecker::betaFound);
    checker.check();
    QCOMPARE(server.requestsTo("/downloads/linux/monday-feed.php").size(), feedRequests);
    QCOMPARE(beta.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(beta.first().first().toString(), QString::fromLatin1(offered));
    QCOMPARE(checker.nextCheckIn(), nextCheck);
}

void TestUpdateCheck::betaFeedNotes()
{
    const BetaFeed feed = BetaFeed::parse(QString::fromUtf8(betaFeed("2.1.046.21")));
    QCOMPARE(feed.currentBeta(), QString("2.1.046.21"));
    QCOMPARE(feed.notes().size(), 4);
    QCOMPARE(feed.notes().at(0).text, QString("<ul><li>Fix</li></ul>"));
    QCOMPARE(feed.notes().at(2).text, QString());
    QCOMPARE(feed.notesHtml(QDate(2026, 12, 13)),
             QString("<h3>Neu &lt;b&gt;fett&lt;/b&gt; - Heute, 10:15</h3><p><ul><li>Fix</li></ul></p>\r\n"
                     "<h3>Gestern - Gestern, 08:00</h3><p>b</p>\r\n"
                     "<h3>V - Vorgestern, 07:30</h3><p></p>\r\n"
                     "<h3>Alt - 06.12.2026 09:00</h3><p>c</p>"));
    QVERIFY(BetaFeed::parse(QString()).notes().isEmpty());
    QCOMPARE(BetaFeed::parse(QString()).notesHtml(QDate(2026, 12, 13)), QString());
}

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "testupdatecheck.moc"
