// The account bar above the ad list, the account status rows of the activity
// panel, and the account and shop interface commands.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/flowlayout.h"
#include "common/owntoolbutton.h"
#include "common/secretvalues.h"
#include "common/statics.h"
#include "storage/accountdatabase.h"
#include "storage/accountitem.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDebug>
#include <QFutureWatcher>
#include <QLayout>
#include <QTimer>
#include <QtConcurrent>

namespace {
constexpr int kShpockTimeoutSeconds = 30;
// A failed fetch of the Shpock query texts is tried again after this pause.
constexpr int kShpockRetryMs = 10 * 60 * 1000;

const char *const kShpockSections[] = {"Login",        "WatchList",      "ItemPage",     "ProfileMessages",
                                       "ActivityGroup", "AnswerQuestion", "ActChat",      "ActMakeOffer",
                                       "ActAcceptOffer", "ActConfirmDC"};

QString accountIcon(const QString &platform)
{
    const QString lower = platform.toLower();
    if (platform == QLatin1String("eBay Kleinanzeigen"))
        return QStringLiteral(":/smallimages/images/favicon_ebaykl.png");
    if (lower == QLatin1String("markt.de"))
        return QStringLiteral(":/smallimages/images/favicon_markt32.png");
    if (lower == QLatin1String("quoka"))
        return QStringLiteral(":/smallimages/images/quoka_icon.jpg");
    if (lower.contains(QLatin1String("kijiji")))
        return QStringLiteral(":/smallimages/images/kijiji.png");
    if (lower.contains(QLatin1String("gebraucht")))
        return QStringLiteral(":/smallimages/images/gebraucht_logo.png");
    if (lower.contains(QLatin1String("shpock")))
        return QStringLiteral(":/smallimages/images/shpock.png");
    if (lower.contains(QLatin1String("locanto")))
        return QStringLiteral(":/smallimages/images/locanto.ico");
    if (lower.contains(QLatin1String("willhaben")))
        return QStringLiteral(":/smallimages/images/willhaben_logo.png");
    return QString();
}

QString statusIcon(int status)
{
    switch (status) {
    case 0: return QStringLiteral(":/smallimages/images/Flag-red.png");
    case 1: return QStringLiteral(":/smallimages/images/Flag1-green.png");
    case 2: return QStringLiteral(":/smallimages/images/Flag1-orange.png");
    case 3: return QStringLiteral(":/image32/images32/Maintenance.png");
    default: return QStringLiteral(":/smallimages/images/Flag1-red.png");
    }
}
} // namespace

QToolButton *MainWindow::resetButton() const
{
    QToolButton *reset = nullptr;
    for (QToolButton *button : m_filterButtons) {
        if (button != m_filterButton && button->property("accountid").toInt() == 0)
            reset = button;
    }
    return reset;
}

void MainWindow::loadAccounts()
{
    AccountDatabase accounts(QStringLiteral("MainAccounts"));
    const DbRead<QList<AccountItem>> read = accounts.SelectAccounts(QStringLiteral("ORDER BY accountname ASC"));
    const OptionRead showListRead =
        read.ok() ? m_db->getOption(QStringLiteral("ShowAccountList")) : OptionRead::failed(read.error());
    // The account bar stays as it was until both can be read.
    if (!read.ok() || !showListRead.ok()) {
        reportUnread(tr("Die Konten konnten nicht gelesen werden"), read.ok() ? showListRead.error() : read.error());
        return;
    }
    const QList<AccountItem> &list = read.value();

    m_accountNames.clear();
    for (const AccountItem &account : list)
        m_accountNames.insert(QString::number(account.id), account.accountname);

    QSet<int> checked;
    for (QToolButton *button : qAsConst(m_filterButtons)) {
        if (button->isChecked())
            checked.insert(button->property("accountid").toInt());
    }
    qDeleteAll(m_statusButtons);
    m_statusButtons.clear();
    qDeleteAll(m_filterButtons);
    m_filterButtons.clear();
    rebuilding = true;

    const int lineHeight = QFontMetrics(ui->treeView->font()).height();
    const QSize iconSize = lineHeight > 16 ? QSize(lineHeight + 2, lineHeight + 2) : QToolButton().iconSize();
    QLayout *bar = ui->widget_3->layout();

    m_filterButton = new OwnToolButton(ui->widget_3);
    m_filterButton->setIconSize(iconSize);
    m_filterButton->setToolTip(tr("Filter"));
    m_filterButton->setIcon(QIcon(QStringLiteral(":/smallimages/images/Options.png")));
    m_filterButton->setProperty("filterbutton", 1);
    m_filterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_filterButton->setText(tr("Filtern"));
    m_filterButton->setMinimumHeight(26);
    m_filterButton->setPopupMode(QToolButton::InstantPopup);
    m_filterButton->setMenu(m_filterMenu);
    bar->addWidget(m_filterButton);
    m_filterButtons << m_filterButton;

    auto *reset = new OwnToolButton(ui->widget_3);
    reset->setIconSize(iconSize);
    reset->setToolTip(tr("Alle Filter zurücksetzen"));
    reset->setIcon(QIcon(QStringLiteral(":/smallimages/images/delete-file.png")));
    reset->setProperty("accountid", 0);
    reset->setToolButtonStyle(Qt::ToolButtonIconOnly);
    reset->setMinimumHeight(26);
    bar->addWidget(reset);
    m_filterButtons << reset;
    connect(reset, &QToolButton::clicked, this, &MainWindow::doResetAllAccounts);

    const bool showList = showListRead.valueOr(QStringLiteral("1")) == QLatin1String("1");
    for (const AccountItem &account : list) {
        if (account.platform.toLower() == QLatin1String("shpock") && !qApp->property("shpockdata").isValid()) {
            requestShpockDefinitions();
            break;
        }
    }

    bool restored = false;
    if (showList) {
        for (const AccountItem &account : list) {
            auto *status = new OwnToolButton(ui->RightActWidget);
            status->setIconSize(iconSize);
            const QString statusText = account.GetDisplayName() + QStringLiteral(" (")
                                       + QString(account.platform)
                                             .replace(QStringLiteral("eBay Kleinanzeigen"), QStringLiteral("kleinanzeigen"))
                                       + QLatin1Char(')');
            status->setText(statusText);
            status->setIcon(QIcon(QStringLiteral(":/smallimages/images/Flag1-orange.png")));
            status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            status->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            status->setProperty("id", account.id);
            status->setAutoRaise(true);
            ui->RightActWidget->layout()->addWidget(status);
            m_statusButtons << status;
            SendAccountStatus(account.id, 1, statusText);

            auto *button = new OwnToolButton(ui->widget_3);
            button->setProperty("accountid", account.id);
            button->setText(account.GetDisplayName());
            button->setIconSize(iconSize);
            button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
            button->setMinimumHeight(26);
            button->setCheckable(true);
            button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            const QString icon = accountIcon(account.platform);
            if (!icon.isEmpty())
                button->setIcon(QIcon(icon));
            bar->addWidget(button);
            m_filterButtons << button;
            button->setChecked(checked.contains(account.id));
            restored = restored || button->isChecked();
            connect(button, &QToolButton::toggled, this, &MainWindow::accountbox_click);
        }
    }

    const bool searchAgentFolder = currentFolderParent() == -5;
    ui->widget_3->setVisible(m_filterButtons.size() >= 2 && !searchAgentFolder && !conversationsShown());
    rebuilding = false;
    reset->setEnabled(restored);
}

void MainWindow::requestShpockDefinitions()
{
    if (m_shpockFetchRunning)
        return;
    m_shpockFetchRunning = true;
    qInfo() << "download shpock definitions";
    auto *fetch = new QFutureWatcher<QString>(this);
    connect(fetch, &QFutureWatcherBase::finished, this, [this, fetch] {
        m_shpockFetchRunning = false;
        const QString text = fetch->result();
        fetch->deleteLater();
        if (text.isEmpty()) {
            // Left unset, so the next rebuild or the retry fetches again.
            QTimer::singleShot(kShpockRetryMs, this, [this] {
                if (!qApp->property("shpockdata").isValid())
                    requestShpockDefinitions();
            });
            return;
        }
        takeShpockDefinitions(text);
    });
    const QString url = qApp->property("avapiurl").toString() + QStringLiteral("/shpock_tags.txt");
    fetch->setFuture(QtConcurrent::run([url] { return Statics::HttpGet(url, nullptr, kShpockTimeoutSeconds, false); }));
}

void MainWindow::takeShpockDefinitions(const QString &text)
{
    for (const char *section : kShpockSections) {
        const QString tag = QString::fromLatin1(section);
        qApp->setProperty((QByteArray("shpock_") + section).constData(),
                          Statics::getstr(text, QLatin1Char('<') + tag + QLatin1Char('>'),
                                          QStringLiteral("</") + tag + QLatin1Char('>')));
    }
    qApp->setProperty("shpockdata", text);
    qInfo() << "done";
}

void MainWindow::SendAccountStatus(int account, int stat, QString message)
{
    for (QToolButton *status : qAsConst(m_statusButtons)) {
        if (status->property("id").toInt() != account)
            continue;
        // A failure the worker sends may quote a peer.
        status->setText(SecretValues::mask(message));
        status->setIcon(QIcon(statusIcon(stat)));
        status->setVisible(stat != 1);
        return;
    }
}

void MainWindow::accountbox_click(bool checked)
{
    Q_UNUSED(checked)
    bool anyChecked = false;
    for (QToolButton *button : qAsConst(m_filterButtons))
        anyChecked = anyChecked || button->isChecked();
    if (QToolButton *reset = resetButton())
        reset->setEnabled(anyChecked || currentFilterCode != -1);
    // The ad list builds its query from the checked buttons when it reloads.
    if (!rebuilding)
        reloadData(QString());
}

void MainWindow::doResetAllAccounts()
{
    rebuilding = true;
    if (m_filterButton) {
        m_filterButton->setText(tr("Filtern"));
        m_filterButton->show();
    }
    currentFilterCode = -1;
    for (QToolButton *button : qAsConst(m_filterButtons)) {
        if (button != m_filterButton)
            button->setChecked(false);
    }
    rebuilding = false;
    reloadData(QString());
    if (QToolButton *reset = resetButton()) {
        reset->setEnabled(false);
        reset->show();
    }
}

bool MainWindow::HasAccountsWithMessage()
{
    const DbRead<int> accounts = m_db->selectCount(QStringLiteral("SELECT id FROM accounts"));
    if (!accounts.ok()) {
        reportUnread(tr("Die Konten konnten nicht gelesen werden"), accounts.error());
        return false;
    }
    if (accounts.value() != 0)
        return true;
    Statics::showMessage(this,
                         tr("Für diese Funktion muss mindestens ein Konto angelegt werden, klicke auf Einstellungen "
                            "und füge eins hinzu"),
                         0);
    return false;
}

void MainWindow::on_actionAlle_Konten_aktualisieren_triggered()
{
    showTrayMessage(tr("Aktualisierung"), tr("Alle Konten werden jetzt vollständig aktualisiert"));
    emit DoAdsNow(true);
    emit DoMessagesNow(true);
    ui->actionAlle_Konten_aktualisieren->setEnabled(false);
}

void MainWindow::on_actionSchnittstelle_synchronisieren_triggered()
{
    emit DoShopwareNow();
    emit DoEbayNow();
    sendNotification(tr("Die Schnittstelle wird nun synchronisiert"));
}

void MainWindow::on_actionSchnittstellen_zur_cksetzen_triggered()
{
    if (!m_db->executeSQL(QStringLiteral("UPDATE extapis SET extapis_lastrefresh = '1981-01-01'"))) {
        reportFailedChange(tr("Die Schnittstellen konnten nicht zurückgesetzt werden."), m_db->lastError);
        return;
    }
    on_actionSchnittstelle_synchronisieren_triggered();
}
