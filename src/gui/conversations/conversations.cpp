#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/dialogrunner.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "conversations/blocklist.h"
#include "conversations/condelegate.h"
#include "storage/dbfunc.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QPalette>
#include <QScrollBar>
#include <QSettings>
#include <QTextBlock>
#include <QTimer>
#include <QDebug>

namespace {
const char kSplitterKey[] = "conv_splitter/geometry";
} // namespace

Conversations::Conversations(QWidget *parent, const QString &connectionName, QWidget *mainWindow)
    : QWidget(parent)
    , m_mainWindow(mainWindow ? mainWindow : parent)
    , ui(new Ui::Conversations)
    , m_db(new Dbfunc(true, connectionName))
{
    ui->setupUi(this);
    ui->frame_2->setEnabled(false);
    if (Statics::IsDarkColorScheme()) {
        QPalette dark = palette();
        dark.setColor(QPalette::Window, QColor(38, 38, 38));
        ui->scrollAreaWidgetContents->setAutoFillBackground(true);
        ui->scrollAreaWidgetContents->setPalette(dark);
    }

    ui->Limitor->addItem(tr("150 Nachrichten"), 150);
    ui->Limitor->addItem(tr("300 Nachrichten"), 300);
    ui->Limitor->addItem(tr("500 Nachrichten"), 500);
    ui->Limitor->addItem(tr("Alle anzeigen"), 0);
    ui->Limitor->setCurrentIndex(0);
    ui->Limitor->setVisible(true);

    connect(ui->SearchByConv, &QLineEdit::returnPressed, this, &Conversations::searchby_returnPressed);
    connect(ui->SearchByConv, &QLineEdit::textChanged, this, &Conversations::searchby_textChanged);
    connect(ui->SearchByConvInText, &QCheckBox::clicked, this, &Conversations::searchby_returnPressed);

    baseFontSize = ui->scrollArea->font().pointSize();
    SetThisFont();
    setThemeColors();
    const DbRead<DbRows> shortcuts = m_db->select(QStringLiteral("SELECT * FROM textshortcuts"));
    if (!shortcuts.ok())
        tellUnread(tr("Die Textkürzel konnten nicht gelesen werden"), shortcuts.error());
    for (const DbRow &row : shortcuts.ok() ? shortcuts.value() : DbRows()) {
        const QString word = row.value(QStringLiteral("shortcut")).toString();
        if (!word.isEmpty())
            textShortcuts.insert(word, row.value(QStringLiteral("mtext")).toString());
    }
    ui->messageField->installEventFilter(this);
    ui->DelAttachButton->setEnabled(false);
    ui->DelAttachButton->hide();
    ui->messagelist->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->messagelist->setItemDelegate(new condelegate(ui->messagelist));
    ui->gridLayout->setSpacing(0);

    ui->templateBox->addItem(tr("Text aus Vorlage wählen..."), QString());
    ui->templateBox->insertSeparator(0);
    ui->templateBox->addItem(tr("Vorlagen bearbeiten"), QStringLiteral("edittemplates"));

    loadAccounts();
    ui->filterbox->addItem(tr("Alle Nachrichten"), 0);
    ui->filterbox->insertSeparator(1);
    ui->filterbox->addItem(tr("Alle unbeantworteten"), 1);
    ui->filterbox->addItem(tr("Alle beantworteten"), 2);
    ui->filterbox->addItem(tr("Alle ungelesenen"), 3);
    ui->filterbox->addItem(tr("Alle markierten"), 4);
    ui->filterbox->addItem(tr("Bewertung offen"), 5);

    buildListMenu();
    ui->messagelist->setAlternatingRowColors(true);
    // The list carries the menus' actions so their short-cuts act on its selection.
    ui->messagelist->addActions(listMenu->actions());
    ui->messagelist->addActions(markerMenu->actions());
    m_fillingBoxes = false;

    m_sendOnReturn = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Return), ui->messageField);
    m_sendOnReturn->setContext(Qt::WidgetShortcut);
    connect(m_sendOnReturn, &QShortcut::activated, this, &Conversations::on_pushButton_clicked);
    m_sendOnEnter = new QShortcut(QKeySequence(Qt::CTRL + Qt::Key_Enter), ui->messageField);
    m_sendOnEnter->setContext(Qt::WidgetShortcut);
    connect(m_sendOnEnter, &QShortcut::activated, this, &Conversations::on_pushButton_clicked);

    ui->splitter->setCollapsible(0, false);
    ui->splitter->setCollapsible(1, false);
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QVariant state = settings.value(QLatin1String(kSplitterKey));
    if (state.isValid())
        ui->splitter->restoreState(state.toByteArray());
    else
        ui->splitter->setSizes({1, 1}); // the list's size hint would leave the message view at its minimum
    const int height = parent ? parent->height() : this->height();
    ui->splitter_2->setSizes({2 * (height / 3), height / 3});

    connect(ui->scrollAreaWidgetContents, &ConWidget::hasADrop, this, &Conversations::hasADrop);
    connect(ui->frame_2, &ConFrame::hasADrop, this, &Conversations::hasADrop);
    setIndividualMarkers();
}

// Light text on a button means a dark colour scheme.
void Conversations::setThemeColors()
{
    auto *probe = new QPushButton(this);
    const QString text = probe->palette().color(QPalette::Text).name();
    if (text.contains(QLatin1String("#fff")) || text.contains(QLatin1String("#fcfc"))) {
        ownBubbleColor = QApplication::palette().color(QPalette::Highlight).darker(150).name();
        ownTextColor = QApplication::palette().color(QPalette::HighlightedText).name();
    } else {
        ownBubbleColor = QStringLiteral("#6a8db5");
        ownTextColor = QStringLiteral("#ffffff");
    }
    probe->deleteLater();
}

void Conversations::buildListMenu()
{
    listMenu = new QMenu(this);
    listMenu->setObjectName(QStringLiteral("listMenu"));
    listMenu->addAction(ui->actionBlockieren);
    listMenu->addAction(ui->actionArchivieren);
    listMenu->addAction(ui->actionAnzeige_im_Browser_aufrufen);
    listMenu->addSeparator();
    markerMenu = listMenu->addMenu(tr("Markierung"));
    markerMenu->setObjectName(QStringLiteral("markerMenu"));
    markerMenu->addAction(ui->actionRot);
    markerMenu->addAction(ui->actionBlau);
    markerMenu->addAction(ui->actionGr_n);
    markerMenu->addAction(ui->actionLila);
    markerMenu->addAction(ui->actionGelb);
    markerMenu->addSeparator();
    markerMenu->addAction(ui->actionKeine_Markierung);
    markerMenu->addSeparator();
    markerMenu->addAction(ui->actionMarker_bearbeiten);
    listMenu->addSeparator();
    listMenu->addAction(ui->actionKonversation_dauerhaft_l_schen);
    listMenu->addSeparator();
    listMenu->addAction(ui->actionHinweis_zur_Nachricht);
}

void Conversations::setIndividualMarkers()
{
    // Unread, the menu keeps the markers it had.
    const DbRead<DbRows> markers =
        m_db->select(QStringLiteral("SELECT * FROM marker WHERE markermodul = 1 ORDER BY markersort ASC"));
    if (!markers.ok()) {
        tellUnread(tr("Die eigenen Markierungen konnten nicht gelesen werden"), markers.error());
        return;
    }
    for (bool found = true; found;) {
        found = false;
        for (QAction *entry : markerMenu->actions()) {
            if (entry->property("own").isValid()) {
                delete entry;
                found = true;
                break;
            }
        }
    }
    QList<QAction *> entries;
    QStringList colors;
    for (const DbRow &row : markers.value()) {
        const QString color = row.value(QStringLiteral("markercolor")).toString();
        const int value = row.value(QStringLiteral("id")).toInt() + 100;
        // No parent: the entries are the page's own and go when the menu is rebuilt.
        auto *entry = new QAction(row.value(QStringLiteral("markername")).toString(), nullptr);
        entry->setProperty("own", 1);
        entry->setProperty("color", color);
        entry->setProperty("id", value);
        connect(entry, &QAction::triggered, this, &Conversations::on_ownmarker_triggered);
        entries << entry;
        colors << QLatin1Char('|') + QString::number(value) + QLatin1Char('=') + color + QLatin1Char('|');
    }
    if (!entries.isEmpty()) {
        const QList<QAction *> current = markerMenu->actions();
        const int yellow = current.indexOf(ui->actionGelb);
        markerMenu->insertActions(yellow < 0 ? current.value(0) : current.value(yellow + 1), entries);
    }
    qApp->setProperty("markerColors_1", colors.join(QLatin1Char(',')));
    emit ui->messagelist->model()->layoutChanged();
}

Conversations::~Conversations()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    // A page without its list (a pop-up's) leaves the user's split alone.
    if (!ui->messagelist->isHidden())
        settings.setValue(QLatin1String(kSplitterKey), ui->splitter->saveState());
    ui->messageField->removeEventFilter(this);
    for (QAction *entry : markerMenu->actions())
        if (entry->property("own").isValid())
            delete entry;
    delete m_sendOnReturn;
    delete m_sendOnEnter;
    delete m_db;
    delete ui;
}

QListWidget *Conversations::GetItemWidget() const
{
    return ui->messagelist;
}

QWidget *Conversations::GetScrollArea() const
{
    return ui->scrollArea;
}

void Conversations::setBackFolderHidden()
{
    ui->BackToAd->hide();
}

void Conversations::setBackFolder(int folder)
{
    ui->BackToAd->setProperty("folder", folder);
    ui->BackToAd->show();
}

bool Conversations::IsArchivModus() const
{
    return ui->ShowArchiv->isChecked();
}

void Conversations::SetThisFont()
{
    QFont font = ui->scrollArea->font();
    const int size = baseFontSize + qApp->property("TextSizeSteps").toInt();
    if (size > 0)
        font.setPointSize(size);
    ui->scrollArea->setFont(font);
    ui->messageField->setFont(font);
}

void Conversations::SendSelectAll()
{
    ui->messagelist->selectAll();
}

void Conversations::loadAccounts()
{
    // Unread, the account filter keeps the accounts it had.
    const DbRead<DbRows> read =
        m_db->select(QStringLiteral("SELECT id,username,platform,accountname FROM accounts ORDER BY accountname ASC"));
    if (!read.ok()) {
        tellUnread(tr("Die Konten konnten nicht gelesen werden"), read.error());
        return;
    }
    const DbRows &accounts = read.value();
    m_fillingBoxes = true;
    const int remembered = qMax(0, ui->accountBox->currentData().toInt());
    ui->accountBox->clear();
    ui->accountBox->addItem(tr("Alle Konten anzeigen"), 0);
    ui->accountBox->insertSeparator(1);
    accountNames.clear();
    for (const DbRow &account : accounts) {
        QString platform = account.value(QStringLiteral("platform")).toString();
        if (platform == QLatin1String("eBay Kleinanzeigen"))
            platform = QStringLiteral("eBay Kl.");
        QString name = account.value(QStringLiteral("accountname")).toString();
        if (name.isEmpty())
            name = account.value(QStringLiteral("username")).toString();
        const int id = account.value(QStringLiteral("id")).toInt();
        accountNames.insert(QString::number(id), name);
        ui->accountBox->addItem(name + QStringLiteral(" (") + platform + QLatin1Char(')'), id);
        if (id == remembered && remembered > 0)
            ui->accountBox->setCurrentIndex(ui->accountBox->count() - 1);
    }
    m_fillingBoxes = false;
}

void Conversations::tellUnread(const QString &what, const QString &error)
{
    qWarning().noquote() << "A read for the conversations could not run:" << error;
    const QString text =
        tr("%1 (%2). Bitte versuche es gleich noch einmal.").arg(what, shownError(Dbfunc::failureCause(error)));
    QTimer::singleShot(0, this, [this, text] { emit readFailed(text); });
}

QString Conversations::firstSelectedId() const
{
    const QList<QListWidgetItem *> selected = ui->messagelist->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(kIdRole).toString();
}

QString Conversations::GetCurrentSelectedId() const
{
    const QString id = firstSelectedId();
    return id.isEmpty() ? QStringLiteral("0") : id;
}

void Conversations::removeW(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QLayout *inner = item->layout())
            removeW(inner);
        else if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

bool Conversations::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->messageField || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return QWidget::eventFilter(watched, event);
    QTextCursor cursor = ui->messageField->textCursor();
    const int position = cursor.positionInBlock();
    if (position == 0)
        return QWidget::eventFilter(watched, event);
    const QString line = cursor.block().text();
    const int space = line.lastIndexOf(QLatin1Char(' '), position - 1);
    const QString word = line.mid(space + 1, position - space - 1);
    for (auto it = textShortcuts.cbegin(); it != textShortcuts.cend(); ++it) {
        if (it.key().compare(word, Qt::CaseInsensitive) != 0)
            continue;
        cursor.setPosition(cursor.position() - word.size(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.insertText(it.value());
        ui->messageField->setTextCursor(cursor);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Conversations::focusDown()
{
    ui->scrollArea->verticalScrollBar()->setValue(100000);
}

void Conversations::on_messagelist_doubleClicked(const QModelIndex &)
{
    const QString id = firstSelectedId();
    if (!id.isEmpty())
        emit popUpRequested(id);
}

void Conversations::on_messagelist_customContextMenuRequested(const QPoint &position)
{
    if (!ui->messagelist->itemAt(position))
        return;
    const bool selected = !ui->messagelist->selectedItems().isEmpty();
    for (QAction *action : {ui->actionGelb, ui->actionBlau, ui->actionGr_n, ui->actionKeine_Markierung, ui->actionLila,
                            ui->actionRot, ui->actionBlockieren, ui->actionArchivieren})
        action->setEnabled(selected);
    listMenu->popup(ui->messagelist->viewport()->mapToGlobal(position));
}

void Conversations::on_BlockListButton_clicked()
{
    qApp->setProperty("windowIsOpen", 1);
    auto *dialog = new BlockList(this);
    dialog->setWindowModality(Qt::WindowModal);
    DialogRunner::exec(dialog);
    dialog->deleteLater();
    qApp->setProperty("windowIsOpen", 0);
}

void Conversations::on_BackToAd_clicked()
{
    emit backToFolder(ui->BackToAd->property("folder").toInt());
}
