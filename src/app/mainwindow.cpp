#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "app/version.h"
#include "common/statics.h"
#include "common/translators.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDebug>
#include <QMenu>
#include <QMessageBox>
#include <QPersistentModelIndex>
#include <QSettings>
#include <QSplashScreen>
#include <QLocale>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTime>

#include <cstdlib>

namespace {
void splashMessage(QSplashScreen &splash, const QString &text)
{
    splash.showMessage(text, Qt::AlignHCenter | Qt::AlignBottom, QColor(255, 255, 255));
    QCoreApplication::processEvents();
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    m_splash = new QSplashScreen(QPixmap(QStringLiteral(":/image32/images32/loadload.jpg")));
    QSplashScreen &splash = *m_splash;
    splash.show();
    splashMessage(splash, tr("Warte kurz, Adverdo startet..."));

    qApp->setProperty("browseragent",
                      QStringLiteral("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_14_6) AppleWebKit/537.36 "
                                     "(KHTML, like Gecko) Chrome/80.0.3987.132 Safari/537.36"));
    qApp->setProperty("helpurl", QStringLiteral("https://www.adverdo.de"));
    qApp->setProperty("avapiurl", QStringLiteral("https://api.adverdo.de"));
    qApp->setProperty("ebaymaxlegth", 65);

    std::srand(unsigned(QTime::currentTime().msec()));
    registerMetaTypes();

    if (!Statics::ValidateSslSupport()) {
        QMessageBox::information(nullptr, QString(),
                                 tr("Die SSL Unterstützung ist nicht verfügbar, bitte wende Dich an den Support"));
        std::exit(0);
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image32/images32/Organization_128.png")));
    splashMessage(splash, tr("Lade Grundeinstellungen..."));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(Version::App));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Adverdo"));
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qApp->setProperty("AppDown", 0);
    qApp->setProperty("TextSizeSteps", 0);
    qApp->setProperty("windowIsOpen", 0);

    createTrayIcon();

    QString language = option(QStringLiteral("currentLanguage"), QLocale::system().name());
    if (language.isEmpty())
        language = QLocale::system().name();
    m_translators = std::make_unique<Translators>(language);

    qInfo() << "Current Version" << Version::App << "Beta" << Version::BetaBuild;

    ui->setupUi(this);
    adjustForm();
    buildFilterMenu();

    setWindowTitle(tr("Adverdo V2 - Version %1").arg(QCoreApplication::applicationVersion()));

    if (option(QStringLiteral("RightActWidget"), QString()) == QLatin1String("hidden"))
        ui->RightActWidget->hide();
    ui->actionAktivit_ten_anzeigen->setChecked(!ui->RightActWidget->isHidden());

    qApp->setProperty("getmebeta", option(QStringLiteral("getmebeta"), QStringLiteral("0")));
    const QString maxLength = option(QStringLiteral("ebaymaxlegth"), QStringLiteral("65"));
    if (!maxLength.isEmpty())
        qApp->setProperty("ebaymaxlegth", maxLength.toInt());

    qRegisterMetaType<QList<QPersistentModelIndex>>("QList<QPersistentModelIndex>");
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>("QAbstractItemModel::LayoutChangeHint");

    auto *communityModel = new QStandardItemModel(this);
    communityModel->setHorizontalHeaderLabels({tr("Aktualisiere...")});
    ui->CommunityView->setModel(communityModel);

    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MainWindow::handleApplicationStateChanged);
    readSettings();
    ui->actionToolbar_anzeigen_2->setChecked(!ui->mainToolBar->isHidden());
    ui->actionStatusbar_anzeigen->setChecked(!ui->statusBar->isHidden());

    const bool communityShown = option(QStringLiteral("ComIsVisibleY"), QStringLiteral("0")) == QLatin1String("1");
    ui->communityDock->setVisible(communityShown);
    ui->actionCommunitychat_anzeigen->setChecked(communityShown);

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &MainWindow::showHide);
    UpdateButtons();
}

MainWindow::~MainWindow()
{
    delete m_splash;
    delete ui;
}

void MainWindow::registerMetaTypes()
{
    // NewsItem, AccountItem and AdItem join here with the storage records.
}

void MainWindow::createTrayIcon()
{
    m_trayMenu = new QMenu(this);
    m_trayIcon = new QSystemTrayIcon(this);
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/image32/images32/icon_Adverdo.png")));
    m_trayIcon->setContextMenu(m_trayMenu);
    m_trayIcon->setToolTip(QCoreApplication::applicationName());
    m_trayIcon->setVisible(true);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &MainWindow::messageClickedOnBaloon);
}

void MainWindow::adjustForm()
{
    const int lineHeight = QFontMetrics(ui->treeView->font()).height();
    if (lineHeight > 16)
        ui->mainToolBar->setIconSize(QSize(lineHeight + 2, lineHeight + 2));
    if (option(QStringLiteral("toolbarstyle"), QStringLiteral("1")) == QLatin1String("2")) {
        ui->mainToolBar->setIconSize(QSize(16, 16));
        ui->mainToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        ui->actionToolbar_verkleinern->setChecked(true);
    }

    minimizeToTray = option(QStringLiteral("InTray"), QStringLiteral("0")) == QLatin1String("1");
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(ui->actionBeenden_2);

    ui->MainAlertWidget->hide();
    const QPalette pal = QApplication::palette();
    ui->MainAlertWidget->setStyleSheet(QStringLiteral("#MainAlertWidget { background-color: %1; }")
                                           .arg(pal.color(QPalette::Highlight).name()));
    ui->MainAlertLabel->setStyleSheet(QStringLiteral("color: %1; background-color: %2;")
                                          .arg(pal.color(QPalette::HighlightedText).name(),
                                               pal.color(QPalette::Highlight).name()));

    // The quick filters move into a wrapping layout on widget_3 once that layout class exists.
    for (QWidget *box : {static_cast<QWidget *>(ui->showUnread), static_cast<QWidget *>(ui->showMarkOrQuestion),
                         static_cast<QWidget *>(ui->OnlyAvail), static_cast<QWidget *>(ui->OnlyNotAvail)}) {
        box->hide();
        box->setMinimumHeight(20);
    }
    ui->FilterWidget->hide();

    ui->Limitor->addItem(tr("200 Anzeigen"), 200);
    ui->Limitor->addItem(tr("500 Anzeigen"), 500);
    ui->Limitor->addItem(tr("1000 Anzeigen"), 1000);
    ui->Limitor->addItem(tr("Alle Anzeigen"), 0);
    const int limitIndex = ui->Limitor->findData(option(QStringLiteral("sagent_limit"), QStringLiteral("200")).toInt());
    if (limitIndex >= 0)
        ui->Limitor->setCurrentIndex(limitIndex);
    ui->Limitor->hide();

    ui->splitter->setCollapsible(ui->splitter->indexOf(ui->RightActWidget), false);
    ui->splitter_3->setCollapsible(ui->splitter_3->indexOf(ui->widget), false);
    ui->mainToolBar->setFont(ui->treeView->font());
    ui->widget_3->setFont(ui->treeView->font());

    setContextMenuPolicy(Qt::NoContextMenu);
    ui->menuDatei->addSeparator();
    ui->menuDatei->addAction(ui->actionBeenden_2);
    ui->mainToolBar->addSeparator();

    layout()->setSpacing(0);
    layout()->setContentsMargins(0, 0, 0, 0);
    ui->widget_2->layout()->setSpacing(0);
    ui->RightActWidget->layout()->setSpacing(0);
    ui->StatusFrame->hide();
    ui->SearchBarWidget->setMinimumHeight(ui->SearchBarWidgetEdit->sizeHint().height() + 10);
}

void MainWindow::buildFilterMenu()
{
    m_filterMenu = new QMenu(this);
    QMenu *markers = m_filterMenu->addMenu(tr("Markierung"));
    markers->addActions({ui->actionFilterRot, ui->actionFilterBlau, ui->actionFilterGr_n, ui->actionFilterLila,
                         ui->actionFilterGelb});
    markers->addSeparator();
    markers->addAction(ui->actionOhne_Markierung);
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionMit_Nachrichten, ui->actionMit_Beobachter});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionFilterNoch_nicht_online, ui->actionFilterBereits_online});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionBestand_0, ui->actionBestand_0_nicht_online, ui->actionBestand_1,
                              ui->actionOhne_Verbindung});
    m_filterMenu->addSeparator();
    m_filterMenu->addActions({ui->actionAnzeigen_mit_Sonderoptionen, ui->actionInaktive_Plattformen,
                              ui->actionM_gliche_Dubletten});
}

void MainWindow::readSettings()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const auto restore = [&settings](const char *key, const std::function<void(const QByteArray &)> &apply) {
        const QVariant value = settings.value(QLatin1String(key));
        if (value.isValid())
            apply(value.toByteArray());
    };
    restore("MainWindow/geometry", [this](const QByteArray &v) { restoreGeometry(v); });
    restore("MainWindow/windowState", [this](const QByteArray &v) { restoreState(v, 0); });
    restore("splitter_3/geometry", [this](const QByteArray &v) { ui->splitter_3->restoreState(v); });
    restore("splitter_2/geometry", [this](const QByteArray &v) { ui->splitter_2->restoreState(v); });
    restore("splitter/geometry", [this](const QByteArray &v) { ui->splitter->restoreState(v); });
}

void MainWindow::UpdateButtons()
{
    // While a modal dialog of the window runs, these must not open a second one.
    const bool free = qApp->property("windowIsOpen").toInt() != 1;
    ui->actionEinstellungen->setEnabled(free);
    ui->action_ber_Adverdo->setEnabled(free);
    ui->actionAuf_Update_berpr_fen->setEnabled(free);
}

void MainWindow::updateStatusBar(const QString &text, int maximum, int value)
{
    ui->progressTotal->setMaximum(maximum);
    ui->progressTotal->setValue(value);
    ui->StatusInfoLabel->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")) + tr(" Uhr - ") + text);
    ui->StatusInfoLabel->setVisible(!text.isEmpty() && text != QLatin1String("..."));
    ui->StatusFrame->setVisible(value > 0 && value != maximum);
}

void MainWindow::recAdsSyncStatus(bool running)
{
    ui->actionAlle_Konten_aktualisieren->setText(running ? tr("Alle Konten aktualisieren (läuft...)")
                                                         : tr("Alle Konten aktualisieren"));
    ui->actionAlle_Konten_aktualisieren->setEnabled(!running);
}

void MainWindow::setIsInSyncState(bool running)
{
    ui->actionSchnittstelle_synchronisieren->setText(running ? tr("Schnittstelle synchronisieren (läuft...)")
                                                             : tr("Schnittstelle synchronisieren"));
    ui->actionSchnittstelle_synchronisieren->setEnabled(!running);
}

void MainWindow::DisEn(bool enabled)
{
    // The account filter buttons of the account bar join this list when the bar exists.
    for (QWidget *w : {static_cast<QWidget *>(ui->itemlist), static_cast<QWidget *>(ui->treeView),
                       static_cast<QWidget *>(ui->mainToolBar), static_cast<QWidget *>(ui->newslist),
                       static_cast<QWidget *>(ui->CommunityView), static_cast<QWidget *>(ui->SearchBarWidgetEdit)})
        w->setEnabled(enabled);
}

QString MainWindow::dataDir() const
{
    const QString stored = qApp->property("currentDataPath").toString();
    if (!stored.isEmpty())
        return stored;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
}

QString MainWindow::option(const QString &name, const QString &defaultValue) const
{
    Q_UNUSED(name)
    return defaultValue;
}

void MainWindow::setOption(const QString &name, const QString &value)
{
    Q_UNUSED(name)
    Q_UNUSED(value)
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Closing here rather than with QSplashScreen::finish, which would wait up to a second for the window.
    if (m_splash) {
        m_splash->close();
        m_splash->deleteLater();
        m_splash = nullptr;
    }
    // The start-up smoke test waits for this line.
    qInfo() << "Main window shown";
}
