// Search agents: the worker's due rule and round with a fake hit source, the read mark,
// and the agent and global settings dialogs.
#include "adlist/agentfolder.h"
#include "searchagent/ebaysearchagent.h"
#include "searchagent/newsearch.h"
#include "searchagent/searchagentsetup.h"
#include "searchagent/searchhitsource.h"
#include "storage/dbfunc.h"
#include "heldfile.h"
#include "messagerecorder.h"
#include "storagetesthelpers.h"
#include "templatedatabase.h"
#include "testdatadir.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <memory>

namespace {
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0));

QString stamp(int minutesAgo)
{
    return kNow.addSecs(-60 * minutesAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

SearchResult hit(const QString &itemId, const QString &title = QStringLiteral("Rad"))
{
    SearchResult result;
    result.itemid = itemId;
    result.title = title;
    result.url = QStringLiteral("https://kleinanzeigen.example/s-anzeige/") + itemId;
    result.price = 40;
    result.pricetype = 1;
    result.postalcode = QStringLiteral("10115");
    return result;
}

// Serves fixed hits per address and records the addresses asked.
class FakeHitSource : public SearchHitSource
{
public:
    QList<SearchResult> search(const QString &address) override
    {
        asked << address;
        return hits.value(address);
    }
    QMap<QString, QList<SearchResult>> hits;
    QStringList asked;
};
} // namespace

class TestSearchAgent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // worker
    void dueRule_data();
    void dueRule();
    void onlyDueActiveAgentsRun();
    void hitsLandInTheAgentFolder_data();
    void hitsLandInTheAgentFolder();
    void knownTrashedAndIgnoredHitsAreSkipped();
    void lastAddressBeforeTheNotice_data();
    void lastAddressBeforeTheNotice();
    void readMark();

    // dialogs
    void newSearchRoundTrip();
    void setupRoundTrip();
    void setupUnreadOrRefusedWhileHeld();

private:
    int addAgent(int id, const QString &addresses, int active, const QString &lastExecute, int steps = 5,
                 const QString &ignore = QString());
    DbRows hitsIn(int folder) const;

    std::unique_ptr<TemplateDatabase> m_template;
    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::shared_ptr<FakeHitSource> m_source;
    std::unique_ptr<EbaySearchAgent> m_agent;
};

void TestSearchAgent::initTestCase()
{
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qRegisterMetaType<NewsItem>("NewsItem");
    m_template = std::make_unique<TemplateDatabase>();
    QVERIFY(m_template->isValid());
}

void TestSearchAgent::init()
{
    m_dir.reset(new TestDataDir);
    QVERIFY(m_template->copyIntoDataFolder());
    m_db.reset(new Dbfunc(QString()));
    m_source = std::make_shared<FakeHitSource>();
    m_agent = std::make_unique<EbaySearchAgent>();
    m_agent->setHitSource(m_source);
    m_agent->setClock([] { return kNow; });
}

void TestSearchAgent::cleanup()
{
    m_agent.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

int TestSearchAgent::addAgent(int id, const QString &addresses, int active, const QString &lastExecute, int steps,
                              const QString &ignore)
{
    return m_db->insertSqlClean({{QStringLiteral("id"), id},
                                 {QStringLiteral("title"), QStringLiteral("Agent %1").arg(id)},
                                 {QStringLiteral("active"), active},
                                 {QStringLiteral("lastexecute"), lastExecute},
                                 {QStringLiteral("syncsteps"), steps},
                                 {QStringLiteral("hasread"), 1},
                                 {QStringLiteral("ownurl"), addresses},
                                 {QStringLiteral("ignorekeywords"), ignore}},
                                QStringLiteral("searchquery"));
}

DbRows TestSearchAgent::hitsIn(int folder) const
{
    return m_db->select(QStringLiteral("SELECT * FROM items WHERE folder = ? ORDER BY id"), {folder}).value();
}

void TestSearchAgent::dueRule_data()
{
    QTest::addColumn<QString>("lastExecute");
    QTest::addColumn<int>("steps");
    QTest::addColumn<bool>("due");
    QTest::newRow("interval reached") << stamp(5) << 5 << true;
    QTest::newRow("one second short") << kNow.addSecs(-299).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << 5
                                      << false;
    QTest::newRow("long overdue") << stamp(600) << 60 << true;
    QTest::newRow("just ran") << stamp(0) << 1 << false;
    QTest::newRow("never ran") << QString() << 30 << true;
    QTest::newRow("unreadable stamp") << QStringLiteral("gestern") << 30 << true;
}

void TestSearchAgent::dueRule()
{
    QFETCH(QString, lastExecute);
    QFETCH(int, steps);
    QFETCH(bool, due);
    QCOMPARE(EbaySearchAgent::isDue(lastExecute, steps, kNow), due);
}

void TestSearchAgent::onlyDueActiveAgentsRun()
{
    addAgent(1, QStringLiteral("https://a.example/1\r\nhttps://a.example/2"), 1, stamp(10));
    addAgent(2, QStringLiteral("https://b.example"), 1, stamp(2));
    addAgent(3, QStringLiteral("https://c.example"), 0, stamp(100));

    m_agent->runRound(m_db.get());

    QCOMPARE(m_source->asked, (QStringList{QStringLiteral("https://a.example/1"), QStringLiteral("https://a.example/2")}));
    const auto lastExecute = [this](int id) {
        return m_db->selectOne(QStringLiteral("SELECT lastexecute FROM searchquery WHERE id = ?"), {id}).value();
    };
    QCOMPARE(lastExecute(1), stamp(0));
    QCOMPARE(lastExecute(2), stamp(2));
    QCOMPARE(lastExecute(3), stamp(100));

    // Stamped, so the next round leaves it alone.
    m_source->asked.clear();
    m_agent->runRound(m_db.get());
    QVERIFY(m_source->asked.isEmpty());
}

void TestSearchAgent::hitsLandInTheAgentFolder_data()
{
    QTest::addColumn<int>("agentId");
    QTest::addColumn<int>("folder");
    QTest::newRow("early agent") << 5 << -994;
    QTest::newRow("agent from row 949 on") << 1200 << AgentFolder::folderIdOf(1200);
}

void TestSearchAgent::hitsLandInTheAgentFolder()
{
    QFETCH(int, agentId);
    QFETCH(int, folder);
    QVERIFY(folder < -1000 || folder == agentId - 999);
    addAgent(agentId, QStringLiteral("https://a.example"), 1, QString());
    m_source->hits.insert(QStringLiteral("https://a.example"), {hit(QStringLiteral("111"), QStringLiteral("Rad")),
                                                               hit(QStringLiteral("222"), QStringLiteral("Helm"))});
    QSignalSpy news(m_agent.get(), &EbaySearchAgent::sendaddNewsItem);
    QSignalSpy counts(m_agent.get(), &EbaySearchAgent::ChangeFolderCount);

    QCOMPARE(m_agent->runRound(m_db.get()), 2);

    const DbRows rows = hitsIn(folder);
    QCOMPARE(rows.size(), 2);
    for (const DbRow &row : rows) {
        QCOMPARE(row.value(QStringLiteral("folderold")).toInt(), -5);
        QCOMPARE(row.value(QStringLiteral("messageunread")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("price")).toInt(), 40);
        QCOMPARE(row.value(QStringLiteral("readin")).toString(), stamp(0));
    }
    QCOMPARE(rows.at(0).value(QStringLiteral("itemid")).toString(), QStringLiteral("111"));
    QCOMPARE(rows.at(1).value(QStringLiteral("title")).toString(), QStringLiteral("Helm"));
    QCOMPARE(rows.at(1).value(QStringLiteral("seourl")).toString(), QStringLiteral("https://kleinanzeigen.example/s-anzeige/222"));

    // One entry per new hit, with the hit's row and the folder as text.
    QCOMPARE(news.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const NewsItem item = news.at(i).at(0).value<NewsItem>();
        QCOMPARE(item.infotype, QStringLiteral("newsearch"));
        QCOMPARE(item.itemid, rows.at(i).value(QStringLiteral("id")).toString());
        QCOMPARE(item.row.value(QStringLiteral("id")), rows.at(i).value(QStringLiteral("id")));
        QVERIFY(item.id > 0);
        QCOMPARE(news.at(i).at(1).toString(), QString::number(folder));
    }
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM itemshistory WHERE infotype = 'newsearch'")).value(), 2);
    QCOMPARE(counts.size(), 2);
    QCOMPARE(counts.first(), (QVariantList{folder, 1, false}));
}

void TestSearchAgent::knownTrashedAndIgnoredHitsAreSkipped()
{
    const int folder = AgentFolder::folderIdOf(7);
    addAgent(7, QStringLiteral("https://a.example"), 1, QString(), 5, QStringLiteral("defekt"));
    QVERIFY(m_db->setOption(QStringLiteral("globalignore"), QStringLiteral("Tausch, Suche")));
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO items_trash (itemid, folder) VALUES ('300', ?)"), {folder}));
    // Trashed from another agent's folder only: new here.
    QVERIFY(m_db->executeSQL(QStringLiteral("INSERT INTO items_trash (itemid, folder) VALUES ('301', -1)")));
    m_source->hits.insert(QStringLiteral("https://a.example"),
                          {hit(QStringLiteral("300")), hit(QStringLiteral("301")),
                           hit(QStringLiteral("302"), QStringLiteral("Rad DEFEKT")),
                           hit(QStringLiteral("303"), QStringLiteral("Suche Rad")), hit(QStringLiteral("304"))});

    QCOMPARE(m_agent->runRound(m_db.get()), 2);
    QStringList stored;
    for (const DbRow &row : hitsIn(folder))
        stored << row.value(QStringLiteral("itemid")).toString();
    QCOMPARE(stored, (QStringList{QStringLiteral("301"), QStringLiteral("304")}));

    // Hits already stored are not new in the next round.
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE searchquery SET lastexecute = ''")));
    QSignalSpy news(m_agent.get(), &EbaySearchAgent::sendaddNewsItem);
    QCOMPARE(m_agent->runRound(m_db.get()), 0);
    QCOMPARE(hitsIn(folder).size(), 2);
    QVERIFY(news.isEmpty());
}

void TestSearchAgent::lastAddressBeforeTheNotice_data()
{
    QTest::addColumn<QStringList>("itemIds");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("notice");
    QTest::newRow("one hit") << QStringList{QStringLiteral("9")}
                             << QStringLiteral("https://kleinanzeigen.example/s-anzeige/9")
                             << QStringLiteral("Suchagent Agent 4§§§Rad");
    QTest::newRow("several hits") << QStringList{QStringLiteral("9"), QStringLiteral("10")} << QString()
                                  << QStringLiteral("Suchagent Agent 4§§§2 neue Treffer");
}

void TestSearchAgent::lastAddressBeforeTheNotice()
{
    QFETCH(QStringList, itemIds);
    QFETCH(QString, address);
    QFETCH(QString, notice);
    QVERIFY(m_db->setOption(QStringLiteral("lastsearchagenturl"), QStringLiteral("https://old.example")));
    addAgent(4, QStringLiteral("https://a.example"), 1, QString());
    for (const QString &id : itemIds)
        m_source->hits[QStringLiteral("https://a.example")] << hit(id);
    QStringList notices;
    QStringList storedAtNotice;
    connect(m_agent.get(), &EbaySearchAgent::sendNotification, this, [&](const QString &text) {
        notices << text;
        storedAtNotice << m_db->getOption(QStringLiteral("lastsearchagenturl")).valueOr(QString());
    });

    m_agent->runRound(m_db.get());
    QCOMPARE(notices, QStringList{notice});
    QCOMPARE(storedAtNotice, QStringList{address});

    // A round without new hits leaves the address alone and sends nothing.
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE searchquery SET lastexecute = ''")));
    m_agent->runRound(m_db.get());
    QCOMPARE(notices.size(), 1);
    QCOMPARE(m_db->getOption(QStringLiteral("lastsearchagenturl")).valueOr(QString()), address);
}

void TestSearchAgent::readMark()
{
    addAgent(5, QStringLiteral("https://a.example"), 1, QString());
    m_source->hits.insert(QStringLiteral("https://a.example"), {hit(QStringLiteral("1")), hit(QStringLiteral("2"))});
    m_agent->runRound(m_db.get());
    const DbRows rows = hitsIn(-994);
    QCOMPARE(rows.size(), 2);
    const QString first = rows.at(0).value(QStringLiteral("id")).toString();
    QSignalSpy counts(m_agent.get(), &EbaySearchAgent::ChangeFolderCount);

    m_agent->markRead(m_db.get(), first, -994);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(counts.first(), (QVariantList{-994, -1, false}));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE messageunread = 1")).value(), 1);

    // Read already: the counter stays; an id that is no number touches nothing.
    m_agent->markRead(m_db.get(), first, -994);
    m_agent->markRead(m_db.get(), first + QStringLiteral(" OR 1=1"), -994);
    QCOMPARE(counts.size(), 1);
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE messageunread = 1")).value(), 1);
}

void TestSearchAgent::newSearchRoundTrip()
{
    NewSearch dialog(QStringLiteral("Räder"), QStringLiteral("https://a.example\nhttps://b.example"), 15, 1, 0,
                     QStringLiteral("hash"), nullptr, true, QStringLiteral("ping.wav"), QStringLiteral("defekt,Tausch"));
    QCOMPARE(dialog.GetSearchName(), QStringLiteral("Räder"));
    QCOMPARE(dialog.GetSearchUrl(), QStringLiteral("https://a.example\nhttps://b.example"));
    QCOMPARE(dialog.GetSteps(), 15);
    QCOMPARE(dialog.GetHasRead(), 1);
    QCOMPARE(dialog.GetActive(), 0);
    QCOMPARE(dialog.GetEmailNotify(), true);
    QCOMPARE(dialog.GetSoundFile(), QStringLiteral("ping.wav"));
    QCOMPARE(dialog.GetIgnoreKeywords(), QStringLiteral("defekt,Tausch"));

    // Ignore words typed one per line come back joined by ",", blank lines dropped.
    auto *ignore = dialog.findChild<QPlainTextEdit *>(QStringLiteral("IgnoreKeywords"));
    ignore->setPlainText(QStringLiteral("kaputt\nBastler\n\nTeile"));
    QCOMPARE(dialog.GetIgnoreKeywords(), QStringLiteral("kaputt,Bastler,Teile"));
    dialog.findChild<QCheckBox *>(QStringLiteral("Active"))->setChecked(true);
    QCOMPARE(dialog.GetActive(), 1);
}

void TestSearchAgent::setupRoundTrip()
{
    QVERIFY(m_db->setOption(QStringLiteral("globalignore"), QStringLiteral("Tausch,Suche")));
    QVERIFY(m_db->setOption(QStringLiteral("a_noduplicate"), QStringLiteral("1")));
    SearchAgentSetup dialog(nullptr, m_db.get());
    auto *ignore = dialog.findChild<QPlainTextEdit *>();
    auto *noDuplicates = dialog.findChild<QCheckBox *>();
    QCOMPARE(ignore->toPlainText(), QStringLiteral("Tausch\nSuche"));
    QVERIFY(noDuplicates->isChecked());

    ignore->setPlainText(QStringLiteral("defekt\n\nBastler"));
    noDuplicates->setChecked(false);
    dialog.accept();
    QCOMPARE(m_db->getOption(QStringLiteral("globalignore")).valueOr(QString()), QStringLiteral("defekt,Bastler"));
    QCOMPARE(m_db->getOption(QStringLiteral("a_noduplicate")).valueOr(QString()), QStringLiteral("0"));
}

// Another program holds the file while the dialog opens: it shows no empty words as the stored
// ones and stores nothing; once free, "Erneut versuchen" shows them. Held again at OK, the
// dialog stays open with the edit and says why.
void TestSearchAgent::setupUnreadOrRefusedWhileHeld()
{
    QVERIFY(m_db->setOption(QStringLiteral("globalignore"), QStringLiteral("defekt,bastler")));
    QVERIFY(m_db->setOption(QStringLiteral("a_noduplicate"), QStringLiteral("1")));
    const QString file = m_db->getCurrentDataDir() + Dbfunc::getDatabaseName();
    MessageRecorder recorder;
    auto hold = std::make_unique<HeldFile>(file);
    SearchAgentSetup dialog(nullptr, m_db.get());
    auto *ignore = dialog.findChild<QPlainTextEdit *>();
    auto *noDuplicates = dialog.findChild<QCheckBox *>();
    QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(!ignore->isEnabled());
    QVERIFY(!noDuplicates->isEnabled());
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("ReadLockReason"))->text(),
             QStringLiteral("Die Einstellungen können gerade nicht gelesen werden: Datenbank belegt"));
    dialog.accept();
    dialog.reject();
    hold.reset();
    QCOMPARE(m_db->getOption(QStringLiteral("globalignore")).valueOr(QString()), QStringLiteral("defekt,bastler"));
    QCOMPARE(m_db->getOption(QStringLiteral("a_noduplicate")).valueOr(QString()), QStringLiteral("1"));

    dialog.findChild<QPushButton *>(QStringLiteral("ReadLockRetry"))->click();
    QVERIFY(ignore->isEnabled());
    QVERIFY(ok->isEnabled());
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("ReadLock"))->isHidden());
    QCOMPARE(ignore->toPlainText(), QStringLiteral("defekt\nbastler"));
    QVERIFY(noDuplicates->isChecked());

    ignore->setPlainText(QStringLiteral("defekt\nbastler\ntausch"));
    hold = std::make_unique<HeldFile>(file);
    dialog.accept();
    QVERIFY(dialog.result() != QDialog::Accepted);
    QCOMPARE(recorder.messages,
             QStringList{"Die Einstellungen konnten nicht gespeichert werden: Datenbank belegt"});
    QCOMPARE(ignore->toPlainText(), QStringLiteral("defekt\nbastler\ntausch"));
    hold.reset();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(m_db->getOption(QStringLiteral("globalignore")).valueOr(QString()), QStringLiteral("defekt,bastler,tausch"));
}

QTEST_MAIN(TestSearchAgent)
#include "testsearchagent.moc"
