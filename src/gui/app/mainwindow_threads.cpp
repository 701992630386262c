// The long-lived workers: their threads and wiring, the community account, the
// settings hand-off and the slots the workers report to.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "adlist/adlistitem.h"
#include "adlist/adlistmodel.h"
#include "adlist/foldermodel.h"
#include "adlist/foldertotals.h"
#include "adlist/itemlistwidget.h"
#include "app/workershutdown.h"
#include "common/counttext.h"
#include "common/secretvalues.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "community/community.h"
#include "community/communitythread.h"
#include "conversations/conversations.h"
#include "conversations/marktde_conversations.h"
#include "ebay/ebay.h"
#include "searchagent/ebaysearchagent.h"
#include "settings/setup.h"
#include "shopimport/shopware.h"
#include "storage/backgroundunit.h"
#include "storage/dbfunc.h"
#include "workers/ebaykl_ads.h"
#include "workers/ebaykl_lister.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolBar>

#include <limits>
#include <utility>

namespace {

enum End { Thread, Worker, Window, Model };

// One connection of a worker, written as the signatures the objects declare.
struct Wire
{
    End from;
    const char *signal;
    End to;
    const char *slot;
    Qt::ConnectionType type;
};

constexpr auto Queued = Qt::QueuedConnection;
constexpr auto Blocking = Qt::BlockingQueuedConnection;
constexpr auto Auto = Qt::AutoConnection;

// Moves the worker onto a new thread that runs its entry slot, makes its connections in
// order and starts the thread at idle priority.
QThread *startWorker(QObject *worker, const char *entry, QObject *window, QObject *model, const QList<Wire> &wires)
{
    auto *thread = new WorkerThread(worker, entry);
    thread->setObjectName(worker->metaObject()->className());
    for (const Wire &wire : wires) {
        QObject *ends[] = {thread, worker, window, model};
        if (!QObject::connect(ends[wire.from], wire.signal, ends[wire.to], wire.slot, wire.type))
            qWarning() << "Worker wiring failed:" << wire.signal << wire.slot;
    }
    thread->start(QThread::IdlePriority);
    return thread;
}

// The worker ends its loop on AppDown; worker and thread then delete themselves.
const Wire kWorkerEnd{Worker, SIGNAL(finished()), Worker, SLOT(deleteLater()), Auto};
const Wire kThreadEnd{Thread, SIGNAL(finished()), Thread, SLOT(deleteLater()), Auto};
// A worker without an end signal goes with its thread's end: the deletion is queued on the
// worker's own thread, which runs it as it finishes.
const Wire kWorkerEndsWithThread{Thread, SIGNAL(finished()), Worker, SLOT(deleteLater()), Auto};
// A worker that files ads anew tells the counters; the shown list follows the same report.
const Wire kCountsToList{Worker, SIGNAL(ChangeFolderCount(int,int,bool)), Window, SLOT(workerCountChanged()), Queued};

// A community password nobody can derive from the public account name.
QString randomSecret()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex());
}

} // namespace

void MainWindow::InitThreads()
{
    m_db->GetUserInfosAsMessage();
    QObject *model = m_folderModel;

    m_adsWorker = new EbayKl_Ads(this);
    m_workerThreads << startWorker(
        m_adsWorker, "doWork", this, model,
        {{Worker, SIGNAL(getStatus(QString,int,int)), Window, SLOT(updateStatusBar(QString,int,int)), Queued},
         {Worker, SIGNAL(SendAccountStatus(int,int,QString)), Window, SLOT(SendAccountStatus(int,int,QString)), Queued},
         {Worker, SIGNAL(sendaddNewsItem(NewsItem)), Window, SLOT(addNewsItem(NewsItem)), Blocking},
         {Worker, SIGNAL(sendNotification(QString)), Window, SLOT(sendNotification(QString)), Blocking},
         {Worker, SIGNAL(syncComplete(int,int,int,int)), Window, SLOT(SyncComplete(int,int,int,int)), Queued},
         {Worker, SIGNAL(SendFolderUpdate(int,int)), Window, SLOT(ActiveFolderCount(int,int)), Queued},
         {Worker, SIGNAL(syncStatus(bool)), Window, SLOT(recAdsSyncStatus(bool)), Queued},
         {Window, SIGNAL(DoAdsNow(bool)), Worker, SLOT(DoAdsNow(bool)), Auto},
         kWorkerEnd, kThreadEnd});

    m_messagesWorker = new MarktDe_Conversations(this);
    m_workerThreads << startWorker(
        m_messagesWorker, "doWork", this, model,
        {{Worker, SIGNAL(SendAccountStatus(int,int,QString)), Window, SLOT(SendAccountStatus(int,int,QString)), Queued},
         {Worker, SIGNAL(sendaddNewsItem(NewsItem)), Window, SLOT(addNewsItem(NewsItem)), Blocking},
         {Worker, SIGNAL(sendNotification(QString)), Window, SLOT(sendNotification(QString)), Blocking},
         {Worker, SIGNAL(syncComplete(int,int,int,int)), Window, SLOT(SyncComplete(int,int,int,int)), Queued},
         {Worker, SIGNAL(MessageRefresh(QString)), Window, SLOT(messageRefresh(QString)), Queued},
         {Worker, SIGNAL(ChangeFolderCount(int,int,bool)), Model, SLOT(ChangeFolderCount(int,int,bool)), Queued},
         {Window, SIGNAL(DoMessagesNow(bool)), Worker, SLOT(DoMessagesNow(bool)), Auto},
         kWorkerEnd, kThreadEnd});

    m_searchWorker = new EbaySearchAgent(this);
    m_workerThreads << startWorker(
        m_searchWorker, "doWork", this, model,
        {{Worker, SIGNAL(sendaddNewsItem(NewsItem,QString)), Window, SLOT(addNewsItem(NewsItem,QString)), Blocking},
         {Worker, SIGNAL(ChangeFolderCount(int,int,bool)), Model, SLOT(ChangeFolderCount(int,int,bool)), Queued},
         kCountsToList,
         {Worker, SIGNAL(SetSearchAgentBlockMode(int,int)), Model, SLOT(SetSearchAgentBlockMode(int,int)), Queued},
         {Worker, SIGNAL(sendNotification(QString)), Window, SLOT(sendNotification(QString)), Blocking},
         kWorkerEnd,
         {Window, SIGNAL(DoSearchNow(bool)), Worker, SLOT(DoSearchNow(bool)), Auto},
         {Window, SIGNAL(doSetReaded(QString,int)), Worker, SLOT(doSetReaded(QString,int)), Queued},
         kThreadEnd});

    m_listWorker = new EbayKl_Lister(this);
    m_workerThreads << startWorker(
        m_listWorker, "doWork", this, model,
        {{Worker, SIGNAL(sendaddNewsItem(NewsItem)), Window, SLOT(addNewsItem(NewsItem)), Blocking},
         {Worker, SIGNAL(sendremoveNewsItem(NewsItem)), Window, SLOT(removeNewsItem(NewsItem)), Blocking},
         {Worker, SIGNAL(SendError(QString)), Window, SLOT(sendNotification(QString)), Blocking},
         {Worker, SIGNAL(ChangeFolderCount(int,int,bool)), Model, SLOT(ChangeFolderCount(int,int,bool)), Queued},
         kCountsToList,
         {Window, SIGNAL(DoListNow(bool)), Worker, SLOT(DoListNow(bool)), Auto},
         kWorkerEnd, kThreadEnd});

    // The shop and eBay workers share their first connections and have no end signal.
    const QList<Wire> shopWires{
        {Worker, SIGNAL(getStatus(QString,int,int)), Window, SLOT(updateStatusBar(QString,int,int)), Queued},
        {Worker, SIGNAL(ChangeFolderCount(int,int,bool)), Model, SLOT(ChangeFolderCount(int,int,bool)), Queued},
        kCountsToList,
        kWorkerEndsWithThread,
        kThreadEnd,
        {Worker, SIGNAL(sendaddNewsItem(NewsItem)), Window, SLOT(addNewsItem(NewsItem)), Blocking},
        {Worker, SIGNAL(CheckAndAddInterfaceFolder()), Model, SLOT(CheckAndAddInterfaceFolder()), Blocking},
        {Worker, SIGNAL(CheckAndAddInterfaceApi(int,QString,QString,QString)), Model,
         SLOT(CheckAndAddInterfaceApi(int,QString,QString,QString)), Blocking},
        {Worker, SIGNAL(CheckAndAddInterfaceFolderItem(int,QString,QString,QString)), Model,
         SLOT(CheckAndAddInterfaceFolderItem(int,QString,QString,QString)), Blocking}};
    m_workerThreads << startWorker(
        new Shopware(this), "ExecuteAll", this, model,
        shopWires
            + QList<Wire>{{Worker, SIGNAL(removeFolderWithExternalId(QString)), Model,
                           SLOT(removeFolderWithExternalId(QString)), Blocking},
                          {Worker, SIGNAL(setIsInSyncState(bool)), Window, SLOT(setIsInSyncState(bool)), Blocking},
                          {Window, SIGNAL(DoShopwareNow()), Worker, SLOT(DoShopwareNow()), Queued}});
    m_workerThreads << startWorker(new Ebay(this), "ExecuteAll", this, model,
                                   shopWires
                                       + QList<Wire>{{Worker, SIGNAL(passEnded()), Window, SLOT(workerPassEnded()), Queued},
                                                     {Window, SIGNAL(DoEbayNow()), Worker, SLOT(DoEbayNow()), Queued}});

    workersStarted = true;
    rebuilding = false;
}

void MainWindow::InitComThread()
{
    connect(m_community, &Community::showChatPopUp, this, &MainWindow::showChatPopUp);
    ui->CommunityView->setContextMenuPolicy(Qt::CustomContextMenu);

    const OptionRead storedName = m_db->getOption(QStringLiteral("CommunityName"));
    const OptionRead storedPassword = m_db->getOption(QStringLiteral("CommunityPassword"));
    // An account that could not be read is never replaced by a new one: the community waits for the next start.
    if (!storedName.ok() || !storedPassword.ok()) {
        reportUnread(tr("Das Community-Konto konnte nicht gelesen werden"),
                     storedName.ok() ? storedPassword.error() : storedName.error());
        return;
    }
    QString name = storedName.valueOr(QString());
    QString password = Community::unscramblePassword(storedPassword.valueOr(QString()));
    const bool isNew = name.isEmpty() || password.isEmpty();
    if (isNew) {
        name = QStringLiteral("zDemo") + QString::number(QDateTime::currentMSecsSinceEpoch());
        password = randomSecret();
    }
    // The account service may take its time: the window goes on meanwhile and
    // takes the answer over when it comes.
    m_community->requestAccountLater(qApp->property("avapiurl").toString(), name, password, Statics::GetOSName(),
                                     [this, name, password, isNew](const Community::AccountAnswer &answer) {
                                         const bool accepted = m_community->applyAccount(answer);
                                         communityAccountChecked(name, password, isNew, accepted);
                                     });

    m_communityWorker = new CommunityThread(storedName.valueOr(QStringLiteral("Demo")), true);
    m_communityThread = new WorkerThread(m_communityWorker, "doWork");
    m_communityThread->setObjectName(QStringLiteral("CommunityThread"));
    // As the other workers: once its run is over, worker and thread delete themselves.
    connect(m_communityWorker, &CommunityThread::finished, m_communityWorker, &QObject::deleteLater);
    connect(m_communityThread, &QThread::finished, m_communityThread, &QObject::deleteLater);
    connect(this, SIGNAL(SendNewUsernameToComm(QString)), m_communityWorker, SLOT(updateUsername(QString)),
            Qt::QueuedConnection);
    connect(m_communityWorker, SIGNAL(setNewHeader(QString)), this, SLOT(updateCommunityHeader(QString)),
            Qt::QueuedConnection);
    connect(m_communityWorker, SIGNAL(mainAlert(QString,QString)), this, SLOT(mainAlert(QString,QString)),
            Qt::QueuedConnection);
    connect(m_communityWorker, SIGNAL(addCommunityItem(QString,QString)), this,
            SLOT(addCommunityItem(QString,QString)));
    connect(m_communityWorker, SIGNAL(removeCommunityItem(QString)), this, SLOT(removeCommunityItem(QString)));
    connect(m_community, SIGNAL(userOffline(QString)), m_communityWorker, SLOT(userOffline(QString)));
    m_communityThread->start(QThread::LowestPriority);
}

void MainWindow::communityAccountChecked(const QString &name, const QString &password, bool isNew, bool accepted)
{
    if (!isNew) {
        if (!accepted)
            qWarning().noquote() << "Can't connect community accout with" << name;
        return;
    }
    // A refused new account leaves nothing behind; the next start makes another.
    if (!accepted)
        return;
    whenDatabaseChecked([this, name, password] {
        // Both or neither: a name without its password would be a new account at the next start.
        const bool started = m_db->beginWork();
        const bool ok = m_db->setOption(QStringLiteral("CommunityName"), name)
                        && m_db->setOption(QStringLiteral("CommunityPassword"), Community::scramblePassword(password));
        if (!m_db->endWork(started, ok)) {
            reportFailedChange(tr("Das neue Community-Konto konnte nicht gespeichert werden."), m_db->lastError);
            return;
        }
        qInfo() << "Success";
        emit SendNewUsernameToComm(name);
    });
}

void MainWindow::stopWorkers()
{
    if (m_workersStopped)
        return;
    m_workersStopped = true;
    // The wait below may take a moment: the status line tells why nothing else happens.
    m_summary = tr("Adverdo wird beendet …");
    statusBar()->showMessage(m_summary);
    // Workers see AppDown between two steps; the listing worker's running request is cancelled with it.
    qApp->setProperty("AppDown", 1);
    // An account check still out is abandoned: the end never waits for the service.
    m_community->dropAccountChecks();
    // A mass change in the background ends (commit or rollback) before the database closes.
    if (m_adWork)
        m_adWork->waitForFinished();
    if (m_folderModel)
        m_folderModel->backgroundWork()->waitForFinished();
    if (!m_workerThreads.isEmpty()) {
        m_workersEnded = waitForWorkerThreads(m_workerThreads, WorkerShutdownBoundMs);
        if (!m_workersEnded)
            qWarning() << "Worker threads still running after" << WorkerShutdownBoundMs << "ms";
    }
    // The community worker uses no database connection: a short wait is enough.
    if (m_communityThread && !waitForWorkerThreads({m_communityThread}, 2000))
        qWarning() << "Community thread still running";
}

int MainWindow::accountCount()
{
    const DbRead<int> count = m_db->selectCount(QStringLiteral("SELECT id FROM accounts"));
    if (!count.ok()) {
        qWarning().noquote() << "Accounts could not be counted:" << count.error();
        return -1;
    }
    return count.value();
}

void MainWindow::on_actionEinstellungen_triggered()
{
    if (m_workersStopped)
        return;
    const int accountsBefore = accountCount();
    const OptionRead showList = m_db->getOption(QStringLiteral("ShowAccountList"));
    // Unread, the choice counts as changed afterwards and the account bar is read again.
    const QString showListBefore = showList.ok() ? showList.valueOr(QStringLiteral("1")) : QString();

    auto *setup = new Setup(this, m_community);
    connect(setup, &Setup::sendNotification, this, &MainWindow::sendNotification);
    if (m_folderModel) {
        connect(setup, &Setup::removeExtFolder, m_folderModel, &FolderModel::removeFolderWithExternalId);
        connect(setup, &Setup::renameExtFolder, m_folderModel, &FolderModel::renameFolderWithExternalId);
    }
    connect(setup, &Setup::accountRemoved, this, &MainWindow::accountRemoved);
    runFramedDialog(setup);

    const bool accountsChanged = setup->hasModifications();
    const bool interfacesChanged = setup->hasInterfaceModifications();
    // A form that stayed locked changed nothing: nothing to read again (under another program's
    // hold each read would only fail, and the bar would say the accounts are unreadable).
    const bool formRead = setup->wasRead();
    minimizeToTray = setup->getMinimizeToTray();
    setup->deleteLater();
    if (formRead) {
        const OptionRead communityName = m_db->getOption(QStringLiteral("CommunityName"));
        if (communityName.ok())
            emit SendNewUsernameToComm(communityName.valueOr(QStringLiteral("??")));
    }
    settingsClosed(formRead, accountsChanged, interfacesChanged, accountsBefore, showListBefore);
}

void MainWindow::accountRemoved(int active, int paused, int ended)
{
    if (m_folderModel) {
        m_folderModel->ChangeFolderCount(-9, active, true, false);
        m_folderModel->ChangeFolderCount(-7, paused, true, false);
        m_folderModel->ChangeFolderCount(-8, ended, true, false);
        // The account's ads in the user folders of "Aktiv" may have ended with it.
        const QMap<int, int> userFolders = FolderTotals::activeUserFolders(*m_db);
        for (auto it = userFolders.cbegin(); it != userFolders.cend(); ++it)
            ActiveFolderCount(it.key(), it.value());
    }
    reloadData(QString());
}

void MainWindow::settingsClosed(bool formRead, bool accountsChanged, bool interfacesChanged, int accountsBefore,
                                const QString &showListBefore)
{
    if (formRead) {
        // A count that could not be read is taken as changed: the bar and the conversations read again.
        const int accountsAfter = accountCount();
        const bool accountsMoved = accountsAfter < 0 || accountsBefore < 0 || accountsAfter != accountsBefore;
        const OptionRead showList = m_db->getOption(QStringLiteral("ShowAccountList"));
        if (accountsMoved || !showList.ok() || showList.valueOr(QStringLiteral("1")) != showListBefore)
            loadAccounts();
        if (accountsMoved && m_conversations)
            m_conversations->loadAccounts();
    }

    // A waiting signature update owns this round: nothing is started or woken.
    if (runDeferredOutboxUpdate())
        return;
    if (!accountsChanged && !interfacesChanged)
        return;
    if (!workersStarted)
        InitThreads();
    if (accountsChanged) {
        emit DoAdsNow(true);
        emit DoMessagesNow(true);
    }
    if (interfacesChanged) {
        emit DoShopwareNow();
        emit DoEbayNow();
    }
}

bool MainWindow::runDeferredOutboxUpdate()
{
    const QString update = qApp->property("doupdateebay").toString();
    if (update.isEmpty())
        return false;
    // The account dialog leaves both statements with placeholders and their values beside them.
    const QVariantList updateValues = qApp->property("doupdateebayvalues").toList();
    // The ads counted and the ads moved are the same: one unit. Not run, the update stays waiting
    // for the next close of the settings.
    const bool started = m_db->beginWork();
    const DbRead<DbRows> read = m_db->select(qApp->property("doupdateebayselect").toString(),
                                             qApp->property("doupdateebayselectvalues").toList());
    const bool moved = read.ok() && m_db->executeSQL(update, updateValues);
    if (!m_db->endWork(started, moved)) {
        reportFailedChange(tr("Die Anzeigen mit der neuen Signatur konnten nicht in den Ausgang gelegt werden, das "
                              "geschieht beim nächsten Schließen der Einstellungen."),
                           read.ok() ? m_db->lastError : read.error());
        return true;
    }
    for (const char *name : {"doupdateebay", "doupdateebayselect", "doupdateebayvalues", "doupdateebayselectvalues"})
        qApp->setProperty(name, QVariant());
    const DbRows &rows = read.value();

    int fromActive = 0;
    QMap<QString, int> fromFolders;
    for (const DbRow &row : rows) {
        const QString folder = row.value(QStringLiteral("folderactive")).toString();
        if (folder.toInt() == 0)
            ++fromActive;
        else if (folder != QLatin1String("-9"))
            ++fromFolders[folder];
    }
    if (!m_folderModel)
        return true;
    if (fromActive)
        m_folderModel->ChangeFolderCount(-9, -fromActive, false, false);
    for (auto it = fromFolders.cbegin(); it != fromFolders.cend(); ++it)
        m_folderModel->ChangeFolderCount(it.key().toInt(), -it.value(), false, false);
    m_folderModel->ChangeFolderCount(-2, rows.size(), false, false);
    return true;
}

void MainWindow::SyncComplete(int active, int paused, int deleted, int outgoing)
{
    if (!m_folderModel)
        return;
    m_folderModel->ChangeFolderCount(-9, active, true, false);
    m_folderModel->ChangeFolderCount(-8, deleted, true, false);
    m_folderModel->ChangeFolderCount(-7, paused, true, false);
    m_folderModel->ChangeFolderCount(-2, outgoing, true, false);
}

void MainWindow::ActiveFolderCount(int folder, int count)
{
    if (m_folderModel)
        m_folderModel->ChangeFolderCount(folder, count, true, false);
}

void MainWindow::updateStatusBar(const QString &text, int maximum, int value)
{
    ui->progressTotal->setMaximum(maximum);
    ui->progressTotal->setValue(value);
    // Workers send their failures here, with what a peer answered: no secret the program knows shows.
    ui->StatusInfoLabel->setText(QTime::currentTime().toString(QStringLiteral("HH:mm")) + tr(" Uhr - ")
                                 + SecretValues::mask(text));
    const bool textShown = !text.isEmpty() && text != QLatin1String("...");
    const bool running = value > 0 && value != maximum;
    ui->StatusInfoLabel->setVisible(textShown);
    // A round's last text (cut, refused or done) stays in view after its bar is full, until the
    // next text replaces it.
    ui->progressTotal->setVisible(running);
    ui->StatusFrame->setVisible(running || textShown);
}

void MainWindow::reportUnread(const QString &what, const QString &error)
{
    qWarning().noquote() << "A read for the window could not run:" << error;
    updateStatusBar(tr("%1 (%2). Bitte versuche es gleich noch einmal.").arg(what, shownError(Dbfunc::failureCause(error))), 0, 0);
}

void MainWindow::storeWindowOption(const QString &name, const QString &value)
{
    // What the last run kept or this one still waits to store is older than this choice.
    m_keptOptions.remove(name);
    m_fillOnly.remove(name);
    const DbOutcome stored = m_db->storeOption(name, value);
    if (stored.ok()) {
        m_pendingOptions.remove(name);
        return;
    }
    if (mayWaitFor(stored.error())) {
        m_pendingOptions.insert(name, value);
        retryPendingOptions(stored.error());
        return;
    }
    qWarning().noquote() << "Option" << name << "could not be stored:" << stored.error();
    updateStatusBar(tr("Die Einstellung konnte nicht gespeichert werden (%1).").arg(shownError(Dbfunc::failureCause(stored.error()))), 0, 0);
}

void MainWindow::recAdsSyncStatus(bool running)
{
    ui->actionAlle_Konten_aktualisieren->setText(running ? tr("Alle Konten aktualisieren (läuft...)")
                                                         : tr("Alle Konten aktualisieren"));
    ui->actionAlle_Konten_aktualisieren->setEnabled(!running);
    if (!running)
        workerPassEnded();
}

void MainWindow::setIsInSyncState(bool running)
{
    ui->actionSchnittstelle_synchronisieren->setText(running ? tr("Schnittstelle synchronisieren (läuft...)")
                                                             : tr("Schnittstelle synchronisieren"));
    ui->actionSchnittstelle_synchronisieren->setEnabled(!running);
    if (!running)
        workerPassEnded();
}

namespace {
constexpr int R = Qt::UserRole;
}

// The counts and whole-euro totals of the rows shown, so they follow every row that came
// or went; a sold stage counts the sale prices. The list's total is counted again once
// rows changed, after the change is through: a paste adds its rows one by one.
void MainWindow::updateBar()
{
    QAbstractItemModel *rows = ui->itemlist->model();
    if (rows && rows != m_totalledModel) {
        m_totalledModel = rows;
        for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(rows, signal, this, &MainWindow::listTotalOutdated);
        connect(rows, &QAbstractItemModel::modelReset, this, &MainWindow::listTotalOutdated);
        connect(rows, &QAbstractItemModel::layoutChanged, this, &MainWindow::listTotalOutdated);
        connect(rows, &QAbstractItemModel::dataChanged, this, &MainWindow::listTotalOutdated);
        // A running load sets the total at its end.
        if (!listLoading())
            listTotalOutdated();
    }
    // The total comes at the load's end: until then a sum of 0 would be plainly wrong.
    if (listLoading()) {
        showSummary(tr("Anzeigen werden geladen … (%1 bisher)").arg(ui->itemlist->topLevelItemCount()));
        return;
    }
    m_selectionPriceTotal = 0;
    const QList<AdListItem *> selected = ui->itemlist->selectedItems();
    const bool sold = shownSoldStage();
    for (const AdListItem *row : selected)
        m_selectionPriceTotal += rowPrice(row, sold);
    showSummary(countText(ui->itemlist->topLevelItemCount(), tr("%1 Anzeige, %2 markiert  |  Gesamtwert: %3€, markiert: %4€"),
                          tr("%1 Anzeigen, %2 markiert  |  Gesamtwert: %3€, markiert: %4€"))
                    .arg(selected.size())
                    .arg(m_listPriceTotal)
                    .arg(m_selectionPriceTotal));
}

void MainWindow::listTotalOutdated()
{
    // A running load sums its rows as it reads them and sets the total at its end: its own
    // pieces make no count of every row, which would grow with the list (and come once more
    // after its last piece). Any other change is counted after it.
    if (!m_loadChangesRows)
        m_listTotalStale = true;
    if (m_listTotalPending)
        return;
    m_listTotalPending = true;
    QTimer::singleShot(0, this, [this] {
        m_listTotalPending = false;
        // The line still follows how many rows arrived.
        if (!listLoading() && std::exchange(m_listTotalStale, false)) {
            AdListModel *rows = ui->itemlist->adModel();
            rows->setPriceRole(priceRole(shownSoldStage()));
            m_listPriceTotal = int(rows->priceSum());
        }
        // While the conversations are shown, the status line is theirs.
        if (!conversationsShown())
            updateBar();
        updateFilterBanner();
    });
}

bool MainWindow::shownSoldStage() const
{
    AdListState shown;
    shown.folderId = m_currentFolder;
    return shown.isSoldStage();
}

int MainWindow::rowPrice(const AdListItem *row, bool soldStage)
{
    return AdListModel::priceOf(row, priceRole(soldStage));
}

int MainWindow::priceRole(bool soldStage)
{
    return soldStage ? R + 56 : R + 4;
}

// A menu entry's empty status tip clears the status line when the pointer leaves it;
// the summary comes back then.
void MainWindow::showSummary(const QString &text)
{
    // Once the end began, the status line keeps saying so.
    if (m_workersStopped)
        return;
    m_summary = text;
    statusBar()->showMessage(text);
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::StatusTip && static_cast<QStatusTipEvent *>(event)->tip().isEmpty()) {
        statusBar()->showMessage(m_summary);
        return true;
    }
    return QMainWindow::event(event);
}

void MainWindow::DisEn(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(ui->itemlist), static_cast<QWidget *>(ui->treeView),
                       static_cast<QWidget *>(ui->mainToolBar), static_cast<QWidget *>(ui->newslist),
                       static_cast<QWidget *>(ui->CommunityView), static_cast<QWidget *>(ui->SearchBarWidgetEdit)})
        w->setEnabled(enabled);
    for (QToolButton *button : qAsConst(m_filterButtons))
        button->setEnabled(enabled);
}
