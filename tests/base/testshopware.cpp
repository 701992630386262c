// The Shopware REST client and shop check against the stand-in shop.
#include "shoptestkit.h"

#include <QtTest>

class TestShopware : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shopCheck_data();
    void shopCheck();
    void addressGetsItsInterfacePath_data();
    void addressGetsItsInterfacePath();
    void silentShopTimesOut();

private:
    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<ShopTestEnvironment> m_env;
    std::unique_ptr<Shopware> m_worker;
};

void TestShopware::initTestCase()
{
    qRegisterMetaType<NewsItem>();
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestShopware::init()
{
    m_env = std::make_unique<ShopTestEnvironment>(*m_template);
    QVERIFY(m_env->ok);
    m_worker = std::make_unique<Shopware>();
}

void TestShopware::cleanup()
{
    m_worker.reset();
    m_env.reset();
}

// ---- the client and the shop check ----

void TestShopware::shopCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("error"); // the start of lastError

    const QString noMark = QStringLiteral("Die Rückgabe konnte nicht gelesen werden, kein Erfolgselement vorhanden");
    QTest::newRow("entity") << 200 << QByteArray(R"({"entity":"category","success":false})") << true << "";
    QTest::newRow("success true") << 200 << QByteArray(R"({"success":true,"data":[]})") << true << "";
    QTest::newRow("success false") << 200 << QByteArray(R"({"success":false})") << false << noMark;
    QTest::newRow("success null") << 200 << QByteArray(R"({"success":null})") << false << noMark;
    QTest::newRow("no mark") << 200 << QByteArray(R"({"data":[]})") << false << noMark;
    QTest::newRow("not json") << 200 << QByteArray("<html>Wartung</html>") << false << noMark;
    QTest::newRow("empty") << 200 << QByteArray() << false << "";
    QTest::newRow("401") << 401 << QByteArray(R"({"message":"Invalid or missing auth"})") << false
                         << "Host requires authentication";
}

void TestShopware::shopCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, result);
    QFETCH(QString, error);
    m_env->server.on("GET", "/shop/api/categories", StandInReply::json(body, status));

    Shopware dialogWorker; // as the set-up dialog makes it: no network manager yet
    QCOMPARE(dialogWorker.doAuth(m_env->server.url("/shop/"), "nutzer", "k:ey", "5"), result);
    QVERIFY2(dialogWorker.lastError.startsWith(error), qPrintable(dialogWorker.lastError));
    if (status == 401)
        QVERIFY(dialogWorker.lastError.endsWith(QStringLiteral(" {\"message\":\"Invalid or missing auth\"}")));
    const RecordedRequest request = m_env->server.lastRequest();
    QCOMPARE(request.path, QStringLiteral("/shop/api/categories"));
    QCOMPARE(request.header("Authorization"), "Basic " + QByteArray("nutzer:k:ey").toBase64());
    QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(request.header("Accept"), QByteArray("*/*"));
}

void TestShopware::addressGetsItsInterfacePath_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("path");
    QTest::newRow("5 with slash") << "/shop/" << "5" << "/shop/api/categories";
    QTest::newRow("6") << "/shop" << "6" << "/shop/store-api/categories";
    QTest::newRow("ends in api") << "/shop/api" << "5" << "/shop/api/categories";
    QTest::newRow("ends in API") << "/shop/API/" << "5" << "/shop/API/categories";
    QTest::newRow("ends in store-api") << "/shop/store-api" << "6" << "/shop/store-api/categories";
    QTest::newRow("stored version") << "/shop" << "" << "/shop/store-api/categories";
}

void TestShopware::addressGetsItsInterfacePath()
{
    QFETCH(QString, address);
    QFETCH(QString, version);
    QFETCH(QString, path);
    m_env->server.setFallback([](const RecordedRequest &) { return StandInReply::json(R"({"success":true})"); });
    m_worker->shopwareVersion = QStringLiteral("6");
    QVERIFY(m_worker->doAuth(m_env->server.url(address), "u", "k", version));
    QCOMPARE(m_env->server.lastRequest().path, path);
    // Empty arguments check the stored interface again.
    QVERIFY(m_worker->doAuth(QString(), QString(), QString(), QString()));
    QCOMPARE(m_env->server.lastRequest().path, path);
    QCOMPARE(m_env->server.lastRequest().header("Authorization"), "Basic " + QByteArray("u:k").toBase64());
}

void TestShopware::silentShopTimesOut()
{
    m_env->server.on("GET", "/shop/api/categories", StandInReply::stalled());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_worker->doAuth(m_env->server.url("/shop"), "u", "k", "5"));
    QVERIFY(timer.elapsed() < 10000);
    QVERIFY(!m_worker->lastError.isEmpty());
    // A later success leaves the earlier error in place.
    m_env->server.on("GET", "/shop/api/articles", StandInReply::json(R"({"success":true})"));
    QCOMPARE(m_worker->createRequest("articles"), QStringLiteral(R"({"success":true})"));
    QVERIFY(!m_worker->lastError.isEmpty());
}

QTEST_GUILESS_MAIN(TestShopware)
#include "testshopware.moc"
