#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include "adlist/foldermodel.h"
#include "adlist/foldernode.h"
#include "adlist/adlistloader.h"
#include "adlist/adlistrefresh.h"
#include "adlist/agentfolder.h"
#include "adlist/editcategory.h"
#include "adlist/folderremoval.h"
#include "adlist/foldertreebuilder.h"
#include "categories/foldercategoryset.h"
#include "common/dialogrunner.h"
#include "conversations/conversations.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/backgroundunit.h"
#include "storage/dbfunc.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSqlDatabase>
#include <QStyle>
#include <QtConcurrent>

namespace {

// One read of the folder tree on a connection of its own, while the window goes on with its start.
template<typename Result>
Result readOnOwnConnection(const QString &name, Result (*read)(Dbfunc *))
{
    Result result;
    QString connection;
    {
        Dbfunc db(true, name);
        connection = db.connectionName();
        if (db.lastError.isEmpty())
            result = read(&db);
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

// The folders "Löschen" is offered for: those the user made or a shop brought, never a root.
bool offersDeletion(int id, int group)
{
    return (group == -1 && id != -5) || (group == -10 && id != -10) || group == -5 || (group == -4 && id != -4)
        || group == -9 || (group == -33 && id != -33);
}

} // namespace

// Thousands of folders and a hundred thousand ads take a while to read and count: both
// run in the background from here while the window builds its parts; finishFolderTree
// makes the tree of them.
void MainWindow::startFolderRead()
{
    m_storedFolders = QtConcurrent::run(&readOnOwnConnection<FolderTreeBuilder::Stored>,
                                        QStringLiteral("FolderTree"), &FolderTreeBuilder::readStored);
    m_folderCounts = QtConcurrent::run(&readOnOwnConnection<FolderTreeBuilder::Counted>,
                                       QStringLiteral("FolderCounts"), &FolderTreeBuilder::readCounted);
}

// Ads that no user folder of "Aktiv" shows any more (a deleted folder's sub-folders took them
// along) go back to "Aktiv". When the start's writes waited for the database check, the tree was
// counted and the list read before: they follow.
void MainWindow::returnLostActiveAds()
{
    bool changed = false;
    if (!FolderRemoval::returnLostActiveAds(*m_db, &changed) || !changed || !m_folderModel)
        return;
    bool counted = false;
    const int active = FolderRemoval::activeCount(*m_db, &counted);
    if (counted)
        m_folderModel->ChangeFolderCount(-9, active, true, false);
    if (m_currentFolder == -9 && !conversationsShown())
        reloadData(QString());
}

void MainWindow::initFolderTree()
{
    const int lineHeight = QFontMetrics(ui->treeView->font()).height();
    if (lineHeight > 16) {
        ui->treeView->setIconSize(QSize(lineHeight, lineHeight));
        ui->CommunityView->setIconSize(QSize(lineHeight, lineHeight));
    }
    ui->treeView->setDragDropMode(QAbstractItemView::DragDrop);
    ui->treeView->setDragEnabled(true);
    ui->treeView->setAcceptDrops(true);
    ui->treeView->setDropIndicatorShown(true);
    ui->treeView->resetBaseColors();

    m_folderMenu = new QMenu(this);
    m_folderMenu->addActions({ui->actionNeuer_Ordner, ui->actionNeue_Suche});
    m_folderMenu->addSeparator();
    m_folderMenu->addActions({ui->actionSuche_bearbeiten, ui->actionSuchagent_aktivieren,
                              ui->actionAlle_Agenten_im_Ordner_aktivieren,
                              ui->actionAlle_Agenten_im_Ordner_deaktivieren,
                              ui->actionDiesen_Agenten_als_gelesen_markieren, ui->actionSuche_im_Browser_anzeigen});
    m_folderMenu->addSeparator();
    m_folderMenu->addActions({ui->actionUmbenennen, ui->actionKategorieL_schen, ui->actionPlattformkategorien,
                              ui->actionSchnittstelle_synchronisieren, ui->actionEinstellungenSuchagent});
    ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);

    ui->CommunityView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_communityMenu = new QMenu(this);
    m_communityMenu->addAction(ui->actionPrivate_Nachricht_senden);
}

void MainWindow::fitFolderTreeWidth()
{
    // The folders the start shows opened (a marketplace, its system folders and the folders in
    // those), each with its count: the names a seller reads first.
    QTreeView *tree = ui->treeView;
    QStyleOptionViewItem option;
    option.initFrom(tree);
    option.decorationSize = tree->iconSize();
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    int needed = 0;
    const auto measure = [&](const QModelIndex &index, int depth) {
        const int indent = tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0));
        needed = qMax(needed, indent + tree->itemDelegate()->sizeHint(option, index).width());
    };
    const std::function<void(const QModelIndex &, int)> walk = [&](const QModelIndex &parent, int depth) {
        for (int row = 0; row < m_folderModel->rowCount(parent); ++row) {
            const QModelIndex index = m_folderModel->index(row, 0, parent);
            measure(index, depth);
            if (depth < 2)
                walk(index, depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    needed += 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree)
              + tree->fontMetrics().horizontalAdvance(QLatin1Char(' '));
    QList<int> sizes = ui->splitter_3->sizes();
    if (sizes.size() < 2)
        return;
    // The tree's pane holds it within margins of its own (not laid out yet when first shown).
    for (QWidget *pane = tree->parentWidget(); pane && pane != ui->splitter_3; pane = pane->parentWidget()) {
        if (pane->layout())
            needed += pane->layout()->contentsMargins().left() + pane->layout()->contentsMargins().right();
    }
    int total = 0;
    for (const int size : qAsConst(sizes))
        total += size;
    // The list keeps the larger part of the window.
    const int first = qBound(sizes.first(), needed, qMax(sizes.first(), total * 45 / 100));
    sizes[1] += sizes.first() - first;
    sizes[0] = first;
    ui->splitter_3->setSizes(sizes);
}

void MainWindow::finishFolderTree()
{
    if (m_folderModel)
        return;
    // What failed on its own connection is read again on the window's.
    FolderTreeBuilder builder(m_db);
    builder.setStored(m_storedFolders.result());
    builder.setCounted(m_folderCounts.result());
    m_storedFolders = QFuture<FolderTreeBuilder::Stored>();
    m_folderCounts = QFuture<FolderTreeBuilder::Counted>();
    const FolderTreeBuilder::Lines lines = builder.folderLines();

    m_folderModel = new FolderModel(lines, m_db, ui->itemlist, this, ui->treeView);
    connect(m_folderModel, &FolderModel::getStatus, this, &MainWindow::updateStatusBar);
    connect(m_folderModel->backgroundWork(), &BackgroundUnit::runningChanged, this, &MainWindow::lockAdList);
    connect(m_folderModel, &FolderModel::adsDropped, this, [this](bool ok, const QString &error) {
        if (!ok)
            reportFailedChange(tr("Die Anzeigen konnten nicht verschoben werden."), error);
    });
    // Direct: the sale dialog is built before the drop goes on to the next ad.
    connect(m_folderModel, &FolderModel::showEndWindowForDeleted, this, &MainWindow::showEndWindowForDeleted,
            Qt::DirectConnection);
    if (m_conversations)
        m_folderModel->setConversationList(m_conversations->GetItemWidget());
    ui->treeView->setModel(m_folderModel);
    for (int row = 0; row < m_folderModel->rowCount(); ++row) {
        const QModelIndex top = m_folderModel->index(row, 0);
        ui->treeView->expand(top);
        for (int child = 0; child < m_folderModel->rowCount(top); ++child)
            ui->treeView->expand(m_folderModel->index(child, 0, top));
    }
    m_folderModel->setupExpandStates();
    const DbRead<int> unreadHits = builder.searchAgentUnreadCount();
    if (unreadHits.ok())
        m_folderModel->ChangeFolderCount(-5, unreadHits.value(), true, false);
    else
        reportUnread(tr("Die neuen Treffer der Suchagenten konnten nicht gezählt werden"), unreadHits.error());
    ui->treeView->setCurrentIndex(m_folderModel->index(0, 0, m_folderModel->index(0, 0)));
}

void MainWindow::on_treeView_clicked(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    FolderNode *node = static_cast<FolderNode *>(index.internalPointer());
    if (node->modul == -4) {
        ShowConversationen(true, node);
        return;
    }
    if (node->id == 0 || node->id == -33)
        return;

    const auto agentArea = [](int group) { return group == -5 || group == -1; };
    if (agentArea(m_currentFolderGroup) != agentArea(node->modul)) {
        m_clearingSearch = true;
        ui->SearchBarWidgetEdit->clear();
        m_clearingSearch = false;
    }

    const auto moveFocus = [this] {
        if (ui->itemlist->topLevelItemCount() > 0)
            ui->itemlist->setFocus();
        else
            ui->treeView->setFocus();
    };
    // The shown folder clicked again keeps its rows, but shows what the database holds now:
    // another workstation may have filed ads in it or taken them out.
    if (node->externalId == m_currentFolderExternalId && node->id == m_currentFolder
        && node->modul == m_currentFolderGroup && !conversationsShown()) {
        compareShownList();
        moveFocus();
        return;
    }

    const int shownFolder = m_currentFolder;
    const int shownGroup = m_currentFolderGroup;
    const QString shownExternalId = m_currentFolderExternalId;
    const int shownSubfolder = m_currentActiveSubfolder;
    const bool conversationsWereShown = conversationsShown();
    const QModelIndex conversationsNode = conversationsWereShown ? ui->treeView->currentIndex() : QModelIndex();
    m_currentFolder = node->id;
    m_currentFolderGroup = node->modul;
    m_currentFolderExternalId = node->externalId;
    if (node->modul == -9) {
        m_currentActiveSubfolder = node->id;
        m_currentFolder = -9;
    }
    hideConversations();
    // The banner belongs to the list read, not to text typed since without a return.
    updateFilterBanner();

    // The same rule as a list load: the bar holds "Filtern" and the reset whatever the accounts.
    ui->widget_3->setVisible(accountBarButtons().size() > 1 || listState().isAgentView());
    ui->SearchBarWidget->show();
    ui->splitter->show();

    const DbRead<AdListStatement> statement = reloadStatement();
    if (!statement.ok()) {
        // The switch does not happen: the view shown before stays, the tree points at it again,
        // and toolbar and status bar follow it.
        m_currentFolder = shownFolder;
        m_currentFolderGroup = shownGroup;
        m_currentFolderExternalId = shownExternalId;
        m_currentActiveSubfolder = shownSubfolder;
        if (conversationsWereShown) {
            ShowConversationen(false, nullptr);
            ui->treeView->setCurrentIndex(conversationsNode);
        } else {
            if (FolderNode *shown = m_folderModel->findFolderWithId(listState().shownFolderId()))
                ui->treeView->setCurrentIndex(m_folderModel->indexOfNode(shown));
            updateFilterBanner();
            ui->widget_3->setVisible(accountBarButtons().size() > 1 || listState().isAgentView());
            UpdateButtons();
        }
        reportUnread(conversationsWereShown
                         ? tr("Der Ordner konnte nicht geöffnet werden, es bleiben die Nachrichten")
                         : tr("Der Ordner konnte nicht geöffnet werden, die Liste zeigt weiter den vorigen"),
                     statement.error());
        moveFocus();
        return;
    }
    if (statementKey(statement.value()) == m_lastListQuery) {
        UpdateButtons();
        compareShownList();
    } else
        loadList(statement.value());
    moveFocus();
}

void MainWindow::ClickCurrentFolder()
{
    on_treeView_clicked(ui->treeView->currentIndex());
    if (m_currentActiveSubfolder > 0)
        m_currentFolder = -9;
    ui->itemlist->setFocus();
    UpdateButtons();
}

void MainWindow::on_treeView_expanded(const QModelIndex &index)
{
    storeExpandState(index, true);
}

void MainWindow::on_treeView_collapsed(const QModelIndex &index)
{
    storeExpandState(index, false);
}

void MainWindow::storeExpandState(const QModelIndex &index, bool expanded)
{
    if (rebuilding || !index.isValid())
        return;
    const FolderNode *node = static_cast<const FolderNode *>(index.internalPointer());
    // The tree shows the click either way; only the next start would not remember it.
    if (node->id > 0 && !m_db->executeSQL(QStringLiteral("UPDATE folders SET expand=? WHERE id=?"), {expanded ? 1 : 0, node->id}))
        updateStatusBar(tr("Der geöffnete Ordner konnte nicht gespeichert werden (%1).")
                            .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                        0, 0);
}

// ---- folder context menu and folder actions ----

FolderNode *MainWindow::currentFolderNode() const
{
    const QModelIndex current = ui->treeView->currentIndex();
    return current.isValid() ? static_cast<FolderNode *>(current.internalPointer()) : nullptr;
}

void MainWindow::on_treeView_customContextMenuRequested(const QPoint &pos)
{
    const QModelIndex index = ui->treeView->indexAt(pos);
    if (!index.isValid())
        return;
    ui->treeView->setCurrentIndex(index);
    const FolderNode *node = static_cast<const FolderNode *>(index.internalPointer());
    const int id = node->id;
    const int group = node->modul;
    const auto offer = [](QAction *action, bool shown) {
        action->setVisible(shown);
        action->setEnabled(shown);
    };
    offer(ui->actionNeue_Suche, id == -5 || group == -1);
    offer(ui->actionSuche_bearbeiten, group == -5);
    offer(ui->actionEinstellungenSuchagent, id == -5);
    offer(ui->actionDiesen_Agenten_als_gelesen_markieren, group == -5 || group == -1);
    offer(ui->actionSuchagent_aktivieren, group == -5);
    offer(ui->actionSuche_im_Browser_anzeigen, group == -5);
    offer(ui->actionKategorieL_schen, offersDeletion(id, group));
    offer(ui->actionAlle_Agenten_im_Ordner_deaktivieren, group == -1 && id != -5);
    offer(ui->actionAlle_Agenten_im_Ordner_aktivieren, group == -1 && id != -5);
    offer(ui->actionPlattformkategorien, id > 0 && (group == -33 || group == -10));
    offer(ui->actionNeuer_Ordner, group == -10 || id == -5 || group == -4 || id == -10 || id == -9);
    offer(ui->actionUmbenennen, (group == -1 && id != -5) || (group == -10 && id != -10) || (group == -4 && id != -4)
                                    || group == -9);
    ui->actionSchnittstelle_synchronisieren->setVisible(group == -33 && id != -33);

    ui->actionDiesen_Agenten_als_gelesen_markieren->setText(group == -5 ? tr("Diesen Agenten als gesehen markieren")
                                                            : id == -5  ? tr("Alle Agenten als gesehen markieren")
                                                                        : tr("Alle Agenten im Ordner als gesehen markieren"));
    if (group == -5)
        ui->actionSuchagent_aktivieren->setText(node->active ? tr("Suchagent deaktivieren") : tr("Suchagent aktivieren"));
    if (id == -50) {
        ui->actionKategorieL_schen->setEnabled(false);
        ui->actionNeuer_Ordner->setEnabled(false);
        ui->actionUmbenennen->setEnabled(false);
    }
    m_folderMenu->popup(QCursor::pos());
}

// Runs a dialog of the window modally, with the window's other dialogs locked meanwhile.
int MainWindow::runWindowModal(QDialog *dialog)
{
    qApp->setProperty("windowIsOpen", 1);
    UpdateButtons();
    dialog->setWindowModality(Qt::WindowModal);
    const int result = DialogRunner::exec(dialog);
    qApp->setProperty("windowIsOpen", 0);
    UpdateButtons();
    if (m_followPending)
        followOtherWorkstations();
    return result;
}

void MainWindow::on_actionNeuer_Ordner_triggered()
{
    FolderNode *parent = currentFolderNode();
    if (!parent)
        return;
    EditCategory dialog(this, QString());
    if (runWindowModal(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.GetFolderName();
    const int group = parent->id == -9 ? -9 : parent->modul;
    const int id = m_db->insertSql(QStringLiteral("INSERT INTO folders (foldername, folderparentid,modul) VALUES (?,?,?)"),
                                   {name, parent->id, group});
    if (id <= 0) {
        reportFailedChange(tr("Der Ordner konnte nicht angelegt werden."), m_db->lastError);
        return;
    }
    const QModelIndex parentIndex = m_folderModel->indexOfNode(parent);
    m_folderModel->addFolder(name, id, parentIndex, group, true);
    ui->treeView->expand(parentIndex);
}

void MainWindow::on_actionUmbenennen_triggered()
{
    FolderNode *node = currentFolderNode();
    if (!node)
        return;
    EditCategory dialog(this, node->name);
    if (runWindowModal(&dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.GetFolderName();
    if (!m_db->executeSQL(QStringLiteral("UPDATE folders SET foldername=? WHERE id=?"), {name, node->id})) {
        reportFailedChange(tr("Der Ordner konnte nicht umbenannt werden."), m_db->lastError);
        return;
    }
    node->name = name;
    m_folderModel->updateNodes();
}

void MainWindow::on_actionPlattformkategorien_triggered()
{
    FolderNode *node = currentFolderNode();
    if (!node)
        return;
    auto *dialog = new FolderCategorySet(this, node->id, node->externalId, node->name);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (runWindowModal(dialog) != 1)
        return;
    const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT cat_ebay, cat_markt, cat_quoka, cat_shpock, cat_willhaben "
                                                            "FROM folders WHERE id=?"),
                                             {node->id});
    // The tree keeps what it showed; the stored categories show at the next start.
    if (!read.ok()) {
        reportUnread(tr("Die Kategorien des Ordners konnten nicht neu gelesen werden"), read.error());
        return;
    }
    const DbRow folder = read.value().value(0);
    node->catEbay = folder.value(QStringLiteral("cat_ebay")).toString();
    node->catMarkt = folder.value(QStringLiteral("cat_markt")).toString();
    node->catQuoka = folder.value(QStringLiteral("cat_quoka")).toString();
    node->catShpock = folder.value(QStringLiteral("cat_shpock")).toString();
    node->catWillhaben = folder.value(QStringLiteral("cat_willhaben")).toString();
    m_folderModel->updateNodes();
}

// What a folder of group -10 still holds: its templates and its sub-folders.
DbRead<int> MainWindow::folderContentCount(int id)
{
    const DbRead<int> templates = m_db->selectCount(QStringLiteral("SELECT id FROM items WHERE folder=?"), {id});
    if (!templates.ok())
        return templates;
    const DbRead<int> folders = m_db->selectCount(QStringLiteral("SELECT id FROM folders WHERE folderparentid=?"), {id});
    if (!folders.ok())
        return folders;
    return DbRead<int>::read(templates.value() + folders.value());
}

void MainWindow::on_actionKategorieL_schen_triggered()
{
    FolderNode *node = currentFolderNode();
    // While a change of many ads runs, the deletion would find no unit of work to run in.
    if (!node || adListLocked())
        return;
    const int id = node->id;
    const int group = node->modul;
    // Spam is shown with the entry disabled: it stays like the roots.
    if (!offersDeletion(id, group) || id == -50)
        return;
    // A message folder is checked for conversations in either view: what it holds would be shown
    // nowhere any more.
    // A folder whose content could not be counted is not deleted.
    const auto counted = [this](const DbRead<int> &count) {
        if (!count.ok())
            reportUnread(tr("Der Ordner wurde nicht gelöscht, sein Inhalt konnte nicht gelesen werden"), count.error());
        return count.ok();
    };
    if (conversationsShown() || group == -4) {
        const DbRead<int> held = m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE folder=?"), {id});
        if (!counted(held))
            return;
        const DbRead<int> archived =
            m_db->selectCount(QStringLiteral("SELECT id FROM conversationsx WHERE folder=? AND archiv=1"), {id});
        if (!counted(archived))
            return;
        if (held.value() > 0 || archived.value() > 0) {
            Statics::showMessage(this,
                                 tr("Der Ordner ist nicht leer\nEnthaltene Nachrichten: %1, davon archiviert: %2\n"
                                    "Bitte zuvor verschieben oder löschen")
                                     .arg(held.value())
                                     .arg(archived.value()),
                                 1);
            return;
        }
    }
    const DbRead<int> subfolders = group == -4 ? m_db->selectCount(QStringLiteral("SELECT id FROM folders WHERE folderparentid=?"), {id})
                                 : group == -10 ? folderContentCount(id)
                                                : DbRead<int>::read(0);
    if (!counted(subfolders))
        return;
    if (group == -4 && subfolders.value() > 0) {
        // Its sub-folders and their conversations would be shown nowhere any more.
        Statics::showMessage(this, tr("Der Ordner ist nicht leer. Bitte verschiebe oder lösche zuerst die "
                                      "enthaltenen Unterordner."),
                             1);
        return;
    }
    if (group == -10 && subfolders.value() > 0) {
        // The templates inside would be shown nowhere any more.
        Statics::showMessage(this, tr("Der Ordner ist nicht leer. Bitte verschiebe oder lösche zuerst die "
                                      "enthaltenen Vorlagen und Unterordner."),
                             1);
        return;
    }
    QString title = tr("Löschen bestätigen");
    QString question;
    switch (group) {
    case -5:
        question = tr("Soll die ausgewählte Suche wirklich gelöscht werden? Alle Suchergebnisse werden ebenfalls "
                      "gelöscht!");
        break;
    case -1:
        question = tr("Soll der ausgewählte Order wirklich gelöscht werden? Alle Suchagenten sowie Suchergebnisse, "
                      "die sich in diesem Ordner befinden, werden ebenfalls gelöscht!");
        break;
    case -9:
        question = tr("Die darin liegenden Anzeigen werden zurück in die Aktiven geschoben, willst Du den Ordner "
                      "wirklich löschen?");
        break;
    case -33: {
        title = tr("Löschen bestätigen (%1)").arg(FolderRemoval::adsInFolderTree(*m_db, id));
        question = tr("Nach dem Löschen eines Ordners innerhalb der Schnittstellen kann dieser ggf. erneut eingelesen "
                      "werden, sofern in den Einstellungen ausgewählt. Fortsetzen?");
        break;
    }
    default:
        question = tr("Soll der ausgewählte Ordner wirklich gelöscht werden?");
    }
    if (!Statics::showQuestionDialog(this, title, question))
        return;

    // One unit of work on a connection and thread of its own, with the list and the tree locked
    // meanwhile: a folder may hold a hundred thousand ads. The tree and the list follow once it stood.
    const auto result = std::make_shared<FolderRemoval::Result>();
    const auto work = [id, group, result](Dbfunc &db) {
        *result = FolderRemoval::remove(db, id, group);
        return result->ok;
    };
    const auto done = [this, id, group, result](bool ok, const QString &error) {
        if (!ok) {
            reportFailedChange(tr("Der Ordner konnte nicht gelöscht werden."), error);
            return;
        }
        folderRemoved(id, group, result->activeCount);
    };
    adWork()->start(work, done);
}

void MainWindow::folderRemoved(int id, int group, int activeCount)
{
    if (group == -5 || group == -1) // the search-agent root sums what is left
        m_folderModel->ChangeFolderCount(id, 0, true, false);
    else if (group == -9)
        m_folderModel->ChangeFolderCount(-9, activeCount, true, false);
    if (FolderNode *node = m_folderModel->findFolderWithId(id))
        m_folderModel->killRow(m_folderModel->indexOfNode(node));
    showCurrentFolderAnew();
}

// The list shows what the folder now current holds, read anew: a deletion may have changed it
// even where the same folder stays current. A line without ads of its own (the tree's top,
// "Schnittstellen") leaves the list empty.
void MainWindow::showCurrentFolderAnew()
{
    const QModelIndex current = ui->treeView->currentIndex();
    const FolderNode *node = current.isValid() ? static_cast<const FolderNode *>(current.internalPointer()) : nullptr;
    if (node && node->id != 0 && node->id != -33) {
        const quint64 loads = m_listLoadCount;
        on_treeView_clicked(current);
        if (loads == m_listLoadCount && !conversationsShown())
            reloadData(QString());
        return;
    }
    // Nothing may refer to the deleted folder any more: a paste or reload would go there.
    m_currentFolder = node ? node->id : 0;
    m_currentFolderGroup = node ? node->modul : -100;
    m_currentFolderExternalId = node ? node->externalId : QString();
    m_lastListQuery.clear();
    m_shownStatement = AdListStatement();
    m_reportedDuringLoad.clear();
    m_rowsFromReports.clear();
    if (m_listLoader)
        m_listLoader->cancel();
    if (m_listRefresh)
        m_listRefresh->cancel();
    m_refreshAfterLoad = false;
    ++m_listLoadCount;
    // No read ends now to start the check the start's writes wait for.
    startHeldDatabaseCheck();
    ui->itemlist->clear();
    UpdateButtons();
}
