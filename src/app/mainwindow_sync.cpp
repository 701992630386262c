// Workstation synchronisation of the network edition: this workstation's
// presence in "clients" and the actions other workstations left in "clients_info".
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QTimer>
#include <QTreeWidget>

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

void MainWindow::applyClientAction(const QString &action)
{
    // The conversation actions wait for the conversations panel; only the ad
    // markers apply to this window.
    if (!action.contains(QLatin1String("mainmarker:")))
        return;
    const QStringList fields = action.split(QLatin1Char(':'));
    if (fields.size() < 3)
        return;
    if (QTreeWidgetItem *row = IsItemWithIdHere(fields.at(1)))
        row->setData(0, Qt::UserRole + 15, fields.at(2).toInt());
}

void MainWindow::fixWindowTitleToMySql()
{
    setWindowTitle(windowTitle().replace(QStringLiteral("Version"), QStringLiteral("MySQL - Version")));
}

void MainWindow::loadLiveFromExternalId(QString externalId)
{
    Q_UNUSED(externalId)
}
