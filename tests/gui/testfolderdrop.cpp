#include "unreadabletable.h"
#include "adlist/adlistitem.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/foldertreebuilder.h"
#include "adlist/itemlistwidget.h"
#include "adlistfixture.h"
#include "conversations/conversationlistwidget.h"
#include "storagetesthelpers.h"
#include "support/mysqltestenv.h"
#include "storage/backgroundunit.h"
#include "support/testdatadir.h"

#include <QDataStream>
#include <QMimeData>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

QMimeData *payload(const QString &format, const QByteArray &data)
{
    auto *mime = new QMimeData;
    mime->setData(format, data);
    return mime;
}

QMimeData *ads(const QByteArray &data)
{
    return payload(QStringLiteral("application/x-itemlist"), data);
}

QMimeData *folders(const QList<int> &ids, bool messages = false)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    for (int id : ids)
        stream << qint32(id);
    return payload(messages ? QStringLiteral("FolderModel/DataMessages") : QStringLiteral("FolderModel/Data"), data);
}

QString rowIds(const ItemListWidget &list, int role)
{
    QStringList ids;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        ids << list.topLevelItem(row)->data(0, role).toString();
    return ids.join(QLatin1Char(','));
}

QString rowIds(const QListWidget &list, int role)
{
    QStringList ids;
    for (int row = 0; row < list.count(); ++row)
        ids << list.item(row)->data(role).toString();
    return ids.join(QLatin1Char(','));
}

} // namespace

class TestFolderDrop : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void payloadParsing_data();
    void payloadParsing();
    void formatsAndDragData();
    void adsIntoActiveFolders_data();
    void adsIntoActiveFolders();
    void countersChangeOnlyAfterCommit();
    void dropRunsInTheBackground();
    void failingDropChangesNothing();
    void unreadPresetFailsTheDrop();
    void adsIntoTemplatesAndSoldStages();
    void conversations();
    void foldersAndAgents();
    void copiesRollBackTogetherOnMysql();

private:
    int count(int folder) const { return m_model->findFolderWithId(folder)->count; }
    QString value(const QString &sql) { return m_db->selectOne(sql).value(); }
    bool drop(QMimeData *mime, int folder);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_db;
    std::unique_ptr<ItemListWidget> m_adList;
    std::unique_ptr<ConversationListWidget> m_conversationList;
    std::unique_ptr<QTreeView> m_view;
    std::unique_ptr<FolderModel> m_model;
};

void TestFolderDrop::init()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    AdListFixture::fill(*m_db);
    m_adList.reset(new ItemListWidget);
    for (int id : {1, 3, 4, 5, 6, 17}) {
        auto *item = new AdListItem;
        item->setData(0, Qt::UserRole + 13, QString::number(id));
        m_adList->addTopLevelItem(item);
    }
    m_conversationList.reset(new ConversationListWidget);
    m_conversationList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (int id = 1; id <= 4; ++id) {
        auto *item = new QListWidgetItem(m_conversationList.get());
        item->setData(Qt::UserRole + 6, QString::number(id));
    }
    FolderTreeBuilder builder(m_db.get());
    m_view.reset(new QTreeView);
    m_model.reset(new FolderModel(builder.folderText(), m_db.get(), m_adList.get(), nullptr, m_view.get()));
    m_view->setModel(m_model.get());
    m_model->setConversationList(m_conversationList.get());
}

void TestFolderDrop::cleanup()
{
    m_model.reset();
    m_view.reset();
    m_adList.reset();
    m_conversationList.reset();
    m_db.reset();
    resetStorageState();
    m_dir.reset();
}

// A drop of ads runs its database part in the background: this waits for it and tells whether it stood.
bool TestFolderDrop::drop(QMimeData *mime, int folder)
{
    std::unique_ptr<QMimeData> owned(mime);
    const QModelIndex target = m_model->indexOfNode(m_model->findFolderWithId(folder));
    QSignalSpy dropped(m_model.get(), &FolderModel::adsDropped);
    if (!m_model->dropMimeData(owned.get(), Qt::MoveAction, -1, -1, target))
        return false;
    if (!m_model->backgroundWork()->isRunning())
        return dropped.isEmpty() || dropped.first().first().toBool();
    return dropped.wait(20000) && dropped.first().first().toBool();
}

void TestFolderDrop::payloadParsing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("needValue");
    QTest::addColumn<QString>("expected");
    QTest::newRow("well formed") << QByteArray("12|-9,40|-9") << true << "12:-9 40:-9";
    QTest::newRow("malformed entries are skipped") << QByteArray("12|x,abc|3,,7|-8") << true << "7:-8";
    QTest::newRow("blanks, extra fields, repeats") << QByteArray(" 5 | -9 ,5|-9,6|-7|z") << true << "5:-9 6:-7";
    QTest::newRow("ids are positive") << QByteArray("0|-9,-3|-9,1e3|-9") << true << "";
    QTest::newRow("too large for an id") << QByteArray("99999999999|-9") << true << "";
    QTest::newRow("conversation ids need no value") << QByteArray("8|x,9,abc|1") << false << "8:0 9:0";
    QTest::newRow("signs and blanks beyond ASCII") << QByteArray("\xc2\xa0" "8\xc2\xa0|+4,+9|-9,10|\xe2\x80\x83") << true
                                                   << "8:4 9:-9";
    QTest::newRow("empty") << QByteArray() << true << "";
}

void TestFolderDrop::payloadParsing()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, needValue);
    QFETCH(QString, expected);
    QStringList got;
    for (const FolderModel::DragEntry &entry : FolderModel::parseDragList(payload, needValue))
        got << QStringLiteral("%1:%2").arg(entry.id).arg(entry.value);
    QCOMPARE(got.join(QLatin1Char(' ')), expected);
}

void TestFolderDrop::formatsAndDragData()
{
    QCOMPARE(m_model->mimeTypes(),
             (QStringList{QStringLiteral("FolderModel/Data"), QStringLiteral("FolderModel/DataMessages"),
                          QStringLiteral("application/x-qabstractitemmodeldatalist"),
                          QStringLiteral("application/x-itemlist"), QStringLiteral("application/x-conversationlist")}));
    const auto indexOf = [this](int id) { return m_model->indexOfNode(m_model->findFolderWithId(id)); };
    std::unique_ptr<QMimeData> messages(m_model->mimeData({indexOf(3)}));
    QVERIFY(messages->hasFormat(QStringLiteral("FolderModel/DataMessages")));
    std::unique_ptr<QMimeData> templates(m_model->mimeData({indexOf(9), indexOf(4)}));
    QDataStream stream(templates->data(QStringLiteral("FolderModel/Data")));
    qint32 first = 0;
    qint32 second = 0;
    stream >> first >> second;
    QCOMPARE(QList<int>({first, second}), QList<int>({9, 4}));

    // The view asks before it shows a drop as possible.
    std::unique_ptr<QMimeData> adDrag(ads("1|-9"));
    QVERIFY(m_model->canDropMimeData(adDrag.get(), Qt::MoveAction, -1, -1, indexOf(1)));
    QVERIFY(m_model->canDropMimeData(adDrag.get(), Qt::MoveAction, -1, -1, indexOf(-21)));
    QVERIFY(!m_model->canDropMimeData(adDrag.get(), Qt::MoveAction, -1, -1, indexOf(-8)));
    QVERIFY(!m_model->canDropMimeData(adDrag.get(), Qt::IgnoreAction, -1, -1, indexOf(1)));
    QVERIFY(!m_model->canDropMimeData(adDrag.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    QVERIFY(!drop(ads("1|-9"), -8));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=1")), QStringLiteral("-9"));
}

void TestFolderDrop::adsIntoActiveFolders_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("folderActive"); // of ads 1, 2, 3, 4, 17
    QTest::addColumn<QString>("counters");     // Aktiv, Kunden, Alt
    QTest::addColumn<QString>("rows");
    // Fixture: ads 1 and 17 directly in Aktiv, 2 in Kunden (1), 3 in Alt (2), 4 reserved.
    QTest::newRow("two active ads into a user folder, others left alone")
        << QByteArray("1|-9,17|-9,4|-7") << 1 << "1,1,2,0,1" << "0,3,1" << "3,4,5,6";
    QTest::newRow("from one user folder into another") << QByteArray("3|-9") << 1 << "0,1,1,0,0" << "2,2,0"
                                                       << "1,4,5,6,17";
    QTest::newRow("back into Aktiv") << QByteArray("3|-9,1|-9") << -9 << "0,1,0,0,0" << "3,1,0" << "1,4,5,6,17";
    QTest::newRow("malformed payload moves only the valid entries")
        << QByteArray("1|x,abc|-9,17|-9,,99|-9,3|-9|junk") << 1 << "0,1,1,0,1" << "1,3,0" << "1,4,5,6";
}

void TestFolderDrop::adsIntoActiveFolders()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, target);
    QFETCH(QString, folderActive);
    QFETCH(QString, counters);
    QFETCH(QString, rows);
    m_model->ChangeFolderCount(-9, 2, true, true);
    m_model->ChangeFolderCount(1, 1, true, true);
    m_model->ChangeFolderCount(2, 1, true, true);
    QSignalSpy status(m_model.get(), &FolderModel::getStatus);
    QVERIFY(drop(ads(payload), target));
    QStringList stored;
    for (int id : {1, 2, 3, 4, 17})
        stored << value(QStringLiteral("SELECT folderactive FROM items WHERE id=%1").arg(id));
    QCOMPARE(stored.join(QLatin1Char(',')), folderActive);
    QCOMPARE(QStringLiteral("%1,%2,%3").arg(count(-9)).arg(count(1)).arg(count(2)), counters);
    QCOMPARE(rowIds(*m_adList, Qt::UserRole + 13), rows);
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Erledigt"));
}

void TestFolderDrop::countersChangeOnlyAfterCommit()
{
    // A second connection sees only committed rows: when the counter changes, the moves must be there.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("observer"));
    other.setDatabaseName(m_db->database().databaseName());
    QVERIFY(other.open());
    QStringList seen;
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &at) {
        QSqlQuery query(other);
        QVERIFY(query.exec(QStringLiteral("SELECT count(*) FROM items WHERE folderactive=2")));
        QVERIFY(query.next());
        seen << at.data(Qt::UserRole).toString() + QLatin1Char('=') + query.value(0).toString();
    });
    QVERIFY(drop(ads("1|-9,17|-9"), 2));
    QCOMPARE(seen, (QStringList{QStringLiteral("-9=3"), QStringLiteral("2=3")}));
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("observer"));
}

void TestFolderDrop::dropRunsInTheBackground()
{
    // Another connection holds the write lock: the drop waits for it off this thread.
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    other.setDatabaseName(m_db->database().databaseName());
    QVERIFY(other.open());
    QSqlQuery lock(other);
    QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    m_model->ChangeFolderCount(-9, 2, true, true);
    QSignalSpy dropped(m_model.get(), &FolderModel::adsDropped);
    QSignalSpy locked(m_model->backgroundWork(), &BackgroundUnit::runningChanged);
    std::unique_ptr<QMimeData> mime(ads("1|-9,17|-9"));
    const QModelIndex target = m_model->indexOfNode(m_model->findFolderWithId(1));
    // Returns while the lock is still held by this thread: the work waits elsewhere.
    QVERIFY(m_model->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, target));
    QCOMPARE(locked.count(), 1);
    QVERIFY(m_model->backgroundWork()->isRunning());
    // Meanwhile no second drop of ads is taken, and counters and rows stay.
    QVERIFY(!m_model->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, target));
    QVERIFY(!m_model->dropMimeData(mime.get(), Qt::MoveAction, -1, -1, target));
    QVERIFY(!dropped.wait(300));
    QCOMPARE(count(-9), 2);
    QCOMPARE(rowIds(*m_adList, Qt::UserRole + 13), QStringLiteral("1,3,4,5,6,17"));
    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    QVERIFY(dropped.wait(20000));
    QVERIFY(dropped.first().first().toBool());
    QCOMPARE(locked.count(), 2);
    QCOMPARE(count(-9), 0);
    QCOMPARE(rowIds(*m_adList, Qt::UserRole + 13), QStringLiteral("3,4,5,6"));
    QVERIFY(m_model->canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, target));
    lock.finish();
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

void TestFolderDrop::failingDropChangesNothing()
{
    // The second ad's update fails: the first one must be rolled back with it.
    QVERIFY(m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON items WHEN NEW.id=17 "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    m_model->ChangeFolderCount(-9, 2, true, true);
    QSignalSpy counters(m_model.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(!drop(ads("1|-9,17|-9"), 1));
    QCOMPARE(value(QStringLiteral("SELECT folderactive FROM items WHERE id=1")), QStringLiteral("0"));
    QCOMPARE(counters.count(), 0);
    QCOMPARE(count(-9), 2);
    QCOMPARE(rowIds(*m_adList, Qt::UserRole + 13), QStringLiteral("1,3,4,5,6,17"));

    // The same for a move into the templates: nothing half-done.
    QVERIFY(!drop(ads("5|-8,17|-8"), 4));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=5")), QStringLiteral("-8"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 17);
}

// The new template's category preset can't be read: the copy is not kept without it, the drop
// fails as a whole and says so, as for a refused write.
void TestFolderDrop::unreadPresetFailsTheDrop()
{
    QSignalSpy dropped(m_model.get(), &FolderModel::adsDropped);
    {
        UnreadableTable unreadable(m_db->database(), QStringLiteral("folders"));
        QVERIFY(!drop(ads("1|-9"), 4));
    }
    QCOMPARE(dropped.count(), 1);
    QVERIFY(!dropped.first().at(1).toString().isEmpty());
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT id FROM items")).value(), 17);
    QCOMPARE(rowIds(*m_adList, Qt::UserRole + 13), QStringLiteral("1,3,4,5,6,17"));
}

void TestFolderDrop::adsIntoTemplatesAndSoldStages()
{
    QSignalSpy sell(m_model.get(), &FolderModel::showEndWindowForDeleted);
    QVERIFY(m_db->executeSQL(QStringLiteral("UPDATE items SET itemid='S_77', state='ACTIVE', viewcount=9, "
                                            "sale_pay_datetime='2021-01-01 00:00:00' WHERE id IN (1,5,6)")));

    // An active ad becomes a new template with the folder's preset category; the ad stays.
    QVERIFY(drop(ads("1|-9"), 4));
    const QString copy = value(QStringLiteral("SELECT max(id) FROM items"));
    QVERIFY(copy.toInt() > 17);
    const DbRows rows = m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {copy.toInt()}).value();
    QCOMPARE(rows.first().value(QStringLiteral("folder")).toString(), QStringLiteral("4"));
    QCOMPARE(rows.first().value(QStringLiteral("itemid")).toString(), QString());
    QCOMPARE(rows.first().value(QStringLiteral("viewcount")).toInt(), 0);
    QCOMPARE(rows.first().value(QStringLiteral("categoryid")).toString(), QStringLiteral("161"));
    QCOMPARE(m_db->selectCount(QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_parentid=? AND "
                                              "ip_itemid=''"),
                               {copy.toInt()}).value(),
             2);
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=1")), QStringLiteral("-9"));
    QCOMPARE(count(4), 3);
    QVERIFY(rowIds(*m_adList, Qt::UserRole + 13).startsWith(QLatin1String("1,")));

    // An ended ad dropped on a sold stage asks for the sale; an active one does nothing there.
    QVERIFY(drop(ads("5|-8,1|-9"), -21));
    QCOMPARE(sell.count(), 1);
    QCOMPARE(sell.first(), (QVariantList{QStringLiteral("5"), -21}));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=5")), QStringLiteral("-8"));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=1")), QStringLiteral("-9"));

    // An ended ad moved onto a template folder is reset but keeps its id.
    QVERIFY(drop(ads("5|-8"), 4));
    QCOMPARE(value(QStringLiteral("SELECT folder||'/'||itemid||'/'||viewcount FROM items WHERE id=5")),
             QStringLiteral("4//0"));
    QVERIFY(!rowIds(*m_adList, Qt::UserRole + 13).contains(QLatin1String("5")));

    // Sold ads walk through the stages with their payment and shipping dates.
    QVERIFY(drop(ads("6|-21"), -22));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM items WHERE id=6")), QStringLiteral("-22"));
    QVERIFY(!value(QStringLiteral("SELECT sale_ship_datetime FROM items WHERE id=6")).isEmpty());
    QCOMPARE(value(QStringLiteral("SELECT sale_pay_datetime FROM items WHERE id=6")),
             QStringLiteral("2021-01-01 00:00:00"));
    QVERIFY(drop(ads("6|-22"), -23));
    QCOMPARE(value(QStringLiteral("SELECT sale_pay_datetime||sale_ship_datetime FROM items WHERE id=6")), QString());
    QCOMPARE(count(-23), 1);
}

void TestFolderDrop::conversations()
{
    // Fixture conversations: 1 and 2 in no folder ("Nachrichten"), 3 in Spam, 4 in "Wichtig" (3).
    const auto conversationFolders = [this] {
        QStringList folders;
        for (int id = 1; id <= 4; ++id)
            folders << value(QStringLiteral("SELECT folder FROM conversationsx WHERE id=%1").arg(id));
        return folders.join(QLatin1Char(','));
    };
    const QString format = QStringLiteral("application/x-conversationlist");
    QVERIFY(!drop(payload(format, "1|0"), 4));
    // The conversation list's drag carries the selected rows, numeric ids only.
    QVERIFY(!m_conversationList->dragPayload());
    auto *odd = new QListWidgetItem(m_conversationList.get());
    odd->setData(Qt::UserRole + 6, QStringLiteral("1) OR (1=1"));
    odd->setSelected(true);
    QVERIFY(!m_conversationList->dragPayload());
    m_conversationList->item(0)->setSelected(true);
    m_conversationList->item(2)->setSelected(true);
    m_conversationList->item(2)->setData(Qt::UserRole + 15, -50);
    std::unique_ptr<QMimeData> dragged(m_conversationList->dragPayload());
    QCOMPARE(dragged->data(format), QByteArray("1|0,3|-50"));
    delete odd;
    QVERIFY(drop(payload(format, dragged->data(format) + ",x|1"), 3));
    QCOMPARE(conversationFolders(), QStringLiteral("3,0,3,3"));
    QCOMPARE(rowIds(*m_conversationList, Qt::UserRole + 6), QStringLiteral("2,4"));
    // "Nachrichten" shows the conversations of no folder: a drop there files them as folder 0,
    // and one that already was there stays in the list.
    QVERIFY(drop(payload(format, "2|0,4|0"), -4));
    QCOMPARE(conversationFolders(), QStringLiteral("3,0,3,0"));
    QCOMPARE(rowIds(*m_conversationList, Qt::UserRole + 6), QStringLiteral("2"));
}

void TestFolderDrop::foldersAndAgents()
{
    const auto parentOf = [this](int id) { return m_model->findFolderWithId(id)->parentItem()->id; };
    // A template folder into another one.
    QVERIFY(drop(folders({9}), 4));
    QCOMPARE(parentOf(9), 4);
    QCOMPARE(value(QStringLiteral("SELECT folderparentid FROM folders WHERE id=9")), QStringLiteral("4"));
    QCOMPARE(m_view->currentIndex().data(Qt::UserRole).toString(), QStringLiteral("9"));
    // Never into its own subtree, nor again into its own parent.
    QVERIFY(!drop(folders({4}), 9));
    QVERIFY(!drop(folders({9}), 4));
    QVERIFY(!drop(folders({4}), 4));
    QCOMPARE(parentOf(4), -10);
    QCOMPARE(value(QStringLiteral("SELECT folderparentid FROM folders WHERE id=4")), QStringLiteral("-10"));
    // System folders have no row to move; agents go only into agent folders.
    QVERIFY(!drop(folders({-21}), 4));
    QCOMPARE(parentOf(-21), -20);
    QVERIFY(!drop(folders({-998}), 4));
    QVERIFY(drop(folders({}), 4));

    QVERIFY(drop(folders({-998}), -5));
    QCOMPARE(parentOf(-998), -5);
    QCOMPARE(value(QStringLiteral("SELECT folder FROM searchquery WHERE id=1")), QStringLiteral("-5"));
    QVERIFY(drop(folders({-1950}), 5));
    QCOMPARE(value(QStringLiteral("SELECT folder FROM searchquery WHERE id=950")), QStringLiteral("5"));
    QVERIFY(!drop(folders({4}), -5));
    QVERIFY(!drop(folders({}), -5));

    // Message folders.
    QVERIFY(!drop(folders({3}, true), -4)); // already there
    QVERIFY(drop(folders({3}, true), -50));
    QCOMPARE(parentOf(3), -50);
    QCOMPARE(value(QStringLiteral("SELECT folderparentid FROM folders WHERE id=3")), QStringLiteral("-50"));
    QVERIFY(!drop(folders({3}, true), 4));
}

void TestFolderDrop::copiesRollBackTogetherOnMysql()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    m_model.reset();
    m_db.reset();
    resetStorageState();
    const QString name = env.createScratchDatabase(QStringLiteral("adv_folder_drop"));
    AdListFixture::writeMysqlSetup(m_dir->dataPath(), env, name, true);
    m_db.reset(new Dbfunc(m_dir->dataPath()));
    QVERIFY(m_db->isMysql);
    AdListFixture::fill(*m_db);
    FolderTreeBuilder builder(m_db.get());
    m_model.reset(new FolderModel(builder.folderText(), m_db.get(), m_adList.get(), nullptr, m_view.get()));
    m_view->setModel(m_model.get());
    // The copy of the second ad fails. The copy helper opens no transaction of its own inside
    // the drop's (MySQL would commit the first copy on a second START TRANSACTION).
    if (!m_db->executeSQL(QStringLiteral("CREATE TRIGGER refuse_copy BEFORE INSERT ON items FOR EACH ROW BEGIN "
                                         "IF NEW.title = 'Sofa ''Luxus''' THEN SIGNAL SQLSTATE '45000' SET "
                                         "MESSAGE_TEXT = 'refused'; END IF; END")))
        QSKIP("the test server refuses triggers");
    const QString items = QStringLiteral("SELECT count(*) FROM items");
    const QString platforms = QStringLiteral("SELECT count(*) FROM ip_items_platforms");
    const QString itemsBefore = value(items);
    const QString platformsBefore = value(platforms);
    QVERIFY(!drop(ads("1|-9,17|-9"), 4));
    QCOMPARE(value(items), itemsBefore);
    QCOMPARE(value(platforms), platformsBefore);
    QCOMPARE(count(4), 2);
    QVERIFY(drop(ads("1|-9"), 4));
    QCOMPARE(value(items).toInt(), itemsBefore.toInt() + 1);
    QCOMPARE(count(4), 3);
}

QTEST_MAIN(TestFolderDrop)
#include "testfolderdrop.moc"
