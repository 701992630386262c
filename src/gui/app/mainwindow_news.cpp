// The activity feed: entries of the workers and actions, listed at the top of the
// activity panel, with the ad list and the folder counters kept in step.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "adlist/adlistitem.h"
#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/listrows.h"
#include "adlist/newslistdelegate.h"
#include "app/updatechecker.h"
#include "common/marketplacehosts.h"
#include "common/newslistitemmodel.h"
#include "common/statics.h"
#include "conversations/conversationpopup.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QMenu>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {
constexpr int R = Qt::UserRole;
constexpr char kOnlyLoad[] = "ONLYLOAD";
constexpr int kBusyWaits = 4;
constexpr unsigned long kBusyWaitMs = 100;

const QStringList &importTypes()
{
    static const QStringList types{QStringLiteral("newwoocommerce"), QStringLiteral("newshopware"),
                                   QStringLiteral("newmagento"),     QStringLiteral("newplentymarkets"),
                                   QStringLiteral("newebay"),        QStringLiteral("newjtl"),
                                   QStringLiteral("newafterbuy"),    QStringLiteral("newindividual")};
    return types;
}

// The two numbers in brackets at the end of a "sync" or "removeitem" text.
QStringList bracketPair(const QString &text)
{
    return Statics::getstr(text, QStringLiteral("("), QStringLiteral(")")).split(QLatin1Char(','));
}

QStringList idsOf(const QString &list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}
} // namespace

void MainWindow::initNewsList()
{
    ui->newslist->setAlternatingRowColors(true);
    m_newsMenu = new QMenu(this);
    m_newsMenu->addAction(ui->actionAnfrage_stellen_news);
    m_newsMenu->addSeparator();
    for (QAction *filter : {ui->actionNeue_Besucher_anzeigen, ui->actionNeue_Beobachter_anzeigen,
                            ui->actionNeue_Suchergebnisse_anzeigen}) {
        m_newsMenu->addAction(filter);
        filter->setCheckable(true);
        // Unread, the filter lets everything through and nothing is stored until the seller picks.
        const OptionRead shown = m_db->getOption(filter->objectName());
        filter->setChecked(!shown.ok() || shown.valueOr(QStringLiteral("1")) == QLatin1String("1"));
    }
    m_newsMenu->addSeparator();
    m_newsMenu->addAction(ui->actionListe_leeren);

    ui->newslist->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->newslist->setItemDelegate(new NewsListDelegate(ui->newslist));
    m_newsModel = new NewsListItemModel(ui->newslist);
    ui->newslist->setModel(m_newsModel);

    // Entries of other days are removed at the start, on a file still being checked only later.
    // The notices are read apart from the routine entries: a large import's would leave none.
    const QString among = QStringLiteral("infotype IN ('") + NewsItem::noticeTypes().join(QStringLiteral("','"))
        + QStringLiteral("')");
    const QString newest = QStringLiteral(" ORDER BY datetime(indate) DESC, id DESC LIMIT 100");
    const QString routine = QStringLiteral("(infotype IS NULL OR NOT ") + among + QLatin1Char(')');
    QList<NewsItem> listed;
    for (const QString &filter : {among, routine}) {
        const DbRead<QList<NewsItem>> read = m_db->selectNews(filter + newest);
        if (!read.ok()) {
            reportUnread(tr("Die Aktivitäten konnten nicht gelesen werden"), read.error());
            return;
        }
        listed += read.value();
    }
    std::sort(listed.begin(), listed.end(), [](const NewsItem &a, const NewsItem &b) {
        return a.indate != b.indate ? a.indate < b.indate : a.id < b.id;
    });
    const QDate today = QDate::currentDate();
    for (const NewsItem &item : qAsConst(listed)) {
        // A progress entry stands for a posting of this run that is going on; one read now was
        // left by a run that ended during it, or belongs to another workstation's posting.
        if (item.indate.date() == today && item.infotype != QLatin1String("progress"))
            addNewsItem(item, QString::fromLatin1(kOnlyLoad));
    }
}

bool MainWindow::newsIsListed(const NewsItem &item) const
{
    const QString &type = item.infotype;
    if (type == QLatin1String("visitors"))
        return ui->actionNeue_Besucher_anzeigen->isChecked();
    if (type == QLatin1String("watchers"))
        return ui->actionNeue_Beobachter_anzeigen->isChecked();
    if (type == QLatin1String("newsearch"))
        return ui->actionNeue_Suchergebnisse_anzeigen->isChecked();
    if (type == QLatin1String("editad"))
        return item.textinfo != QLatin1String("NO");
    return true;
}

void MainWindow::listNews(const NewsItem &item)
{
    if (!m_newsModel)
        return;
    auto *copy = new NewsItem;
    copy->CopyFrom(item);
    m_newsModel->InsertNewItem(copy);
    m_newsModel->KeepNewest(kMaxNewsRows, kMaxNoticeRows);
}

void MainWindow::addNewsItem(NewsItem newsItem, QString folder)
{
    if (m_handledNews.contains(newsItem.id))
        return;
    m_handledNews.insert(newsItem.id);

    const QString &type = newsItem.infotype;
    const bool onlyLoad = folder == QLatin1String(kOnlyLoad);
    if (type == QLatin1String("removeitem") || type == QLatin1String("sync")) {
        if (onlyLoad)
            return;
        const QStringList pair = bracketPair(newsItem.textinfo);
        if (pair.size() != 2)
            return;
        if (type == QLatin1String("sync")) {
            if (m_folderModel)
                m_folderModel->ChangeFolderCount(pair.at(0).toInt(), pair.at(1).toInt(), true, true);
            // The counter came from another workstation: its folders and the shown list follow too.
            followOtherWorkstations(true);
        } else {
            qInfo() << "rec removeitem";
            if (pair.at(0).toInt() == m_currentFolder)
                removeAdRow(pair.at(1));
        }
        return;
    }

    // Nested event processing (a blocking worker call, a dialog) may bring the next entry in.
    for (int wait = 0; m_newsBusy && wait < kBusyWaits; ++wait)
        QThread::msleep(kBusyWaitMs);
    m_newsBusy = true;
    if (newsIsListed(newsItem))
        listNews(newsItem);
    if (!onlyLoad)
        updateAdListForNews(newsItem, folder);
    m_newsBusy = false;
}

void MainWindow::removeNewsItem(NewsItem newsItem)
{
    if (m_newsModel)
        m_newsModel->RemoveItem(newsItem.id);
    if (m_currentFolder == -2 && newsItem.infotype == QLatin1String("progress"))
        reloadAdRow(IsItemWithIdHere(newsItem.platform), newsItem.platform);
}

bool MainWindow::feedListsEntry(const QString &title, const QString &text) const
{
    if (!m_newsModel)
        return false;
    for (int row = 0; row < m_newsModel->rowCount(); ++row) {
        const NewsItem *item = m_newsModel->GetItem(m_newsModel->index(row, 0));
        // The feed's own "info" entries stand for notices; a notice may come again.
        if (item && item->infotype != QLatin1String("info") && item->title == title && item->textinfo == text)
            return true;
    }
    return false;
}

int MainWindow::currentFolderParent() const
{
    const FolderNode *node = m_folderModel ? m_folderModel->findFolderWithId(m_currentFolder) : nullptr;
    return node && node->parentItem() ? node->parentItem()->id : 0;
}

void MainWindow::removeAdRow(const QString &id)
{
    delete IsItemWithIdHere(id);
}

AdListItem *MainWindow::newAdRow(const DbRows &rows)
{
    auto *row = new AdListItem;
    UpdateListItem(row, rows.first());
    UpdateItemWithOtherData(row, rows, 0);
    return row;
}

void MainWindow::reloadAdRow(AdListItem *row, const QString &id)
{
    if (!row)
        return;
    const DbRead<DbRows> read = m_db->select(
        QStringLiteral("SELECT *, ") + getSpecialFields() + QStringLiteral(" FROM items WHERE id = ?"), {Dbfunc::idValue(id)});
    if (!read.ok()) {
        reportUnread(tr("Die Anzeige konnte nicht neu gelesen werden"), read.error());
        return;
    }
    const DbRows &rows = read.value();
    if (rows.isEmpty())
        return;
    UpdateListItem(row, rows.first());
    UpdateItemWithOtherData(row, rows, 0);
    judgeSearchHits({id});
}

void MainWindow::insertAdRowOnTop(AdListItem *row, bool keepScroll)
{
    insertAdRowsOnTop({row}, keepScroll);
}

void MainWindow::insertAdRowsOnTop(const QList<AdListItem *> &rows, bool keepScroll)
{
    if (rows.isEmpty())
        return;
    QScrollBar *bar = ui->itemlist->verticalScrollBar();
    const int before = bar->value();
    if (!keepScroll || before <= 0) {
        ui->itemlist->insertTopLevelItems(0, rows);
        return;
    }
    ui->itemlist->setAutoScroll(false);
    ui->itemlist->setUpdatesEnabled(false);
    const bool blocked = ui->itemlist->blockSignals(true);
    ui->itemlist->insertTopLevelItems(0, rows);
    ui->itemlist->blockSignals(blocked);
    ui->itemlist->setUpdatesEnabled(true);
    bar->setValue(before + rows.size() * ui->itemlist->sizeHintForRow(0));
    ui->itemlist->setAutoScroll(true);
}

QString MainWindow::reportedAdQuery()
{
    return QStringLiteral("SELECT *, ") + getSpecialFields()
           + QStringLiteral(", ip_items_platforms.* FROM items LEFT JOIN ip_items_platforms "
                            "ON items.id = ip_items_platforms.ip_parentid WHERE items.id = ?");
}

// Asks the list's own statement which of the ads it holds: a shop folder lists the ads
// linked to its category too, a search or filter narrows the list, a folder with its
// sub-folders widens it. False when the list has no statement or the read failed.
bool MainWindow::shownAmong(const QStringList &ids, QSet<QString> &shown)
{
    shown.clear();
    if (m_shownStatement.sql.isEmpty())
        return false;
    for (int at = 0; at < ids.size(); at += IdChunks::kIdsPerStatement) {
        QVariantList chunk;
        for (const QString &id : ids.mid(at, IdChunks::kIdsPerStatement))
            chunk << Dbfunc::idValue(id);
        const AdListStatement among = AdListQuery::idsAmong(m_shownStatement, chunk);
        const DbRead<DbRows> rows = m_db->select(among.sql, among.values);
        if (!rows.ok()) {
            reportUnread(tr("Die Liste konnte nicht abgeglichen werden"), rows.error());
            return false;
        }
        for (const DbRow &row : rows.value())
            shown.insert(row.value(QStringLiteral("id")).toString());
    }
    // What the statement holds counts as a hit of the search again.
    m_listedOutsideSearch.subtract(shown);
    return true;
}

// The rows of these ads follow what the list's statement holds now: an ad it holds joins on
// top when it is not listed, one it no longer holds leaves; with `values` the rows that stay
// take their values anew. Returns the ads that joined.
QSet<QString> MainWindow::settleAds(const QStringList &ids, bool values)
{
    QSet<QString> joined;
    QSet<QString> shown;
    if (ids.isEmpty() || !shownAmong(ids, shown))
        return joined;
    QSet<QString> listed;
    for (int i = 0; i < ui->itemlist->topLevelItemCount(); ++i)
        listed.insert(ui->itemlist->topLevelItem(i)->data(0, R + 13).toString());
    QSet<QString> leaving;
    QStringList staying;
    QList<AdListItem *> joining;
    for (const QString &id : ids) {
        if (!shown.contains(id)) {
            if (listed.contains(id))
                leaving.insert(id);
            continue;
        }
        if (listed.contains(id)) {
            staying << id;
            continue;
        }
        const DbRead<DbRows> read = m_db->select(reportedAdQuery(), {Dbfunc::idValue(id)});
        if (!read.ok()) {
            reportUnread(tr("Die Anzeige konnte nicht gelesen werden"), read.error());
            continue;
        }
        const DbRows &rows = read.value();
        if (rows.isEmpty())
            continue;
        listed.insert(id);
        joined.insert(id);
        joining.prepend(newAdRow(rows));
    }
    if (!leaving.isEmpty())
        ListRows::removeWhere(ui->itemlist, R + 13, leaving);
    if (values && !staying.isEmpty())
        refreshAdRows(staying);
    insertAdRowsOnTop(joining, true);
    return joined;
}

// Ads reported while the list was read may have been read before they stood, or their rows
// cleared with a read that started over: what the list holds now is checked against its
// statement once more.
void MainWindow::settleReportedAds()
{
    m_rowsFromReports.clear();
    if (m_reportedDuringLoad.isEmpty())
        return;
    const QStringList ids = std::exchange(m_reportedDuringLoad, {}).values();
    // The read's total knows nothing of the rows reports listed meanwhile.
    listTotalOutdated();
    settleAds(ids, true);
}

void MainWindow::updateAdListForNews(const NewsItem &item, const QString &folder)
{
    const QString &type = item.infotype;
    const int current = m_currentFolder;

    const bool viewer = qApp->property("mysqlsyncworkstation").isValid()
                        && !qApp->property("mysqlsyncworkstation").toBool();
    if (viewer && !adActionRunning) {
        const bool leavesList = (type == QLatin1String("pause") && (current == -9 || currentFolderParent() == -9))
                                || (type == QLatin1String("resume") && current == -7);
        if (leavesList) {
            const QStringList ids = idsOf(item.platform);
            ListRows::removeWhere(ui->itemlist, R + 13, QSet<QString>(ids.cbegin(), ids.cend()));
            updateBar();
        } else if (type == QLatin1String("resume") && current == -9) {
            // Each resumed ad the list's statement holds goes on top, the last one topmost; all
            // join the list at once. A read still running may bring them too: they are listed once.
            const QStringList ids = idsOf(item.platform);
            const QSet<QString> joined = settleAds(ids, false);
            if (listLoading()) {
                m_reportedDuringLoad.unite(QSet<QString>(ids.cbegin(), ids.cend()));
                m_rowsFromReports.unite(joined);
            }
            updateBar();
        }
    }

    if (type == QLatin1String("newsearch")) {
        const bool shown = folder == QString::number(current) || current == -5
                           || (currentFolderParent() == -1 && m_folderModel
                               && m_folderModel->isFolderAsChildHere(current, folder.toInt()));
        const QString id = item.row.value(QStringLiteral("id")).toString();
        // The list may have read the hit before the entry came, or read it still: it is listed once.
        if (shown && !item.row.isEmpty() && !IsItemWithIdHere(id)) {
            insertAdRowOnTop(newAdRow({item.row}), true);
            judgeSearchHits({id});
            if (listLoading()) {
                m_rowsFromReports.insert(id);
                m_reportedDuringLoad.insert(id);
            }
            updateBar();
        }
    }

    const bool isNewAd = type == QLatin1String("newad");
    const bool isEdit = type == QLatin1String("editad");
    const bool isImport = importTypes().contains(type);
    if (isNewAd || isEdit || isImport) {
        const QStringList ids = idsOf(item.itemid);
        const bool loading = listLoading();
        if (loading) {
            for (const QString &id : ids)
                m_reportedDuringLoad.insert(id);
        }
        // The list's statement says where an ad belongs; when it cannot be asked, rows only take new values.
        QSet<QString> shown;
        const bool known = shownAmong(ids, shown);
        for (const QString &id : ids) {
            AdListItem *row = IsItemWithIdHere(id);
            const DbRead<DbRows> read = m_db->select(reportedAdQuery(), {Dbfunc::idValue(id)});
            // Unread, the row stays as it is: no ad leaves the list on a read that did not run.
            if (!read.ok()) {
                reportUnread(tr("Die Anzeige konnte nicht neu gelesen werden"), read.error());
                continue;
            }
            const DbRows &rows = read.value();
            if (rows.isEmpty()) {
                if (!isImport)
                    delete row;
            } else if (known && shown.contains(id) && !row) {
                insertAdRowOnTop(newAdRow(rows), !isEdit);
                // The running read may bring the ad too: the row listed now stands for it.
                if (loading)
                    m_rowsFromReports.insert(id);
            } else if (known && !shown.contains(id) && row) {
                delete row;
            } else if (row) {
                // The listed row takes the changed values, so the totals of the status line follow.
                UpdateListItem(row, rows.first());
                UpdateItemWithOtherData(row, rows, 0);
            }
            if (!isImport)
                updateBar();
        }
        if (isImport)
            updateBar();
    }

    const bool message = (type == QLatin1String("newmessage") || type == QLatin1String("answer")) && m_conversations;
    const DbRead<DbRows> conversation = message ? m_db->select(QStringLiteral("SELECT id FROM conversationsx WHERE id=?"), {item.itemid})
                                                : DbRead<DbRows>::read({});
    if (!conversation.ok())
        reportUnread(tr("Die Konversation konnte nicht gelesen werden"), conversation.error());
    else if (message && !conversation.value().isEmpty()) {
        if (type == QLatin1String("newmessage"))
            m_conversations->FindOrAdd(item.itemid, true);
        else
            m_conversations->findAndUpdate(item.itemid);
    }

    if (current == -2) {
        if (type == QLatin1String("newaderror"))
            reloadAdRow(IsItemWithIdHere(item.itemid), item.itemid);
        else if (type == QLatin1String("progress")) {
            if (AdListItem *row = IsItemWithIdHere(item.platform))
                row->setData(0, R + 20, QStringLiteral("PROGRESS") + tr("Anzeige wird gerade bearbeitet..."));
        }
    }
    if (current == -9 || current == -7) {
        AdListItem *row = IsItemWithIdHere(item.itemid);
        if (type == QLatin1String("refreshad") || type == QLatin1String("extend")) {
            reloadAdRow(row, item.itemid);
        } else if ((type == QLatin1String("visitors") || type == QLatin1String("watchers")) && row) {
            if (item.row.isEmpty()) {
                reloadAdRow(row, item.itemid);
            } else {
                const int views = item.row.value(QStringLiteral("totalviewcount")).toInt();
                const int watchers = item.row.value(QStringLiteral("totalwatchcount")).toInt();
                row->setData(0, R + 2, views);
                row->setText(3, QString::number(views));
                row->setData(0, R + 3, watchers);
                row->setText(4, QString::number(watchers));
            }
        }
    }
}

void MainWindow::AddFullNews(QString typ, QString title, QString message, QString id)
{
    addHistoryEntry(typ, title, message, id, true);
}

void MainWindow::addHistoryEntry(const QString &type, const QString &title, const QString &text,
                                 const QString &platform, bool queueForServer)
{
    FeedEntry entry;
    entry.type = type;
    entry.title = title;
    entry.text = text;
    entry.platform = platform;
    const int newId = m_db->addFeedEntry(entry);
    if (newId <= 0) {
        qWarning().noquote() << "Activity entry not stored:" << m_db->lastError;
        return;
    }
    // The entry is stored either way; the server's copy of it is what a refusal costs.
    if (queueForServer && m_db->isMysql && qApp->property("mysqlsyncworkstation").isValid()
        && !qApp->property("mysqlsyncworkstation").toBool()
        && !m_db->executeSQL(QStringLiteral("INSERT INTO clienttoserver (newsid) VALUES (?)"), {newId}))
        qWarning().noquote() << "Activity entry" << newId << "not queued for the server:" << m_db->lastError;
    const DbRead<QList<NewsItem>> written = m_db->selectNews(QStringLiteral("id=") + QString::number(newId));
    if (!written.ok()) {
        reportUnread(tr("Die neue Aktivität konnte nicht gelesen werden"), written.error());
        return;
    }
    if (!written.value().isEmpty())
        addNewsItem(written.value().first(), QString());
}

void MainWindow::selectAdRow(AdListItem *row)
{
    if (!row)
        return;
    ui->itemlist->clearSelection();
    row->setSelected(true);
    ui->itemlist->scrollToItem(row, QAbstractItemView::PositionAtCenter);
    ui->itemlist->setFocus();
}

void MainWindow::on_newslist_doubleClicked(const QModelIndex &index)
{
    const NewsItem *item = m_newsModel ? m_newsModel->GetItem(index) : nullptr;
    if (!item)
        return;
    const QString &type = item->infotype;
    const QString browser = Statics::getBrowserPath(m_db);
    if (type == QLatin1String("visitors") || type == QLatin1String("watchers") || type == QLatin1String("extend")) {
        selectAdRow(IsItemWithIdHere(item->itemid));
    } else if (QStringList{QStringLiteral("newad"), QStringLiteral("newebay"), QStringLiteral("newplentymarkets"),
                           QStringLiteral("newshopware"), QStringLiteral("newmagento"),
                           QStringLiteral("newwoocommerce")}
                   .contains(type)) {
        const DbRead<QString> read =
            m_db->selectOne(QStringLiteral("SELECT folder FROM items WHERE id = ?"), {Dbfunc::idValue(item->itemid)});
        if (!read.ok()) {
            reportUnread(tr("Die Anzeige konnte nicht gelesen werden"), read.error());
            return;
        }
        const QString folder = read.value();
        if (folder.isEmpty())
            return;
        if (folder.toInt() != m_currentFolder && m_folderModel) {
            if (!m_folderModel->findFolderWithId(folder.toInt())) {
                qInfo() << "folder" << folder << "not found";
                return;
            }
            m_folderModel->selectFolderWithId(folder.toInt());
        }
        selectAdRow(IsItemWithIdHere(item->itemid));
    } else if (type == QLatin1String("newsearch")) {
        const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT seourl, folder FROM items WHERE id = ?"),
                                                 {Dbfunc::idValue(item->itemid)});
        if (!read.ok()) {
            reportUnread(tr("Der Treffer konnte nicht gelesen werden"), read.error());
            return;
        }
        const DbRows &rows = read.value();
        const QString seoUrl = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("seourl")).toString().trimmed();
        if (seoUrl.isEmpty())
            return;
        // The hit opens either way; it counts as seen only once stored so.
        if (m_db->executeSQL(QStringLiteral("UPDATE items SET messageunread=0 WHERE id = ?"), {Dbfunc::idValue(item->itemid)})) {
            if (m_folderModel)
                m_folderModel->ChangeFolderCount(rows.first().value(QStringLiteral("folder")).toInt(), -1, false, false);
            if (AdListItem *row = IsItemWithIdHere(item->itemid))
                row->setData(0, R + 18, 0);
        } else {
            qWarning().noquote() << "Search hit not marked seen:" << m_db->lastError;
        }
        QString url;
        if (seoUrl.contains(QLatin1String("||")))
            url = seoUrl.section(QStringLiteral("||"), 0, 0);
        else if (!seoUrl.contains(QLatin1String("http:")) && !seoUrl.contains(QLatin1String("https")))
            url = QString::fromLatin1(MarketplaceHosts::EbayKlHome) + seoUrl;
        if (url.isEmpty()) {
            qWarning() << "No url open found";
            return;
        }
        Statics::openUrl(url, browser);
    } else if (type == QLatin1String("update")) {
        Statics::openUrl(updater()->downloadPageUrl(), browser);
    } else if (type == QLatin1String("isendmessage")) {
        Statics::openUrl(QString::fromLatin1(MarketplaceHosts::EbayKlHome) + QStringLiteral("/s-anzeige/x/")
                             + QString(item->platform).remove(QStringLiteral("S_")),
                         browser);
    } else if (type == QLatin1String("newmessage") || type == QLatin1String("answer")) {
        if (popUpMustWait())
            m_waitingPopups << item->itemid;
        else
            openPopUp(item->itemid);
    }
}

void MainWindow::on_newslist_customContextMenuRequested(const QPoint &pos)
{
    Q_UNUSED(pos)
    ui->actionAnfrage_stellen_news->setEnabled(false);
    const QModelIndex current = ui->newslist->currentIndex();
    const NewsItem *item = m_newsModel ? m_newsModel->GetItem(current) : nullptr;
    if (!item)
        return;
    if (item->infotype == QLatin1String("newsearch")) {
        ui->actionAnfrage_stellen_news->setProperty("currentid", item->itemid);
        ui->actionAnfrage_stellen_news->setEnabled(true);
    }
    m_newsMenu->popup(QCursor::pos());
}

void MainWindow::on_actionListe_leeren_triggered()
{
    if (!m_db->executeSQL(QStringLiteral("DELETE FROM itemshistory"))) {
        reportFailedChange(tr("Die Aktivitäten konnten nicht geleert werden."), m_db->lastError);
        return;
    }
    if (m_newsModel)
        m_newsModel->ClearAll();
}

void MainWindow::on_actionNeue_Besucher_anzeigen_triggered()
{
    storeWindowOption(QStringLiteral("actionNeue_Besucher_anzeigen"),
                      ui->actionNeue_Besucher_anzeigen->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainWindow::on_actionNeue_Beobachter_anzeigen_triggered()
{
    storeWindowOption(QStringLiteral("actionNeue_Beobachter_anzeigen"),
                      ui->actionNeue_Beobachter_anzeigen->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void MainWindow::on_actionAktivit_ten_anzeigen_triggered()
{
    ui->RightActWidget->setVisible(ui->RightActWidget->isHidden());
    ui->actionAktivit_ten_anzeigen->setChecked(!ui->RightActWidget->isHidden());
    storeWindowOption(QStringLiteral("RightActWidget"), ui->RightActWidget->isHidden() ? QStringLiteral("hidden") : QString());
}
