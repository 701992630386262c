#include "app/mainwindow.h"
#include "adlist/adlistitem.h"
#include "common/counttext.h"
#include "common/jsonparse.h"
#include "ui_mainwindow.h"

#include "adlist/agentfolder.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "common/marketplacehosts.h"
#include "common/mynetworkaccessmanager.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "conversations/questiondialog.h"
#include "searchagent/newsearch.h"
#include "searchagent/searchagentsetup.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSystemTrayIcon>
#include <QUrl>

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
    const DbRead<DbRows> read = m_db->select(sql);
    // Unread, the old hits stay for the next clean-up.
    if (!read.ok()) {
        qWarning().noquote() << "Old search agent hits could not be read:" << read.error();
        return;
    }
    const DbRows &hits = read.value();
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
    showTrayMessage(tr("Suchagent aufräumen"),
                    countText(hits.size(), tr("Es wurde %1 alte Anzeige aus dem Suchagenten gelöscht"),
                              tr("Es wurden %1 alte Anzeigen aus dem Suchagenten gelöscht")));
}

void MainWindow::on_actionNeue_Suche_triggered()
{
    if (m_accountNames.isEmpty()) {
        Statics::showMessage(this, tr("Für einen Suchagenten benötigst Du ein aktives Konto auf einer beliebigen "
                                      "Kleinanzeigen Plattform"),
                             0);
        return;
    }
    NewSearch dialog(QString(), QString(), 5, 1, 1, QString(), this, false, QString(), QString());
    if (runWindowModal(&dialog) != QDialog::Accepted)
        return;
    const FolderNode *current = currentFolderNode();
    const int folder = current && current->modul == -1 ? current->id : 0;
    const int id = m_db->insertSql(
        QStringLiteral("INSERT INTO searchquery (ignorekeywords,emailnotify,pluginhash,lastexecute,active,syncsteps,"
                       "hasread,title,ownurl,soundfile,folder) VALUES (?,?,'','2001-01-01 00:00:00',?,?,?,?,?,?,?)"),
        {dialog.GetIgnoreKeywords(), dialog.GetEmailNotify() ? 1 : 0, dialog.GetActive(), dialog.GetSteps(),
         dialog.GetHasRead(), dialog.GetSearchName(), dialog.GetSearchUrl(), dialog.GetSoundFile(), folder});
    if (id <= 0)
        return;
    m_folderModel->addToSearchAgent(dialog.GetSearchName(), AgentFolder::folderIdOf(id), folder);
    showTrayMessage(tr("Neue Suche angelegt"), tr("Die neuen Suchergebnisse folgen mit der nächsten Aktualisierung"),
                    3000);
    emit DoSearchNow(true);
}

void MainWindow::on_actionEinstellungenSuchagent_triggered()
{
    SearchAgentSetup dialog(this, m_db);
    runWindowModal(&dialog);
}

DbRead<DbRow> MainWindow::agentRow(const FolderNode *node)
{
    if (!node)
        return DbRead<DbRow>::read(DbRow());
    const DbRead<DbRows> rows =
        m_db->select(QStringLiteral("SELECT * FROM searchquery WHERE id=?"), {AgentFolder::agentIdOf(node->id)});
    if (!rows.ok())
        return rows.failedAs<DbRow>();
    return DbRead<DbRow>::read(rows.value().value(0));
}

void MainWindow::on_actionSuche_bearbeiten_triggered()
{
    FolderNode *node = currentFolderNode();
    const DbRead<DbRow> read = agentRow(node);
    if (!read.ok()) {
        reportUnread(tr("Der Suchagent konnte nicht gelesen werden"), read.error());
        return;
    }
    const DbRow &row = read.value();
    if (row.isEmpty())
        return;
    const auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
    NewSearch dialog(node->name.trimmed(), text("ownurl"), text("syncsteps").toInt(), text("hasread").toInt(),
                     text("active").toInt(), text("pluginhash"), this, text("emailnotify").toInt() == 1,
                     text("soundfile"), text("ignorekeywords"));
    if (runWindowModal(&dialog) != QDialog::Accepted)
        return;
    const bool ok = m_db->executeSQL(
        QStringLiteral("UPDATE searchquery SET ignorekeywords=?,emailnotify=?,soundfile=?,pluginhash='',"
                       "lastexecute='2001-01-01 00:00:00',active=?,syncsteps=?,hasread=?,title=?,ownurl=? WHERE id=?"),
        {dialog.GetIgnoreKeywords(), dialog.GetEmailNotify() ? 1 : 0, dialog.GetSoundFile(), dialog.GetActive(),
         dialog.GetSteps(), dialog.GetHasRead(), dialog.GetSearchName(), dialog.GetSearchUrl(),
         AgentFolder::agentIdOf(node->id)});
    if (!ok) {
        reportFailedChange(tr("Der Suchagent konnte nicht gespeichert werden."), m_db->lastError);
        return;
    }
    emit m_folderModel->layoutAboutToBeChanged();
    node->name = dialog.GetSearchName();
    node->active = dialog.GetActive() == 1;
    emit m_folderModel->layoutChanged();
    emit DoSearchNow(true);
}

void MainWindow::on_actionSuche_im_Browser_anzeigen_triggered()
{
    const DbRead<DbRow> read = agentRow(currentFolderNode());
    if (!read.ok()) {
        reportUnread(tr("Der Suchagent konnte nicht gelesen werden"), read.error());
        return;
    }
    const DbRow &row = read.value();
    if (row.isEmpty())
        return;
    const QString browser = Statics::getBrowserPath(m_db);
    QString addresses = row.value(QStringLiteral("ownurl")).toString();
    addresses.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    for (const QString &address : addresses.split(QLatin1Char('\r'))) {
        // Stored addresses open only as web pages.
        const QUrl url(address.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
            Statics::openUrl(url.toString(QUrl::FullyEncoded), browser);
    }
}

// Switches agents on or off in one transaction; the tree shows it only once stored.
// With `stopAtMissing` the first node without an agent row ends the list.
bool MainWindow::setAgentsActive(const QList<FolderNode *> &nodes, bool active, bool stopAtMissing)
{
    QList<FolderNode *> changed;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (FolderNode *node : nodes) {
        const DbRead<DbRow> row = agentRow(node);
        ok = row.ok();
        if (!ok)
            break;
        if (row.value().isEmpty()) {
            if (stopAtMissing)
                break;
            continue;
        }
        ok = m_db->executeSQL(QStringLiteral("UPDATE searchquery SET active = ? WHERE id =?"),
                              {active ? 1 : 0, AgentFolder::agentIdOf(node->id)});
        if (!ok)
            break;
        changed << node;
    }
    if (!m_db->endWork(started, ok)) {
        reportFailedChange(tr("Der Suchagent konnte nicht umgeschaltet werden."), m_db->lastError);
        return false;
    }
    for (FolderNode *node : changed)
        node->active = active;
    m_folderModel->updateNodes();
    return true;
}

void MainWindow::on_actionSuchagent_aktivieren_triggered()
{
    FolderNode *node = currentFolderNode();
    if (node)
        setAgentsActive({node}, !node->active, false);
}

void MainWindow::on_actionAlle_Agenten_im_Ordner_deaktivieren_triggered()
{
    if (FolderNode *folder = currentFolderNode())
        setAgentsActive(folder->children(), false, true);
}

void MainWindow::on_actionAlle_Agenten_im_Ordner_aktivieren_triggered()
{
    if (FolderNode *folder = currentFolderNode())
        setAgentsActive(folder->children(), true, true);
}

void MainWindow::on_actionDiesen_Agenten_als_gelesen_markieren_triggered()
{
    FolderNode *node = currentFolderNode();
    if (!node)
        return;
    QList<FolderNode *> agents;
    if (node->modul == -1) {
        for (FolderNode *child : node->children()) {
            if (child->modul == -1)
                agents << child->children();
            else
                agents << child;
        }
    } else {
        agents << node;
    }
    QList<FolderNode *> marked;
    const bool started = m_db->beginWork();
    bool ok = true;
    for (FolderNode *agent : qAsConst(agents)) {
        const DbRead<DbRow> row = agentRow(agent);
        ok = row.ok();
        if (!ok)
            break;
        if (row.value().isEmpty())
            continue;
        ok = m_db->executeSQL(QStringLiteral("UPDATE items SET messageunread=0 WHERE folder=?"), {agent->id});
        if (!ok)
            break;
        marked << agent;
    }
    if (!m_db->endWork(started, ok)) {
        reportFailedChange(tr("Die Treffer konnten nicht als gesehen markiert werden."), m_db->lastError);
        return;
    }
    bool listShown = node->modul == -1 && m_currentFolder == node->id;
    for (FolderNode *agent : qAsConst(marked)) {
        m_folderModel->ChangeFolderCount(agent->id, 0, true, false);
        listShown = listShown || m_currentFolder == agent->id;
    }
    if (listShown) {
        emit ui->itemlist->model()->layoutAboutToBeChanged();
        for (int i = 0; i < ui->itemlist->topLevelItemCount(); ++i) {
            AdListItem *row = ui->itemlist->topLevelItem(i);
            if (row->data(0, Qt::UserRole + 18).toInt() > 0)
                row->setData(0, Qt::UserRole + 18, 0);
        }
        emit ui->itemlist->model()->layoutChanged();
    }
}

void MainWindow::on_actionAlle_Suchagenten_leeren_triggered()
{
    DbRows removed;
    const bool started = m_db->beginWork();
    const DbRead<DbRows> agentsRead = m_db->select(QStringLiteral("SELECT id,title FROM searchquery"));
    bool ok = agentsRead.ok();
    const DbRows agents = ok ? agentsRead.value() : DbRows();
    for (const DbRow &agent : agents) {
        const int folder = AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt());
        const DbRead<DbRows> hitsRead = m_db->select(QStringLiteral("SELECT * FROM items WHERE folder=?"), {folder});
        ok = hitsRead.ok();
        if (!ok)
            break;
        const DbRows &hits = hitsRead.value();
        for (int i = 0; ok && i < hits.size(); ++i) {
            const DbRow &hit = hits.at(i);
            ok = m_db->executeSQL(QStringLiteral("INSERT INTO items_trash (itemid,folder) VALUES (?,?)"),
                                  {hit.value(QStringLiteral("itemid")).toString(), folder})
                 && m_db->executeSQL(QStringLiteral("DELETE FROM items WHERE id=?"),
                                     {hit.value(QStringLiteral("id")).toInt()});
            updateStatusBar(tr("Räume %1 auf").arg(agent.value(QStringLiteral("title")).toString()), hits.size(),
                            i + 1);
        }
        if (!ok)
            break;
        removed << hits;
    }
    if (!m_db->endWork(started, ok)) {
        updateStatusBar(tr("Fertig"), 100, 100);
        reportFailedChange(tr("Der Suchagent konnte nicht geleert werden."), m_db->lastError);
        return;
    }
    for (const DbRow &hit : qAsConst(removed))
        Statics::DeleteImagesFromAd(hit.value(QStringLiteral("id")).toString(), hit, m_db);
    for (const DbRow &agent : agents)
        m_folderModel->ChangeFolderCount(AgentFolder::folderIdOf(agent.value(QStringLiteral("id")).toInt()), 0, true,
                                         false);
    showTrayMessage(tr("Suchagent aufräumen"), tr("Der Suchagent wurde geleert"));
    updateStatusBar(tr("Fertig"), 100, 100);
}

void MainWindow::on_actionNeue_Suchergebnisse_anzeigen_triggered()
{
    storeWindowOption(QStringLiteral("actionNeue_Suchergebnisse_anzeigen"),
                      ui->actionNeue_Suchergebnisse_anzeigen->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainWindow::on_actionDiesen_Anbieter_berwachen_triggered()
{
    if (!Statics::showQuestionDialog(this, tr("Überwachen"),
                                     tr("Möchtest Du eine Überwachung für die ausgewählten Käufer einrichten?")))
        return;
    QStringList ids;
    for (const AdListItem *row : ui->itemlist->selectedItems())
        ids << row->data(0, Qt::UserRole + 13).toString();
    watchNextSeller(ids);
}

DbRead<QString> MainWindow::marketplaceWebHost()
{
    const OptionRead host = m_db->getOption(QStringLiteral("ekwebhost"));
    if (!host.ok())
        return DbRead<QString>::failed(host.error());
    return DbRead<QString>::read(host.valueOr(QLatin1String(MarketplaceHosts::EbayKlHome)));
}

// One hit page at a time, fetched without blocking the window; the next hit follows its answer.
void MainWindow::watchNextSeller(QStringList ids)
{
    while (!ids.isEmpty()) {
        const DbRead<DbRows> read =
            m_db->select(QStringLiteral("SELECT * FROM items WHERE id=?"), {Dbfunc::idValue(ids.takeFirst())});
        if (!read.ok()) {
            reportUnread(tr("Der Treffer konnte nicht gelesen werden, die Überwachung wurde angehalten"), read.error());
            return;
        }
        const DbRow hit = read.value().value(0);
        if (hit.isEmpty())
            continue;
        const QString seoUrl = hit.value(QStringLiteral("seourl")).toString();
        const bool ebay = hit.value(QStringLiteral("ebay_active")).toInt() == 1;
        if (listState().isAgentView() && (seoUrl.contains(QLatin1String("||")) || (!seoUrl.isEmpty() && !ebay))) {
            Statics::showMessage(this, tr("Dieser Marktplatz wird noch nicht unterstützt"), 0);
            continue;
        }
        if (!ebay)
            continue;
        const QString adId = hit.value(QStringLiteral("itemid")).toString().remove(QStringLiteral("S_"));
        const DbRead<QString> host = marketplaceWebHost();
        if (!host.ok()) {
            reportUnread(tr("Die Adresse des Marktplatzes konnte nicht gelesen werden, die Überwachung wurde angehalten"),
                         host.error());
            return;
        }
        QUrl page(host.value());
        page.setPath(QStringLiteral("/s-anzeige/adId/") + adId);
        QNetworkRequest request(page);
        request.setTransferTimeout(30000);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!m_agentNetwork)
            m_agentNetwork = new MyNetworkAccessManager(this);
        QNetworkReply *reply = m_agentNetwork->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, ids] {
            const QString text = lenientUtf8(ReplyBody::read(reply).bytes);
            reply->deleteLater();
            if (watchSellerOfPage(text))
                watchNextSeller(ids);
        });
        return;
    }
}

// False ends the whole watch: the page names no seller.
bool MainWindow::watchSellerOfPage(const QString &page)
{
    const QString listMark = QStringLiteral("/s-bestandsliste.html");
    const QString proMark = QStringLiteral("/pro/");
    if (!page.contains(listMark) && !page.contains(proMark))
        return true;
    QString seller = Statics::getstr(page, listMark, QStringLiteral("\""));
    QString path = listMark;
    if (seller.isEmpty()) {
        seller = Statics::getstr(page, proMark, QStringLiteral("\""));
        path = proMark;
    }
    const QString name = Statics::getstr(page, QStringLiteral("Nachricht an "), QStringLiteral(" und"));
    if (seller.isEmpty() || name.isEmpty()) {
        Statics::showMessage(this, tr("Dieser Nutzer kann nicht überwacht werden, Bestandsliste nicht gefunden"), 1);
        return false;
    }
    const DbRead<QString> host = marketplaceWebHost();
    if (!host.ok()) {
        reportUnread(tr("Die Adresse des Marktplatzes konnte nicht gelesen werden, die Überwachung wurde angehalten"),
                     host.error());
        return false;
    }
    const QString address = host.value() + path + seller;
    const DbRead<int> watched = m_db->selectCount(QStringLiteral("SELECT id FROM searchquery WHERE ownurl LIKE ?"),
                                                  {QLatin1Char('%') + address + QLatin1Char('%')});
    if (!watched.ok()) {
        reportUnread(tr("Die Suchagenten konnten nicht gelesen werden, die Überwachung wurde angehalten"), watched.error());
        return false;
    }
    qInfo() << "Validate" << address << name << watched.value();
    if (watched.value() > 0) {
        Statics::showMessage(this, tr("Den Nutzer %1 überwachen wir bereits").arg(name), 0);
        return true;
    }
    const QString title = tr("Anzeigen von %1").arg(name);
    const int id = m_db->insertSql(
        QStringLiteral("INSERT INTO searchquery (ignorekeywords,emailnotify,pluginhash,lastexecute,active,syncsteps,"
                       "hasread,title,ownurl,soundfile) VALUES ('',0,'','2001-01-01 00:00:00',1,5,1,?,?,'')"),
        {title, address});
    if (id <= 0) {
        reportFailedChange(tr("Die Überwachung von %1 konnte nicht angelegt werden.").arg(name.toHtmlEscaped()), m_db->lastError);
        return false;
    }
    m_folderModel->addToSearchAgent(title, AgentFolder::folderIdOf(id), 0);
    showTrayMessage(tr("Der Nutzer %1 wird überwacht").arg(name),
                    tr("Die neuen Suchergebnisse folgen mit der nächsten Aktualisierung"), 3000);
    emit DoSearchNow(true);
    return true;
}

// ---- questions to sellers ----

void MainWindow::on_actionAnfrage_stellen_triggered()
{
    const QList<AdListItem *> rows = ui->itemlist->selectedItems();
    if (rows.size() >= 2) {
        Statics::showMessage(this, tr("Aus Spamschutzgründen kann nur eine Anfrage gleichzeitig gestellt werden."), 0);
        return;
    }
    if (rows.isEmpty())
        return;
    const AdListItem *row = rows.first();
    if (row->data(0, Qt::UserRole + 10).toString() != QLatin1String("1")) {
        Statics::showMessage(this, tr("Anfragen für diese Plattform werden derzeit noch nicht unterstützt"), 0);
        return;
    }
    const QString address = row->data(0, Qt::UserRole + 11).toString();
    const QString platform = address.contains(QLatin1String("quoka")) ? QStringLiteral("Quoka")
                             : address.contains(PlatformId::willhaben()) ? PlatformId::willhaben()
                                                                         : QStringLiteral("eBay Kleinanzeigen");
    const DbRead<int> accounts = m_db->selectCount(QStringLiteral("SELECT id FROM accounts WHERE platform LIKE ?"), {platform});
    if (!accounts.ok()) {
        reportUnread(tr("Die Konten konnten nicht gelesen werden"), accounts.error());
        return;
    }
    if (accounts.value() == 0) {
        Statics::showMessage(this, tr("Du benötigst ein %1 Konto, um Anfragen zu stellen. Klicke auf Einstellungen "
                                      "und füge eines hinzu")
                                       .arg(platform),
                             2);
        return;
    }
    auto *dialog = new QuestionDialog(row->data(0, Qt::UserRole + 7).toString(), platform,
                                      row->data(0, Qt::UserRole + 13).toString(), row->text(0), nullptr);
    dialog->move(x() + width() / 2 - dialog->width() / 2, y() + height() / 2 - dialog->height() / 2);
    dialog->url = address;
    openQuestionDialog(dialog);
}

void MainWindow::on_actionAnfrage_stellen_news_triggered()
{
    const int id = ui->actionAnfrage_stellen_news->property("currentid").toInt();
    const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT id,itemid,title,seourl FROM items WHERE id=?"), {id});
    const DbRead<int> accounts =
        read.ok() ? m_db->selectCount(QStringLiteral("SELECT id FROM accounts WHERE platform LIKE 'eBay Kleinanzeigen'"))
                  : read.failedAs<int>();
    if (!accounts.ok()) {
        reportUnread(tr("Die Anzeige konnte nicht gelesen werden"), accounts.error());
        return;
    }
    const DbRow ad = read.value().value(0);
    if (ad.isEmpty()) {
        Statics::showMessage(this, tr("Diese Anzeige wurde bereits gelöscht (ID: %1)").arg(id), 1);
        return;
    }
    if (accounts.value() == 0) {
        Statics::showMessage(this, tr("Du benötigst ein kleinanzeigen Konto, um Anfragen zu stellen. Klicke auf "
                                      "Einstellungen und füge eines hinzu"),
                             2);
        return;
    }
    openQuestionDialog(new QuestionDialog(ad.value(QStringLiteral("itemid")).toString(),
                                          QStringLiteral("eBay Kleinanzeigen"), ad.value(QStringLiteral("id")).toString(),
                                          ad.value(QStringLiteral("title")).toString(), nullptr));
}

void MainWindow::openQuestionDialog(QuestionDialog *dialog)
{
    m_openWindows << dialog;
    connect(dialog, &QuestionDialog::RemoveMeFromList, this, &MainWindow::RemoveMeFromList);
    connect(dialog, &QuestionDialog::neueanfrage, this, &MainWindow::neueanfrage);
    connect(this, &QObject::destroyed, dialog, &QObject::deleteLater);
    dialog->show();
}

void MainWindow::neueanfrage(int id, QString title, QString itemid)
{
    const DbRead<DbRows> read =
        m_db->select(QStringLiteral("SELECT *,") + getSpecialFields() + QStringLiteral(" FROM items WHERE id=?"), {id});
    // The question went out either way: only its row waits for the next refresh.
    if (!read.ok())
        reportUnread(tr("Die Anzeige konnte nicht neu gelesen werden"), read.error());
    const DbRow ad = read.ok() ? read.value().value(0) : DbRow();
    if (!read.ok() || !ad.isEmpty()) {
        AdListItem *row = ad.isEmpty() ? nullptr : IsItemWithIdHere(QString::number(id));
        if (row)
            UpdateListItem(row, ad);
        const QString text = tr("Anfrage zu %1 wurde versendet").replace(QStringLiteral("%1"), title);
        sendNotification(text);
        AddFullNews(QStringLiteral("isendmessage"), tr("Anfrage gesendet"), text, itemid);
    }
    emit DoMessagesNow(true);
}
