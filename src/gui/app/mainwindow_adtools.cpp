#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"
#include "tools/imagecleaner.h"
#include "tools/sale.h"
#include "adlist/adlistitem.h"

#include <QThread>

namespace {
constexpr int R = Qt::UserRole;
constexpr char kResync[] = "2001-01-01 00:00:00";
} // namespace

// ---- maintenance jobs on the ads ----

void MainWindow::on_actionDubletten_Finder_triggered()
{
    ui->actionDubletten_Finder->setEnabled(false);
    showInformation(tr("Es wird im Hintergrund nach möglichen Dubletten gesucht, nach Abschluss des Vorgangs kann über "
                       "Filtern - Mögliche Dubletten das Ergebnis geprüft werden"));
    newMaintenanceJob(ImageCleaner::CheckDuplicates, QString())->startOnThread();
}

void MainWindow::on_actionSKU_Verbindungen_herstellen_triggered()
{
    ui->actionSKU_Verbindungen_herstellen->setEnabled(false);
    showInformation(tr("Die SKU Verbindungen werden nun hergestellt. Vermeide es solange, neue Anzeigen anzulegen "
                       "oder zu importieren."));
    newMaintenanceJob(ImageCleaner::ConnectSkus, QString())->startOnThread();
}

void MainWindow::on_actionAnzeigen_mit_fehlenden_Bildern_markieren_triggered()
{
    ui->actionAnzeigen_mit_fehlenden_Bildern_markieren->setEnabled(false);
    showInformation(tr("Anzeigen mit fehlenden Bildern werden im Hintergrund markiert. Vermeide es solange, neue "
                       "Anzeigen anzulegen oder zu importieren."));
    newMaintenanceJob(ImageCleaner::MarkMissingPictures, QString())->startOnThread();
}

void MainWindow::on_actionPlattformkategorien_der_Vorlagen_bernehmen_triggered()
{
    if (!Statics::showQuestionDialog(this, tr("Plattformkategorien"),
                                     tr("Bei dieser Aktion werden für alle aktiven und reservierte Anzeigen die "
                                        "Kategorien und Merkmale der Vorlagen übernommen. Die Anzeigen werden "
                                        "daraufhin in den Ausgang zur Überarbeitung gelegt. Fortfahren?")))
        return;
    newMaintenanceJob(ImageCleaner::TakeTemplateCategories, QString())->startOnThread();
}

void MainWindow::on_actionAnzeige_auf_Aktualit_t_pr_fen_triggered()
{
    QStringList entries;
    for (const AdListItem *row : ui->itemlist->selectedItems())
        entries << row->data(0, R + 7).toString() + QStringLiteral("|||") + row->text(0);
    if (entries.isEmpty())
        return;
    ui->actionAnzeige_auf_Aktualit_t_pr_fen->setEnabled(false);
    auto *job = new ImageCleaner(ImageCleaner::CheckAdsRunning, entries.join(QStringLiteral("§§§")));
    connect(job, &ImageCleaner::sendNotification, this, &MainWindow::sendNotification);
    connect(job, &ImageCleaner::getStatus, this, &MainWindow::updateStatusBar);
    connect(job, &ImageCleaner::setAdIsOk, this, &MainWindow::setAdIsOk);
    connect(job, &ImageCleaner::setCanCheckAds, this, &MainWindow::setCanCheckAds);
    // The online check ends without finished(): its end frees the job and its thread.
    connect(job, &ImageCleaner::setCanCheckAds, job, &QObject::deleteLater);
    QThread *thread = job->startOnThread();
    connect(job, &ImageCleaner::setCanCheckAds, thread, &QThread::quit);
}

void MainWindow::setAdIsOk(bool ok, QString itemId, QString price)
{
    for (int i = 0; i < ui->itemlist->topLevelItemCount(); ++i) {
        AdListItem *row = ui->itemlist->topLevelItem(i);
        if (row->data(0, R + 7).toString() != itemId)
            continue;
        row->setData(0, R + 25, ok ? QStringLiteral("ACTIVE") : QStringLiteral("DELETEDAGENT"));
        if (!price.isEmpty())
            row->setData(0, R + 4, price);
        return;
    }
}

void MainWindow::setCanCheckAds()
{
    ui->actionAnzeige_auf_Aktualit_t_pr_fen->setEnabled(true);
}

// ---- shop interfaces, sale and conversations of the selected ads ----

void MainWindow::on_actionAnzeige_ber_Schnittstelle_abgleichen_triggered()
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &id : selectedAdIds()) {
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET external_change=? WHERE id=?"),
                              {QLatin1String(kResync), Dbfunc::idValue(id)});
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        reportFailedChange(tr("Die Artikel konnten nicht zum Abgleich vorgemerkt werden."), m_db->lastError);
        return;
    }
    showInformation(tr("Die ausgewählten Artikel werden mit der nächsten Einlesung über die externe Schnittstelle "
                       "synchronisiert"));
    emit DoShopwareNow();
    emit DoEbayNow();
}

void MainWindow::on_action_nderungsdatum_der_Auswahl_zur_cksetzen_triggered()
{
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const QString &id : selectedAdIds()) {
        const DbRead<QString> article =
            m_db->selectOne(QStringLiteral("SELECT externalid FROM items WHERE id=?"), {Dbfunc::idValue(id)});
        ok = article.ok();
        // Every ad of the article is read in again, not only the selected one.
        if (ok && !article.value().isEmpty())
            ok = m_db->executeSQL(QStringLiteral("UPDATE items SET external_change=? WHERE externalid=?"),
                                  {QLatin1String(kResync), article.value()});
        if (!ok)
            break;
    }
    if (!m_db->endWork(started, ok)) {
        reportFailedChange(tr("Die Artikel konnten nicht zum Abgleich vorgemerkt werden."), m_db->lastError);
        return;
    }
    on_actionSchnittstellen_zur_cksetzen_triggered();
}

void MainWindow::on_actionBeschreibung_der_Vorlagen_bernehmen_triggered()
{
    int updated = 0;
    const bool started = m_db->beginWork();
    const DbRead<DbRows> ads = m_db->select(QStringLiteral("SELECT id, externalid FROM items WHERE (folder=-9 OR folder=-7 OR "
                                                           "folder=-2 OR folder=-3) AND externalid <> ''"));
    bool ok = ads.ok();
    for (const DbRow &ad : ok ? ads.value() : DbRows()) {
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT `desc` FROM items WHERE externalid=? AND folder > 0"),
                                                 {ad.value(QStringLiteral("externalid"))});
        ok = read.ok();
        if (!ok)
            break;
        const DbRows &templates = read.value();
        if (templates.isEmpty())
            continue;
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET `desc`=? WHERE id=?"),
                              {templates.first().value(QStringLiteral("desc")).toString(), ad.value(QStringLiteral("id"))});
        if (!ok)
            break;
        ++updated;
    }
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Die Beschreibungen konnten nicht übernommen werden: %1").arg(shownError(Dbfunc::failureCause(m_db->lastError))), 2);
        return;
    }
    showInformation(tr("Der Vorgang wurde erfolgreich abgeschlossen, %1 wurden aktualisiert").arg(updated));
}

void MainWindow::on_actionVerkauft_triggered()
{
    int price = 0;
    QStringList ids;
    for (const AdListItem *row : ui->itemlist->selectedItems()) {
        price += row->data(0, R + 4).toString().toInt();
        ids << row->data(0, R + 13).toString();
    }
    Sale::showInDock(this, price, ids);
}

void MainWindow::on_actionKonversationen_zur_Anzeige_triggered()
{
    const QStringList ids = selectedAdIds();
    if (ids.isEmpty() || !m_conversations)
        return;
    if (m_currentFolder == -10 || m_currentFolder > 0) {
        // The active folder shows the running ads made from the selected ones, once.
        parentAds = ids;
        m_currentFolder = -9;
        m_currentActiveSubfolder = -9;
        m_folderModel->selectFolderWithId(-9);
        reloadData(QString());
        return;
    }
    const DbRead<DbRows> adRead = m_db->select(QStringLiteral("SELECT sale_convid, id, itemid, kalaydoid, marktdeid, quokaid FROM "
                                                               "items WHERE id=?"),
                                                {Dbfunc::idValue(ids.first())});
    if (!adRead.ok()) {
        reportUnread(tr("Die Konversationen zur Anzeige konnten nicht gelesen werden"), adRead.error());
        return;
    }
    const DbRow ad = adRead.value().value(0);
    if (ad.isEmpty())
        return;
    QStringList adIds{ad.value(QStringLiteral("itemid")).toString().remove(QStringLiteral("S_")),
                      ad.value(QStringLiteral("kalaydoid")).toString(), ad.value(QStringLiteral("marktdeid")).toString(),
                      ad.value(QStringLiteral("quokaid")).toString()};
    const DbRead<DbRows> platforms = m_db->select(QStringLiteral("SELECT ip_itemid FROM ip_items_platforms WHERE ip_parentid=? "
                                                                 "AND ip_itemid IS NOT NULL AND ip_itemid <> ''"),
                                                  {ad.value(QStringLiteral("id"))});
    if (!platforms.ok()) {
        reportUnread(tr("Die Konversationen zur Anzeige konnten nicht gelesen werden"), platforms.error());
        return;
    }
    for (const DbRow &row : platforms.value())
        adIds << row.value(QStringLiteral("ip_itemid")).toString();
    QStringList quoted;
    // The conversation list reads the filter apart and binds each id.
    for (const QString &id : qAsConst(adIds))
        quoted << QLatin1Char('\'') + QString(id).remove(QLatin1Char('\'')) + QLatin1Char('\'');
    QString filter = quoted.join(QLatin1Char(','));

    ShowConversationen(false, nullptr);
    if (m_currentFolder == -9 && m_currentActiveSubfolder != 0 && m_currentActiveSubfolder != -9) {
        m_conversations->setBackFolder(m_currentActiveSubfolder);
    } else {
        if (m_currentFolder != -9)
            m_currentActiveSubfolder = 0;
        m_conversations->setBackFolder(m_currentFolder);
    }
    const int sale = ad.value(QStringLiteral("sale_convid")).toInt();
    const bool soldFolder = m_currentFolder == -6 || (m_currentFolder <= -21 && m_currentFolder >= -24);
    if (soldFolder && sale > 0)
        filter = QStringLiteral("c.id = %1").arg(sale);
    m_conversations->loadData(0, filter, false);
    m_folderModel->selectFolderWithId(-4);
}
