#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/foldertreebuilder.h"
#include "adlistfixture.h"
#include "app/appresources.h"
#include "common/translators.h"
#include "support/testdatadir.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

// Every ":/…" path the program names must be compiled into it: the paths
// written in the sources and forms, and the ones the code puts together at run time.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writtenPathsAreCompiledIn_data();
    void writtenPathsAreCompiledIn();
    void folderTreePicturesAreCompiledIn();
    void folderIconNamesAreCompiledIn_data();
    void folderIconNamesAreCompiledIn();
    void translationsAreCompiledIn();

private:
    QString m_sourceRoot;
};

namespace {

// A text ending in "/" or "_" is a prefix that the code completes at run time;
// the other test functions check what it completes it to.
bool isPrefix(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('_'));
}

bool opens(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.size() > 0;
}

} // namespace

void TestResources::initTestCase()
{
    initAppResources();
    m_sourceRoot = QDir::cleanPath(qEnvironmentVariable("ADVERDO_TESTS_DATA") + QStringLiteral("/../.."));
    QVERIFY2(QFileInfo::exists(m_sourceRoot + QStringLiteral("/src")), qPrintable(m_sourceRoot));
}

void TestResources::writtenPathsAreCompiledIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("where");
    static const QRegularExpression inCode(QStringLiteral("\":(/[^\"%]+)\""));
    static const QRegularExpression inForm(QStringLiteral("<(?:iconset|normaloff|normalon|pixmap)[^>]*>:(/[^<]+)<"));
    QMap<QString, QString> found; // path -> first place it is written
    const auto scan = [&](const QString &folder, const QStringList &filters) {
        QDirIterator it(m_sourceRoot + folder, filters, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
            for (int i = 0; i < lines.size(); ++i) {
                for (const QRegularExpression *re : {&inCode, &inForm}) {
                    auto match = re->globalMatch(lines.at(i));
                    while (match.hasNext()) {
                        const QString path = match.next().captured(1);
                        if (!isPrefix(path) && !found.contains(path))
                            found.insert(path, QStringLiteral("%1:%2").arg(file.fileName().mid(m_sourceRoot.size() + 1))
                                                   .arg(i + 1));
                    }
                }
            }
        }
    };
    scan(QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
    scan(QStringLiteral("/forms"), {QStringLiteral("*.ui")});
    QVERIFY(found.size() > 50);
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        QTest::newRow(qPrintable(it.key())) << it.key() << it.value();
}

void TestResources::writtenPathsAreCompiledIn()
{
    QFETCH(QString, path);
    QFETCH(QString, where);
    QVERIFY2(opens(QLatin1Char(':') + path), qPrintable(where + QStringLiteral(" names a resource the program does not hold")));
}

void TestResources::folderTreePicturesAreCompiledIn()
{
    TestDataDir dir;
    Dbfunc db(dir.dataPath());
    AdListFixture::fill(db);
    FolderTreeBuilder builder(&db);
    FolderModel model(builder.folderText(), &db, nullptr, nullptr, nullptr);
    int checked = 0;
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model.rowCount(parent); ++row) {
            const QModelIndex at = model.index(row, 0, parent);
            const auto *node = static_cast<const FolderNode *>(at.internalPointer());
            const QString path = FolderModel::iconPath(node);
            QVERIFY2(opens(path), qPrintable(node->name + QStringLiteral(": ") + path));
            ++checked;
            walk(at);
        }
    };
    walk(QModelIndex());
    QVERIFY(checked > 20);
}

// Names the tree gives nodes at run time: shop kinds, blocked or busy agents,
// folders with categories and switched-off ones.
void TestResources::folderIconNamesAreCompiledIn_data()
{
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("category");
    for (const char *kind : {"Shopware", "eBay", "JTL", "plentymarkets", "afterbuy", "magento", "woocommerce",
                             "individual", "gambio"})
        QTest::newRow(kind) << FolderModel::iconForPlatform(QLatin1String(kind), QStringLiteral("Inventory-maintenance"))
                            << true << QString();
    QTest::newRow("agent blocked") << "block" << true << "";
    QTest::newRow("agent waiting") << ":/image32/images32/Order.png" << true << "";
    QTest::newRow("agent ready") << ":/smallimages/images/Analysis.png" << true << "";
    QTest::newRow("folder switched off") << "Open-folder-full" << false << "";
    QTest::newRow("folder with categories") << "Open-folder-full" << true << "161";
}

void TestResources::folderIconNamesAreCompiledIn()
{
    QFETCH(QString, icon);
    QFETCH(bool, active);
    QFETCH(QString, category);
    FolderNode node(1, -10, QStringLiteral("x"), icon, category, QString(), QString(), QString(), QString(), QString(),
                    QString(), nullptr);
    node.active = active;
    QVERIFY2(opens(FolderModel::iconPath(&node)), qPrintable(FolderModel::iconPath(&node)));
}

void TestResources::translationsAreCompiledIn()
{
    // The translator puts ":/translations/TranslationExample_" and the language code together.
    const Translators translators(QStringLiteral("de_DE"));
    QDirIterator it(m_sourceRoot + QStringLiteral("/resources/translations"), {QStringLiteral("*.ts")});
    int checked = 0;
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).completeBaseName();
        QVERIFY2(opens(QStringLiteral(":/translations/") + name + QStringLiteral(".qm")), qPrintable(name));
        ++checked;
    }
    QCOMPARE(checked, 3);
}

QTEST_MAIN(TestResources)
#include "testresources.moc"
