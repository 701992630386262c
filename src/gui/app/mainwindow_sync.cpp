// Workstation synchronisation of the network edition: this workstation's
// presence in "clients" and the actions other workstations left in "clients_info".
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/noticegate.h"
#include "common/statics.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"
#include "storage/serverreachability.h"
#include "adlist/adlistitem.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/itemlistwidget.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QTimer>
#include <QtConcurrent>

#include <utility>

void MainWindow::ReCheck()
{
    if (m_workersStopped)
        return;
    if (m_db && m_db->isMysql) {
        const QString name = Statics::GetComputerNameFromPC();
        // The server's clock stamps the presence, so workstations with a wrong
        // clock or time zone still count as present for the others.
        const QString stamp = QStringLiteral("DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s')");
        // A read or write that did not run waits for the next round; the presence is only late then.
        const DbRead<DbRows> present = m_db->select(QStringLiteral("SELECT id FROM clients WHERE pcname = ?"), {name});
        const bool stamped =
            present.ok()
            && (present.value().isEmpty()
                    ? m_db->executeSQL(QStringLiteral("INSERT INTO clients (lastupdate, pcname) VALUES (") + stamp
                                           + QStringLiteral(", ?)"),
                                       {name})
                    : m_db->executeSQL(QStringLiteral("UPDATE clients SET lastupdate = ") + stamp
                                           + QStringLiteral(" WHERE pcname = ?"),
                                       {name}));
        if (!stamped)
            qWarning().noquote() << "Workstation presence not stored:" << (present.ok() ? m_db->lastError : present.error());
        const DbRead<DbRows> actions = m_db->select(QStringLiteral("SELECT * FROM clients_info WHERE pcname = ?"), {name});
        if (!actions.ok())
            qWarning().noquote() << "Actions of other workstations not read:" << actions.error();
        for (const DbRow &row : actions.ok() ? actions.value() : DbRows()) {
            // Taken off the list first, so an action is never applied twice.
            if (!m_db->executeSQL(QStringLiteral("DELETE FROM clients_info WHERE id = ?"), {row.value(QStringLiteral("id"))})) {
                qWarning().noquote() << "Action of another workstation left for the next round:" << m_db->lastError;
                break;
            }
            applyClientAction(row.value(QStringLiteral("action")).toString());
        }
        // Renamed or emptied folders change no counter: no entry tells of them.
        followOtherWorkstations();
    }
    QTimer::singleShot(kReCheckMs, this, &MainWindow::ReCheck);
}

void MainWindow::followOtherWorkstations(bool counted)
{
    if (m_workersStopped || !m_folderModel || !m_db || !m_db->isMysql)
        return;
    m_followPending = true;
    m_followCounted = m_followCounted || counted;
    // The window's own change of many ads, or a dialog of it, works on the tree as it is: it goes first.
    if (m_followRunning || adListLocked() || qApp->property("windowIsOpen").toInt() == 1)
        return;
    m_followPending = false;
    m_followRunning = true;
    const bool listToo = std::exchange(m_followCounted, false);
    const quint64 version = m_folderModel->structureVersion();
    const QSet<int> known = m_folderModel->followedIds();
    m_followRead = QtConcurrent::run([known] {
        std::optional<FolderTreeBuilder::Lines> lines;
        QString connection;
        {
            Dbfunc db(true, QStringLiteral("FolderFollow"));
            connection = db.connectionName();
            FolderTreeBuilder::Lines read;
            if (db.lastError.isEmpty() && FolderTreeBuilder::readLines(&db, known, read))
                lines = std::move(read);
        }
        QSqlDatabase::removeDatabase(connection);
        return lines;
    });
    auto *watcher = new QFutureWatcher<std::optional<FolderTreeBuilder::Lines>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, version, listToo] {
        watcher->deleteLater();
        followReadEnded(watcher->result(), version, listToo);
    });
    watcher->setFuture(m_followRead);
}

void MainWindow::followReadEnded(const std::optional<FolderTreeBuilder::Lines> &lines, quint64 version,
                                 bool counted)
{
    m_followRunning = false;
    // A failed read changes nothing: the next entry or check reads again.
    if (m_workersStopped || !m_folderModel || !lines) {
        m_followCounted = m_followCounted || counted;
        return;
    }
    // A folder this window added or removed while the read ran may be missing from it or still in it.
    if (version != m_folderModel->structureVersion() || adListLocked()
        || qApp->property("windowIsOpen").toInt() == 1) {
        m_followPending = true;
        m_followCounted = m_followCounted || counted;
    } else {
        applyFollowedTree(*lines, counted);
    }
    if (m_followPending)
        followOtherWorkstations();
}

// The tree takes the folders as they stand now. The shown folder stays shown where it is left;
// where it went, the nearest folder above it that can be shown takes its place, else "Aktiv",
// and the list shows what that folder holds. The list of a tree that stayed as it was is
// compared only after a count entry: a hundred thousand ids are not read at every check.
void MainWindow::applyFollowedTree(const FolderTreeBuilder::Lines &lines, bool counted)
{
    FolderNode *current = currentFolderNode();
    QList<int> above;
    QStringList below;
    if (current) {
        for (const FolderNode *up = current->parentItem(); up; up = up->parentItem())
            above << up->id;
        FolderModel::getAllMyKids(current, below);
    }
    if (!m_folderModel->followLines(lines)) {
        if (counted)
            compareShownList();
        return;
    }
    if (!current || m_folderModel->findFolderWithId(current->id) == current) {
        QStringList belowNow;
        if (current)
            FolderModel::getAllMyKids(current, belowNow);
        // A folder shown with its sub-folders lists other folders now.
        if (belowNow != below && !conversationsShown())
            reloadData(QString());
        else
            compareShownList();
        return;
    }
    int successor = -9;
    for (int id : qAsConst(above)) {
        FolderNode *node = m_folderModel->findFolderWithId(id);
        if (node && (m_folderModel->flags(m_folderModel->indexOfNode(node)) & Qt::ItemIsSelectable)) {
            successor = id;
            break;
        }
    }
    m_folderModel->selectFolderWithId(successor);
    showCurrentFolderAnew();
}

void MainWindow::watchServerReachability()
{
    // Queued: the report may come from inside a statement of this very window.
    connect(ServerReachability::instance(), &ServerReachability::reachabilityChanged, this,
            &MainWindow::serverReachabilityChanged, Qt::QueuedConnection);
}

void MainWindow::serverReachabilityChanged(bool reachable)
{
    if (m_workersStopped)
        return;
    // What was read while the server was gone is missing from the list.
    if (reachable)
        reloadData(QString());
    // The box of the last change is stale now: each outage leaves one box at a time, not a pile.
    NoticeGate::instance()->showMessage(this, reachable ? ServerReachability::backText() : ServerReachability::lostText(),
                                        reachable ? 0 : 1, QStringLiteral("serverreachability"));
}

void MainWindow::applyClientAction(const QString &action)
{
    const QStringList fields = action.split(QLatin1Char(':'));
    const QString id = fields.value(1);
    if (action.contains(QLatin1String("mainmarker:"))) {
        if (fields.size() < 3)
            return;
        if (AdListItem *row = IsItemWithIdHere(id))
            row->setData(0, Qt::UserRole + 15, fields.at(2).toInt());
        return;
    }
    // The conversation actions need the panel; without it they fall through unapplied.
    if (!m_conversations)
        return;
    if (action.contains(QLatin1String("convmarker:"))) {
        m_conversations->findAndUpdate(id);
    } else if (action.contains(QLatin1String("convremove:"))) {
        m_conversations->findAndRemove(id);
        UpdateButtons();
    } else if (action.contains(QLatin1String("convmove:"))) {
        if (fields.value(2) == QString::number(m_conversations->currentFolder))
            return;
        m_conversations->findAndRemove(id);
        UpdateButtons();
    }
}

void MainWindow::fixWindowTitleToMySql()
{
    setWindowTitle(windowTitle().replace(QStringLiteral("Version"), QStringLiteral("MySQL - Version")));
}

void MainWindow::loadLiveFromExternalId(QString externalId)
{
    Q_UNUSED(externalId)
}
