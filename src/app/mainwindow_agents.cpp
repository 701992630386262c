#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QSystemTrayIcon>

// Hits read in more than a week ago go, unless marked or asked about; the worker
// does not store a hit noted in items_trash again.
void MainWindow::CleanSearchAgent()
{
    const QString sql =
        m_db->isMysql
            ? QStringLiteral("SELECT * FROM items WHERE readin IS NOT NULL AND folderold = -5 AND marker = 0 AND "
                             "questionsend = 0 AND DATE_ADD(readin, INTERVAL 7 DAY) < CURRENT_DATE()")
            : QStringLiteral("SELECT * FROM items WHERE folderold = -5 AND marker = 0 AND questionsend = 0 AND "
                             "DATE(readin)< datetime('now','-7 day')");
    const DbRows hits = m_db->select(sql);
    if (hits.isEmpty())
        return;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const DbRow &hit : hits) {
        ok = m_db->executeSQL(QStringLiteral("INSERT INTO items_trash (itemid,folder) VALUES (?,?)"),
                              {hit.value(QStringLiteral("itemid")).toString(),
                               hit.value(QStringLiteral("folder")).toInt()})
             && m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"),
                                 {hit.value(QStringLiteral("id")).toInt()});
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        qWarning() << "Old search agent hits not removed";
        return;
    }
    // Pictures go only once their hits are gone for good.
    for (const DbRow &hit : hits)
        Statics::DeleteImagesFromAd(hit.value(QStringLiteral("id")).toString(), hit, m_db);
    m_trayIcon->showMessage(tr("Suchagent aufräumen"),
                            tr("Es wurden %1 alte Anzeigen aus dem Suchagenten gelöscht").arg(hits.size()),
                            QSystemTrayIcon::Information, 10000);
}
