// Workstation synchronisation of the network edition: this workstation's
// presence in "clients" and the actions other workstations left in "clients_info".
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "common/statics.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"
#include "storage/serverreachability.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"

#include <QDebug>
#include <QTimer>

void MainWindow::ReCheck()
{
    if (m_workersStopped)
        return;
    if (m_db && m_db->isMysql) {
        const QString name = Statics::GetComputerNameFromPC();
        // The server's clock stamps the presence, so workstations with a wrong
        // clock or time zone still count as present for the others.
        const QString stamp = QStringLiteral("DATE_FORMAT(NOW(), '%Y-%m-%d %H:%i:%s')");
        if (m_db->select(QStringLiteral("SELECT id FROM clients WHERE pcname = ?"), {name}).isEmpty())
            m_db->executeSQL(QStringLiteral("INSERT INTO clients (lastupdate, pcname) VALUES (") + stamp
                                 + QStringLiteral(", ?)"),
                             {name});
        else
            m_db->executeSQL(QStringLiteral("UPDATE clients SET lastupdate = ") + stamp
                                 + QStringLiteral(" WHERE pcname = ?"),
                             {name});
        const DbRows actions = m_db->select(QStringLiteral("SELECT * FROM clients_info WHERE pcname = ?"), {name});
        for (const DbRow &row : actions) {
            applyClientAction(row.value(QStringLiteral("action")).toString());
            m_db->executeSQL(QStringLiteral("DELETE FROM clients_info WHERE id = ?"), {row.value(QStringLiteral("id"))});
        }
    }
    QTimer::singleShot(kReCheckMs, this, &MainWindow::ReCheck);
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
    // The box of the last change is stale now: each outage leaves one box at a time, not a pile.
    if (m_serverBox)
        m_serverBox->reject();
    // What was read while the server was gone is missing from the list.
    if (reachable)
        reloadData(QString());
    auto *box = new ConfirmDialog(this, QString(),
                                  reachable ? ServerReachability::backText() : ServerReachability::lostText(), true,
                                  reachable ? 0 : 1, false);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_serverBox = box;
    DialogRunner::exec(box);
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
