#include "adlist/agentfolder.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/foldertreebuilder.h"
#include "adlistfixture.h"
#include "storagetesthelpers.h"
#include "support/mysqltestenv.h"
#include "support/testdatadir.h"

#include <QFile>
#include <QSqlDatabase>
#include <QFont>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// One line per folder: indentation, shown text, id/group, icon, state and external id.
void dumpNode(const FolderModel &model, const QModelIndex &parent, int depth, QStringList &out)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex at = model.index(row, 0, parent);
        const auto *node = static_cast<FolderNode *>(at.internalPointer());
        out << QString(depth * 2, QLatin1Char(' ')) + at.data().toString() + QStringLiteral(" [")
                   + QString::number(node->id) + QLatin1Char('/') + QString::number(node->modul) + QStringLiteral("] ")
                   + FolderModel::iconPath(node) + (node->active ? QString() : QStringLiteral(" inactive"))
                   + (node->externalId.isEmpty() ? QString() : QStringLiteral(" ext=") + node->externalId)
                   + (node->expanded ? QStringLiteral(" expand") : QString());
        dumpNode(model, at, depth + 1, out);
    }
}

QString dump(const FolderModel &model)
{
    QStringList out;
    dumpNode(model, QModelIndex(), 0, out);
    return out.join(QLatin1Char('\n'));
}

QString golden(const QString &name)
{
    QFile file(qEnvironmentVariable("ADVERDO_TESTS_DATA") + QStringLiteral("/adlist/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("missing golden file ") + file.fileName();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Every field of every node, with its depth, the expand list and the search-agent root.
QString fullDump(const FolderModel &model)
{
    QStringList out;
    const std::function<void(const FolderNode *, int)> walk = [&](const FolderNode *node, int depth) {
        for (const FolderNode *child : node->children()) {
            out << QStringList{QString::number(depth), child->name, QString::number(child->id),
                               QString::number(child->modul), QString::number(child->count), child->icon,
                               child->externalId, QString::number(child->expanded), QString::number(child->active),
                               child->catEbay, child->catMarkt, child->catQuoka, child->catKalaydo,
                               child->catGebraucht, child->catShpock, child->catWillhaben}
                       .join(QLatin1Char('|'));
            walk(child, depth + 1);
        }
    };
    walk(model.rootNode(), 0);
    for (const FolderNode *node : model.expandList())
        out << QStringLiteral("expand ") + QString::number(node->id);
    out << QStringLiteral("agents ") + QString::number(model.searchAgentRoot() ? model.searchAgentRoot()->id : 0);
    return out.join(QLatin1Char('\n'));
}

QString line(const QString &depth, const QStringList &columns)
{
    return depth + columns.join(QLatin1Char('\t'));
}

} // namespace

class TestFolderModel : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parser_data();
    void parser();
    void displayFontsAndFlags();
    void searchesFollowTheirTieRule();
    void nodeOrderAndCopies();
    void treeFromFixtureMatchesGolden();
    void treeFromRecordsMatchesTreeFromText();
    void agentFoldersStayApartFromSystemFolders();
    void counters_data();
    void counters();
    void countersWriteOneSyncRowOnMysql();
    void interfaceFolders();
    void userFoldersAndAgents();

private:
    std::unique_ptr<TestDataDir> m_dir;
};

void TestFolderModel::init()
{
    m_dir.reset(new TestDataDir);
    resetStorageState();
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
}

void TestFolderModel::cleanup()
{
    resetStorageState();
    m_dir.reset();
}

void TestFolderModel::parser_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("warnings");

    QTest::newRow("indented first line, sibling becomes child")
        << QStringList{line(QStringLiteral("  "), {QStringLiteral("Continue"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("0")}),
                       line(QStringLiteral("  "), {QStringLiteral("§"), QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("0")})}
        << QStringLiteral("A [1/0] :/smallimages/images/Continue.png\n  B [2/0] ")
        << 0;
    QTest::newRow("deep jump nests once, middle depth is a sibling")
        << QStringList{line(QString(), {QStringLiteral("x"), QStringLiteral("R"), QStringLiteral("0"), QStringLiteral("0")}),
                       line(QStringLiteral(" "), {QStringLiteral("x"), QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("0")}),
                       line(QStringLiteral("     "), {QStringLiteral("x"), QStringLiteral("C"), QStringLiteral("2"), QStringLiteral("0")}),
                       line(QStringLiteral("   "), {QStringLiteral("x"), QStringLiteral("D"), QStringLiteral("3"), QStringLiteral("0")})}
        << QStringLiteral("R [0/0] :/smallimages/images/x.png\n  P [1/0] :/smallimages/images/x.png\n"
                          "    C [2/0] :/smallimages/images/x.png\n  D [3/0] :/smallimages/images/x.png")
        << 0;
    QTest::newRow("leading tab is trimmed away and the line rejected")
        << QStringList{QStringLiteral("\tName\t5\t0"), QString(),
                       line(QString(), {QStringLiteral("§"), QStringLiteral("Ok"), QStringLiteral("x"), QStringLiteral("y")})}
        << QStringLiteral("Ok [0/0] ")
        << 1;
    QTest::newRow("all fourteen columns, extras ignored, inactive marker")
        << QStringList{line(QString(), {QStringLiteral("Analysis"), QStringLiteral("Golf (Inaktiv)"), QStringLiteral("-998"), QStringLiteral("-5"),
                                        QStringLiteral("3"), QStringLiteral("ext"), QStringLiteral("1"), QString(), QString(), QString(),
                                        QString(), QString(), QString(), QStringLiteral("w"), QStringLiteral("extra")})}
        << QStringLiteral("Golf  (3) [-998/-5] :/smallimages/images/Open-folder-info.png inactive ext=ext expand")
        << 0;
    QTest::newRow("inactive without category shows the delete icon, group -33 keeps its own")
        << QStringList{line(QString(), {QStringLiteral("a.png"), QStringLiteral("X (Inaktiv)"), QStringLiteral("1"), QStringLiteral("0")}),
                       line(QString(), {QStringLiteral(":/r/b.png"), QStringLiteral("Y (Inaktiv)"), QStringLiteral("2"), QStringLiteral("-33")}),
                       line(QString(), {QStringLiteral("block"), QStringLiteral("Z"), QStringLiteral("3"), QStringLiteral("-5")})}
        << QStringLiteral("X  [1/0] :/smallimages/images/delete-file.png inactive\nY  [2/-33] :/r/b.png inactive\n"
                          "Z [3/-5] :/image32/images32/Prohibit.png")
        << 0;
}

void TestFolderModel::parser()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QFETCH(int, warnings);
    LogCapture log;
    FolderModel model(lines.join(QLatin1Char('\n')), nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(dump(model), expected);
    QCOMPARE(log.count(QStringLiteral("Can't load Folder ")), warnings);
}

void TestFolderModel::displayFontsAndFlags()
{
    const QString text = QStringList{
        QStringLiteral("nappicon\tKleinanzeigen\t0\t-100\t0"),
        QStringLiteral(" Continue\tAktiv\t-9\t-100\t0"),
        QStringLiteral(" Open-folder-add\tAnzeigenausgang\t-2\t-100\t3"),
        QStringLiteral(" Pause\tReserviert\t-7\t-100\t4"),
        QStringLiteral(" sale\tVerkauft\t-20\t-100\t0"),
        QStringLiteral("  help-file\tAuf Zahlung warten\t-6\t-20\t0"),
        QStringLiteral(" Search-Flat-196.png\tSuchagent\t-5\t-1\t0"),
        QStringLiteral("  Analysis\tGolf (Inaktiv)\t-998\t-5\t2"),
    }.join(QLatin1Char('\n'));
    FolderModel model(text, nullptr, nullptr, nullptr, nullptr);
    const auto at = [&model](int id) { return model.indexOfNode(model.findFolderWithId(id)); };

    QCOMPARE(at(-2).data().toString(), QStringLiteral("Anzeigenausgang (3)"));
    QCOMPARE(at(-9).data().toString(), QStringLiteral("Aktiv"));
    QCOMPARE(at(-2).data(Qt::UserRole).toString(), QStringLiteral("-2"));
    QCOMPARE(at(-2).data(Qt::FontRole).value<QFont>().weight(), 75);
    QVERIFY(!at(-7).data(Qt::FontRole).value<QFont>().bold());
    const QFont agent = at(-998).data(Qt::FontRole).value<QFont>();
    QVERIFY(agent.bold() && agent.strikeOut() && agent.italic());
    QCOMPARE(at(-5).data().toString(), QStringLiteral("Suchagent (2)"));

    QCOMPARE(model.flags(at(0)), Qt::ItemIsEnabled);
    QCOMPARE(model.flags(at(-20)), Qt::ItemIsEnabled);
    QVERIFY(model.flags(at(-9)) & Qt::ItemIsDropEnabled);
    QVERIFY(model.flags(at(-998)) & Qt::ItemIsDragEnabled);
    QVERIFY(!(model.flags(at(-5)) & Qt::ItemIsDragEnabled));
    QVERIFY(model.flags(at(-6)) & Qt::ItemIsDragEnabled);
    QCOMPARE(model.flags(at(-2)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Adverdo"));
    QVERIFY(!model.index(5, 0).isValid());
    QVERIFY(!model.index(0, 1).isValid());
}

void TestFolderModel::searchesFollowTheirTieRule()
{
    // Id 7 twice: a match nested in an earlier sibling is replaced by a later direct one.
    const QString text = QStringList{
        QStringLiteral("x\tTop\t0\t0"),
        QStringLiteral(" x\tA\t1\t0\t0\tea"),
        QStringLiteral("  x\tA1\t7\t0\t0\tdup"),
        QStringLiteral(" x\tB\t7\t0\t0\tdup"),
        QStringLiteral("  x\tB1\t8\t0"),
    }.join(QLatin1Char('\n'));
    FolderModel model(text, nullptr, nullptr, nullptr, nullptr);
    QCOMPARE(model.findFolderWithId(0)->name, QStringLiteral("Top"));
    QCOMPARE(model.findFolderWithId(7)->name, QStringLiteral("B"));
    QCOMPARE(model.findFolderWithExternalId(QStringLiteral("dup"))->name, QStringLiteral("B"));
    QVERIFY(!model.findFolderWithExternalId(QStringLiteral("DUP")));
    QVERIFY(!model.findFolderWithId(99));
    QVERIFY(model.isFolderAsChildHere(1, 7));
    QVERIFY(!model.isFolderAsChildHere(8, 1));
    QVERIFY(!model.isFolderAsChildHere(99, 1));
    QStringList ids;
    FolderModel::getAllMyKids(model.findFolderWithId(0), ids);
    QCOMPARE(ids, (QStringList{QStringLiteral("1"), QStringLiteral("7"), QStringLiteral("7"), QStringLiteral("8")}));
}

void TestFolderModel::nodeOrderAndCopies()
{
    const auto make = [](const QString &name) {
        return new FolderNode(1, 0, name, QString(), QString(), QString(), QString(), QString(), QString(), QString(),
                              QString(), nullptr);
    };
    std::unique_ptr<FolderNode> root(make(QStringLiteral("root")));
    root->appendChild(make(QStringLiteral("apfel")), true);
    root->appendChild(make(QStringLiteral("Zebra")), true);
    root->appendChild(make(QString::fromUtf8("Ärger")), true);
    QCOMPARE(root->child(0)->name, QStringLiteral("Zebra"));
    QCOMPARE(root->child(1)->name, QStringLiteral("apfel"));
    QCOMPARE(root->child(2)->name, QString::fromUtf8("Ärger"));
    QCOMPARE(root->child(2)->row(), 2);
    QVERIFY(!root->child(3) && !root->child(-1));
    std::unique_ptr<FolderNode> stranger(make(QStringLiteral("x")));
    root->deleteChild(stranger.get());
    QCOMPARE(root->childCount(), 3);
    const FolderNode copy(*root->child(1));
    QCOMPARE(copy.name, QStringLiteral("apfel"));
    QCOMPARE(copy.parentItem(), root.get());
}

void TestFolderModel::treeFromFixtureMatchesGolden()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    FolderTreeBuilder builder(&db);
    FolderModel model(builder.folderText(), &db, nullptr, nullptr, nullptr);
    model.ChangeFolderCount(-5, builder.searchAgentUnreadCount().value(), true);
    if (qEnvironmentVariableIsSet("ADVERDO_WRITE_GOLDEN")) {
        QFile out(qEnvironmentVariable("ADVERDO_WRITE_GOLDEN"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(dump(model).toUtf8() + "\n");
    }
    QCOMPARE(dump(model), golden(QStringLiteral("fixturetree.txt")));
    QCOMPARE(model.expandList().size(), 2); // "Kunden" and "Shop A" hold children
}

void TestFolderModel::treeFromRecordsMatchesTreeFromText()
{
    Dbfunc db(m_dir->dataPath());
    AdListFixture::fill(db);
    const auto folder = [&db](int id, const QString &name, int parent, int modul, int expand = 0,
                              const QString &catWillhaben = QString()) {
        AdListFixture::insert(db, QStringLiteral("folders"),
                              {{QStringLiteral("id"), id}, {QStringLiteral("foldername"), name},
                               {QStringLiteral("folderparentid"), parent}, {QStringLiteral("modul"), modul},
                               {QStringLiteral("expand"), expand}, {QStringLiteral("cat_willhaben"), catWillhaben}});
    };
    // Names the text form has to clean or mark, a category in the last column, an expanded folder.
    folder(20, QStringLiteral("Tab\there"), -10, -10, 1);
    folder(21, QStringLiteral("Zeile\r\nneu"), 20, -10);
    folder(22, QStringLiteral("§ Paragraf"), -10, -10, 0, QStringLiteral("w1"));
    folder(23, QStringLiteral("  Blanks  "), -10, -10);
    folder(24, QStringLiteral("Ärger 😀"), -10, -10);
    folder(25, QStringLiteral("Alt (Inaktiv)"), -10, -10);
    folder(26, QStringLiteral("Ablage"), -4, -4, 1);
    folder(27, QStringLiteral("Unterablage"), 26, -4);
    // A chain of folders below "Aktiv", each inside the one before.
    for (int id = 30; id < 60; ++id)
        folder(id, QStringLiteral("Tiefe %1").arg(id), id == 30 ? -9 : id - 1, -9, 1);
    // A search-agent folder inside another, with an agent of its own.
    folder(60, QStringLiteral("Unter"), 5, -1);
    AdListFixture::insert(db, QStringLiteral("searchquery"),
                          {{QStringLiteral("id"), 4}, {QStringLiteral("title"), QStringLiteral("Polo\t")},
                           {QStringLiteral("folder"), 60}, {QStringLiteral("active"), 1}});
    AdListFixture::insert(db, QStringLiteral("items"), AdListFixture::ad(900, 45, QStringLiteral("In Tiefe")));
    QVERIFY(db.executeSQL(QStringLiteral("UPDATE items SET folder=-9, folderactive=45 WHERE id=900")));

    FolderTreeBuilder textBuilder(&db);
    const FolderModel fromText(textBuilder.folderText(), &db, nullptr, nullptr, nullptr);
    FolderTreeBuilder lineBuilder(&db);
    const FolderModel fromLines(lineBuilder.folderLines(), &db, nullptr, nullptr, nullptr);
    // As the start does: rows and counters read on connections of their own.
    FolderTreeBuilder::Stored stored;
    FolderTreeBuilder::Counted counted;
    QString connection;
    {
        Dbfunc other(true, QStringLiteral("TreeRead"));
        connection = other.connectionName();
        QVERIFY2(other.lastError.isEmpty(), qPrintable(other.lastError));
        stored = FolderTreeBuilder::readStored(&other);
        counted = FolderTreeBuilder::readCounted(&other);
    }
    QSqlDatabase::removeDatabase(connection);
    FolderTreeBuilder splitBuilder(&db);
    splitBuilder.setStored(stored);
    splitBuilder.setCounted(counted);
    const FolderModel fromSplit(splitBuilder.folderLines(), &db, nullptr, nullptr, nullptr);

    const QString expected = fullDump(fromText);
    QCOMPARE(fullDump(fromLines), expected);
    QCOMPARE(fullDump(fromSplit), expected);
    // The cases above are really in the tree.
    QVERIFY(expected.contains(QStringLiteral("|Tabhere|20|")));
    QVERIFY(expected.contains(QStringLiteral("|Zeileneu|21|")));
    QCOMPARE(fromText.findFolderWithId(22)->catWillhaben, QStringLiteral("w1"));
    QVERIFY(!fromText.findFolderWithId(25)->active);
    QCOMPARE(fromText.findFolderWithId(45)->count, 1);
    QCOMPARE(fromText.findFolderWithId(59)->parentItem()->id, 58);
    QCOMPARE(fromText.findFolderWithId(AgentFolder::folderIdOf(4))->parentItem()->id, 60);
    QCOMPARE(fromText.findFolderWithId(AgentFolder::folderIdOf(4))->name, QStringLiteral("Polo"));
}

void TestFolderModel::agentFoldersStayApartFromSystemFolders()
{
    QCOMPARE(AgentFolder::folderIdOf(1), -998);
    QCOMPARE(AgentFolder::folderIdOf(948), -51);
    QVERIFY(AgentFolder::folderIdOf(949) < -1000);
    QCOMPARE(AgentFolder::folderIdOf(990), -1990);
    QSet<int> seen;
    for (int agent = 1; agent < 5000; ++agent) {
        const int folder = AgentFolder::folderIdOf(agent);
        QVERIFY2(folder < -50, qPrintable(QString::number(agent)));
        QVERIFY(!seen.contains(folder));
        seen.insert(folder);
        QCOMPARE(AgentFolder::agentIdOf(folder), agent);
    }
    for (int system : {0, -1, -2, -5, -9, -10, -33, -50, 5})
        QVERIFY(!AgentFolder::isAgentFolderId(system));
}

void TestFolderModel::counters_data()
{
    QTest::addColumn<int>("folder");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("expected"); // counters of -998, -997, 5, -5, -2
    QTest::addColumn<int>("emitted");
    QTest::newRow("add nothing") << -2 << 0 << false << QStringLiteral("1 4 5 6 3") << 0;
    QTest::newRow("set zero") << -2 << 0 << true << QStringLiteral("1 4 5 6 0") << 1;
    QTest::newRow("decrement clamps") << -2 << -5 << false << QStringLiteral("1 4 5 6 0") << 1;
    QTest::newRow("agent in folder resums folder and root") << -998 << 2 << false << QStringLiteral("3 4 7 8 3") << 3;
    QTest::newRow("agent set below zero") << -997 << -1 << true << QStringLiteral("1 0 1 2 3") << 3;
    QTest::newRow("agent directly in root") << -996 << 4 << true << QStringLiteral("1 4 5 9 3") << 2;
    QTest::newRow("unknown folder") << 4711 << 3 << false << QStringLiteral("1 4 5 6 3") << 0;
}

void TestFolderModel::counters()
{
    QFETCH(int, folder);
    QFETCH(int, value);
    QFETCH(bool, set);
    QFETCH(QString, expected);
    QFETCH(int, emitted);
    const QString text = QStringList{
        QStringLiteral("nappicon\tKleinanzeigen\t0\t-100\t0"),
        QStringLiteral(" Open-folder-add\tAnzeigenausgang\t-2\t-100\t3"),
        QStringLiteral(" Search-Flat-196.png\tSuchagent\t-5\t-1\t0"),
        QStringLiteral("  Open-folder-full\tAutos\t5\t-1\t0"),
        QStringLiteral("   Analysis\tGolf\t-998\t-5\t1"),
        QStringLiteral("   Analysis\tAudi\t-997\t-5\t4"),
        QStringLiteral("  Analysis\tRad\t-996\t-5\t1"),
    }.join(QLatin1Char('\n'));
    FolderModel model(text, nullptr, nullptr, nullptr, nullptr);
    // The parser sums the folder, the root still holds its own line's value until set.
    model.ChangeFolderCount(-5, 6, true);
    QSignalSpy changed(&model, &FolderModel::dataChanged);
    QSignalSpy relaid(&model, &FolderModel::layoutChanged);
    model.ChangeFolderCount(folder, value, set);
    QStringList counts;
    for (int id : {-998, -997, 5, -5, -2})
        counts << QString::number(model.findFolderWithId(id)->count);
    QCOMPARE(counts.join(QLatin1Char(' ')), expected);
    QCOMPARE(changed.count(), emitted);
    QCOMPARE(relaid.count(), 0);
}

void TestFolderModel::countersWriteOneSyncRowOnMysql()
{
    const MySqlTestEnv env = MySqlTestEnv::fromEnvironment();
    MYSQL_REQUIRE_OR_SKIP(env);
    const QString name = env.createScratchDatabase(QStringLiteral("adv_folder_sync"));
    AdListFixture::writeMysqlSetup(m_dir->dataPath(), env, name, false);
    Dbfunc db(m_dir->dataPath());
    QVERIFY(db.isMysql);
    const QString syncRows = QStringLiteral("SELECT count(*) FROM itemshistory WHERE infotype='sync'");
    const int before = db.selectOne(syncRows).value().toInt();

    FolderModel model(QStringLiteral("x\tTop\t0\t0\n x\tFolder 'a'\t-2\t-100\t3"), &db, nullptr, nullptr, nullptr);
    model.ChangeFolderCount(-2, 2, false);
    QCOMPARE(db.selectOne(syncRows).value().toInt(), before + 1);
    QCOMPARE(db.selectOne(QStringLiteral("SELECT textinfo FROM itemshistory WHERE infotype='sync' ORDER BY id DESC")).value(),
             QStringLiteral("Alle Konten wurden synchronisiert (-2,5)"));
    // A viewer workstation also names the entry for the server.
    QCOMPARE(db.selectOne(QStringLiteral("SELECT count(*) FROM clienttoserver")).value().toInt(), 1);
    model.ChangeFolderCount(-2, 5, true);        // unchanged: no entry
    model.ChangeFolderCount(-2, 1, false, true); // applied from another workstation: no entry
    QCOMPARE(db.selectOne(syncRows).value().toInt(), before + 1);
    QCOMPARE(model.findFolderWithId(-2)->count, 6);
}

void TestFolderModel::interfaceFolders()
{
    LogCapture log;
    FolderModel model(QStringLiteral("nappicon\tKleinanzeigen\t0\t-100\t0"), nullptr, nullptr, nullptr, nullptr);
    model.CheckAndAddInterfaceFolder();
    model.CheckAndAddInterfaceFolder();
    QCOMPARE(model.rowCount(), 2);
    model.CheckAndAddInterfaceApi(20, QStringLiteral("u9_0"), QStringLiteral("Laden"), QStringLiteral("MAGENTO"));
    model.CheckAndAddInterfaceApi(21, QStringLiteral("u9_0"), QStringLiteral("Laden neu"), QStringLiteral("JTL"));
    model.CheckAndAddInterfaceFolderItem(22, QStringLiteral("u9_1"), QStringLiteral("u9_0"), QStringLiteral("Hosen"));
    model.CheckAndAddInterfaceFolderItem(20, QStringLiteral("u9_2"), QStringLiteral("u9_0"), QStringLiteral("Umbenannt"));
    model.CheckAndAddInterfaceFolderItem(23, QStringLiteral("u9_3"), QStringLiteral("fehlt"), QStringLiteral("Jacken"));
    QCOMPARE(log.count(QStringLiteral("Parentfolder fehlt for Jacken not found")), 1);
    model.CheckAndAddInterfaceFolderItem(24, QStringLiteral("u9"), QStringLiteral("u9_0"), QStringLiteral("Bare"));
    // By name, as the tree read at the next start has them, not in the order they came.
    QCOMPARE(dump(model), QStringLiteral("Kleinanzeigen [0/-100] :/smallimages/images/nappicon.png\n"
                                         "Schnittstellen [-33/-33] :/smallimages/images/Inventory-maintenance.png\n"
                                         "  Umbenannt [20/-33] :/smallimages/images/magento-logo-png.png ext=u9_0\n"
                                         "    Bare [24/-33] :/smallimages/images/Open-folder-full.png ext=u9\n"
                                         "    Hosen [22/-33] :/smallimages/images/Open-folder-full.png ext=u9_1"));
    model.renameFolderWithExternalId(QStringLiteral("u9_1"), QStringLiteral(" Hosen (Inaktiv) "));
    QCOMPARE(model.findFolderWithId(22)->name, QStringLiteral("Hosen"));
    QVERIFY(!model.findFolderWithId(22)->active);
    model.renameFolderWithExternalId(QStringLiteral("u9_1"), QStringLiteral("Hosen"));
    QVERIFY(model.findFolderWithId(22)->active);

    model.removeFolderWithExternalId(QStringLiteral("u9"));
    QVERIFY(!model.findFolderWithId(20) && !model.findFolderWithId(22) && !model.findFolderWithId(24));
    model.SetSearchAgentBlockMode(-33, 1);
    QCOMPARE(model.findFolderWithId(-33)->icon, QStringLiteral("block"));
    QVERIFY(!model.killRow(model.index(0, 0)));
    QVERIFY(!model.killRow(QModelIndex()));
}

void TestFolderModel::userFoldersAndAgents()
{
    const QString text = QStringList{
        QStringLiteral("nappicon\tKleinanzeigen\t0\t-100\t0"),
        QStringLiteral(" Continue\tAktiv\t-9\t-100\t0"),
        QStringLiteral(" Search-Flat-196.png\tSuchagent\t-5\t-1\t0"),
        QStringLiteral("  Analysis\tb\t-990\t-5\t0"),
    }.join(QLatin1Char('\n'));
    FolderModel model(text, nullptr, nullptr, nullptr, nullptr);
    model.addToSearchAgent(QStringLiteral("a"), -991, 0);
    model.addToSearchAgent(QStringLiteral("Z"), -992, 77);
    QStringList names;
    for (const FolderNode *child : model.searchAgentRoot()->children())
        names << child->name;
    QCOMPARE(names, (QStringList{QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("b")}));

    const QModelIndex active = model.indexOfNode(model.findFolderWithId(-9));
    model.addFolder(QStringLiteral("Neu"), 30, active, -9, false);
    FolderNode *added = model.findFolderWithId(30);
    QCOMPARE(added->icon, QStringLiteral("folder_green"));
    model.addFolder(QStringLiteral("Unter"), 31, model.indexOfNode(added), -9, true);
    // Copying a folder into its own subtree is refused instead of running forever.
    model.addChilds(model.findFolderWithId(31), added);
    QCOMPARE(model.findFolderWithId(31)->childCount(), 0);
    model.addChilds(model.findFolderWithId(-5), added);
    QCOMPARE(model.findFolderWithId(-5)->childCount(), 4);
    QVERIFY(model.killRow(model.indexOfNode(added)));
    QCOMPARE(model.findFolderWithId(30), nullptr);
    QCOMPARE(model.findFolderWithId(31)->parentItem()->id, -5);
}

QTEST_MAIN(TestFolderModel)
#include "testfoldermodel.moc"
