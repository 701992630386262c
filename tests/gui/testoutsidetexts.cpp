// Labels and captions that quote a driver's, peer's or path's text in the shop set-up,
// settings, account and editor dialogs: a long text without blanks stays inside its dialog,
// is shortened with "…", and reaches the log whole, without the secrets it carries.
#include "common/outsidetext.h"
#include "editor/additem.h"
#include "messagerecorder.h"
#include "settings/setup.h"
#include "settings/setupaccount.h"
#include "shopimport/setupjtl.h"
#include "shopimport/setupplentymarkets.h"
#include "shopimport/shopsetupdialog.h"
#include "standinserver.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storagetesthelpers.h"
#include "support/widgetlookup.h"
#include "testdatadir.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextDocument>
#include <QtTest>

#include <memory>

namespace {
// Characters without blanks or separators: nothing to break at but what the label adds.
QString filler(int size)
{
    return QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz").repeated(size / 36 + 1).left(size);
}

// Brings every tab page that holds the widget to the front, so its page is laid out.
void bringToFront(QWidget *widget)
{
    for (QWidget *page = widget; page; page = page->parentWidget()) {
        if (auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget() ? page->parentWidget()->parentWidget()
                                                                         : nullptr)) {
            if (tabs->indexOf(page) >= 0)
                tabs->setCurrentWidget(page);
        }
    }
}

// Shows the dialog with the widget's tab page in front; false when it does not come up.
bool showWith(QDialog *dialog, QWidget *widget)
{
    bringToFront(widget);
    dialog->show();
    return QTest::qWaitForWindowExposed(dialog);
}

// Why the widget's text is not shown whole inside the dialog, or nothing when it is: the
// dialog may be no wider than with a short text, and need no more width than it had or
// needed then (some forms need more than their set width already).
QString fitProblem(QDialog *dialog, QWidget *widget, int shortWidth, int shortLeast)
{
    if (dialog->width() > shortWidth)
        return QStringLiteral("dialog %1 px wide, with a short text %2 px").arg(dialog->width()).arg(shortWidth);
    if (dialog->minimumSizeHint().width() > qMax(shortWidth, shortLeast))
        return QStringLiteral("dialog needs at least %1 px, with a short text %2 px")
            .arg(dialog->minimumSizeHint().width()).arg(qMax(shortWidth, shortLeast));
    const QRect place(widget->mapTo(dialog, QPoint(0, 0)), widget->size());
    if (!dialog->rect().contains(place))
        return QStringLiteral("widget at %1,%2 %3x%4 outside the dialog of %5 px")
            .arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height()).arg(dialog->width());
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (!label->wordWrap())
            return QStringLiteral("label does not wrap");
        if (label->minimumSizeHint().width() > label->width())
            return QStringLiteral("text needs %1 px, label has %2 px")
                .arg(label->minimumSizeHint().width())
                .arg(label->width());
        if (label->heightForWidth(label->width()) > label->height())
            return QStringLiteral("text needs %1 px height, label has %2 px")
                .arg(label->heightForWidth(label->width())).arg(label->height());
    } else if (widget->sizeHint().width() > widget->width()) {
        return QStringLiteral("caption needs %1 px, has %2 px").arg(widget->sizeHint().width()).arg(widget->width());
    }
    return QString();
}

QString shownText(QWidget *widget)
{
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text().remove(QChar(0x200B));
    return qobject_cast<QAbstractButton *>(widget)->text();
}
} // namespace

class TestOutsideTexts : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void longTextStaysInItsDialog_data();
    void longTextStaysInItsDialog();
    void toolTipReadsPlainTextWhole_data();
    void toolTipReadsPlainTextWhole();

private:
    std::unique_ptr<QDialog> open(const QString &site, const QString &outside);

    std::unique_ptr<TestDataDir> m_dir;
    std::unique_ptr<Dbfunc> m_main;
    std::unique_ptr<StandInServer> m_server;
};

void TestOutsideTexts::init()
{
    m_dir.reset(new TestDataDir);
    QDir().mkpath(m_dir->dataPath());
    qApp->setProperty("helpurl", QStringLiteral("http://127.0.0.1:9"));
    qApp->setProperty("avapiurl", QStringLiteral("http://127.0.0.1:9")); // nothing may be asked
    qApp->setProperty("Country", QStringLiteral("Germany"));
    m_main.reset(new Dbfunc(m_dir->dataPath()));
    // The plentymarkets dialog speaks https only.
    m_server.reset(new StandInServer(StandInServer::Transport::Tls));
    ShopSetupDialog::setCheckTimeout(5);
}

void TestOutsideTexts::cleanup()
{
    ShopSetupDialog::setCheckTimeout(30);
    m_server.reset();
    m_main.reset();
    resetStorageState();
    m_dir.reset();
}

// The dialog of the site, showing the outside text where a seller meets it.
std::unique_ptr<QDialog> TestOutsideTexts::open(const QString &site, const QString &outside)
{
    if (site == QLatin1String("jtl")) {
        auto dialog = std::make_unique<SetupJtl>(0, nullptr);
        requireChild<QRadioButton>(dialog.get(), QStringLiteral("ConnectionType_2"))->setChecked(true);
        requireChild<QPlainTextEdit>(dialog.get(), QStringLiteral("ConnectionString"))->setPlainText(outside);
        dialog->on_ConnectionTestButton_clicked();
        return dialog;
    }
    if (site == QLatin1String("plenty")) {
        m_server->on("GET", "/rest/webstores",
                     StandInReply::json("{\"message\":\"" + outside.toUtf8() + "\"}", 503));
        const QVariantMap row{{"extapis_name", "plenty"},
                              {"extapis_type", "plentymarkets"},
                              {"extapis_uid", "uid-p"},
                              {"extapis_field1", m_server->url(QString())},
                              {"extapis_field3", SimpleCrypt(CryptKeys::shopKey()).encryptToString("anna|||geheim")},
                              {"extapis_field4", SimpleCrypt(CryptKeys::shopKey()).encryptToString("TOK")},
                              {"extapis_field12", "5678"}};
        return std::make_unique<SetupPlentymarkets>(m_main->insertSqlClean(row, QStringLiteral("extapis")), nullptr);
    }
    if (site == QLatin1String("account")) {
        AccountItem item;
        item.platform = PlatformId::ebayKleinanzeigen();
        item.username = QStringLiteral("a@b.de");
        item.token = QStringLiteral("{\"id\":\"%1\",\"x\":1}").arg(outside);
        AccountDatabase accounts(QStringLiteral("test"));
        if (!accounts.SaveOrUpdateAccount(&item))
            qFatal("account not stored");
        return std::make_unique<SetupAccount>(item.platform, QString::number(item.id), nullptr);
    }
    if (site == QLatin1String("quoka") || site == QLatin1String("willhaben")) {
        // The marketplace's tab shows only with an account of it.
        const QString platform = site == QLatin1String("quoka") ? PlatformId::quoka() : PlatformId::willhaben();
        const QVariantMap account{{"platform", platform}, {"accountname", "Laden"}, {"username", "a@b.de"}, {"active", 1}};
        if (m_main->insertSqlClean(account, QStringLiteral("accounts")) <= 0)
            qFatal("account not stored: %s", qPrintable(m_main->lastError));
        QVariantMap ad{{"title", "Rad"}, {"folder", -10}};
        if (site == QLatin1String("quoka"))
            ad.insert(QStringLiteral("quokaid"), outside);
        const int id = m_main->insertSqlClean(ad, QStringLiteral("items"));
        if (site == QLatin1String("willhaben")) {
            const QVariantMap platform{{"ip_parentid", id}, {"ip_platformtype", PlatformId::willhaben()},
                                       {"ip_active", 1}, {"ip_itemid", outside}};
            if (m_main->insertSqlClean(platform, QStringLiteral("ip_items_platforms")) <= 0)
                qFatal("platform row not stored: %s", qPrintable(m_main->lastError));
        }
        return std::make_unique<AddItem>(m_main.get(), -10, nullptr, QStringList{QString::number(id)}, false);
    }
    // "profile": the community picture chosen in the settings dialog
    const QString file = m_dir->filePath(outside);
    if (!QImage(4, 4, QImage::Format_RGB32).save(file, "PNG"))
        qFatal("picture not written");
    auto dialog = std::make_unique<Setup>(nullptr, nullptr);
    QMetaObject::invokeMethod(dialog.get(), "handleFileSaveAsBeforeCloseSelectedProfile", Q_ARG(QString, file));
    return dialog;
}

void TestOutsideTexts::longTextStaysInItsDialog_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("outside"); // what the driver, peer or file system hands over
    QTest::addColumn<QString>("start");   // what the seller reads first of it
    QTest::addColumn<QString>("logged");  // what the log holds whole
    QTest::addColumn<QString>("secret");  // what neither the window nor the log shows

    const QString head = QStringLiteral("DRIVER={SQL Server};SERVER=wawi;Uid=sa;Pwd={ge;he}}im};DATABASE=/srv/");
    const QString connection = head + filler(2000 - head.size());
    QString masked = connection;
    masked.replace(QStringLiteral("{ge;he}}im}"), QStringLiteral("*****"));
    QTest::newRow("JTL-Wawi connection test")
        << "jtl" << "ErrorLabel" << connection << "DRIVER={SQL Server};SERVER=wawi;Uid=sa;Pwd=*****;" << masked
        << "ge;he";
    // The shop's message reaches the dialog as the failure text keeps it (a few hundred characters).
    QTest::newRow("plentymarkets client list") << "plenty" << "ErrorLabel" << filler(2000)
                                               << filler(40)
                                               << filler(200) << QString();
    QTest::newRow("account dialog: marketplace user id")
        << "account" << "label_11" << filler(2000) << "Zugangsdaten (Id: " + filler(20) << filler(2000) << QString();
    QTest::newRow("editor: Quoka ad id") << "quoka" << "quoka_active" << filler(2000)
                                         << "Plattform aktiv (" + filler(20) << filler(2000) << QString();
    QTest::newRow("editor: willhaben ad id") << "willhaben" << "willhaben_active" << filler(2000)
                                             << "Plattform aktiv (" + filler(20) << filler(2000) << QString();
    // A file name is at most 255 bytes long.
    const QString picture = filler(250) + QStringLiteral(".png");
    QTest::newRow("settings: community picture file")
        << "profile" << "ProfilBild" << picture << filler(20) << picture << QString();
}

void TestOutsideTexts::longTextStaysInItsDialog()
{
    QFETCH(QString, site);
    QFETCH(QString, widget);
    QFETCH(QString, outside);
    QFETCH(QString, start);
    QFETCH(QString, logged);
    QFETCH(QString, secret);

    MessageRecorder recorder;
    int shortWidth = 0; // the dialog's width and least width with a short text
    int shortLeast = 0;
    {
        const std::unique_ptr<QDialog> dialog = open(site, QStringLiteral("kurz"));
        QVERIFY(showWith(dialog.get(), requireChild<QWidget>(dialog.get(), widget)));
        shortWidth = dialog->width();
        shortLeast = dialog->minimumSizeHint().width();
    }
    LogCapture log;
    const std::unique_ptr<QDialog> dialog = open(site, outside);
    QWidget *shown = requireChild<QWidget>(dialog.get(), widget);
    QVERIFY(showWith(dialog.get(), shown));
    QVERIFY(!shown->isHidden());

    const QString problem = fitProblem(dialog.get(), shown, shortWidth, shortLeast);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString text = shownText(shown);
    QVERIFY2(text.contains(start), qPrintable(text));
    QVERIFY2(text.contains(QChar(0x2026)) && text.size() < 500, qPrintable(text));
    const QString lines = log.lines().join(QLatin1Char('\n'));
    QVERIFY2(lines.contains(logged), qPrintable(lines.left(500)));
    if (!secret.isEmpty()) {
        QVERIFY2(!text.contains(secret), qPrintable(text));
        QVERIFY2(!lines.contains(secret), qPrintable(lines.left(500)));
    }
    QCOMPARE(recorder.messages, QStringList());
}

void TestOutsideTexts::toolTipReadsPlainTextWhole_data()
{
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("read"); // the tooltip as the seller reads it, without break places

    QTest::newRow("markup and entities stay text")
        << "<b>Sofa</b> &amp; Tisch" << "Antwort: <img src=x> &lt;" << "<b>Sofa</b> &amp; Tisch\nAntwort: <img src=x> &lt;";
    QTest::newRow("line breaks kept") << "Konto" << "erste Zeile\nzweite Zeile" << "Konto\nerste Zeile\nzweite Zeile";
    QTest::newRow("text only") << "" << "<p>nur Text</p>" << "<p>nur Text</p>";
    QTest::newRow("title only") << "Rad" << "  " << "Rad";
    const QString address = QStringLiteral("https://www.example.org/") + QString(200, QLatin1Char('x'));
    QTest::newRow("a long address whole") << "Fehler" << address << "Fehler\n" + address;
    QTest::newRow("nothing") << "" << "" << "";
}

void TestOutsideTexts::toolTipReadsPlainTextWhole()
{
    QFETCH(QString, heading);
    QFETCH(QString, body);
    QFETCH(QString, read);
    const QString tip = plainToolTip(heading, body);
    if (read.isEmpty()) {
        QVERIFY(tip.isEmpty());
        return;
    }
    // Shown as rich text, so that it wraps; what came as text reads as text.
    QVERIFY(Qt::mightBeRichText(tip));
    QTextDocument document;
    document.setHtml(tip);
    QCOMPARE(document.toPlainText().remove(QChar(0x200B)), read);
}

QTEST_MAIN(TestOutsideTexts)
#include "testoutsidetexts.moc"
