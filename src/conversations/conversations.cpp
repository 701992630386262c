#include "conversations/conversations.h"
#include "ui_conversations.h"

#include "common/statics.h"
#include "conversations/condelegate.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTextBlock>
#include <QPalette>
#include <QScrollBar>
#include <QSettings>

namespace {
const char kSplitterKey[] = "conv_splitter/geometry";
} // namespace

Conversations::Conversations(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::Conversations)
    , m_db(new Dbfunc(true, QStringLiteral("Conversations")))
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
    for (const DbRow &row : m_db->select(QStringLiteral("SELECT * FROM textshortcuts"))) {
        const QString word = row.value(QStringLiteral("shortcut")).toString();
        if (!word.isEmpty())
            textShortcuts.insert(word, row.value(QStringLiteral("mtext")).toString());
    }
    ui->messageField->installEventFilter(this);
    ui->messagelist->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->messagelist->setItemDelegate(new condelegate(ui->messagelist));

    loadAccounts();
    ui->filterbox->addItem(tr("Alle Nachrichten"), 0);
    ui->filterbox->insertSeparator(1);
    ui->filterbox->addItem(tr("Alle unbeantworteten"), 1);
    ui->filterbox->addItem(tr("Alle beantworteten"), 2);
    ui->filterbox->addItem(tr("Alle ungelesenen"), 3);
    ui->filterbox->addItem(tr("Alle markierten"), 4);
    ui->filterbox->addItem(tr("Bewertung offen"), 5);
    m_fillingBoxes = false;

    ui->splitter->setCollapsible(0, false);
    ui->splitter->setCollapsible(1, false);
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QVariant state = settings.value(QLatin1String(kSplitterKey));
    if (state.isValid())
        ui->splitter->restoreState(state.toByteArray());
    const int height = parent ? parent->height() : this->height();
    ui->splitter_2->setSizes({2 * (height / 3), height / 3});
}

Conversations::~Conversations()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QLatin1String(kSplitterKey), ui->splitter->saveState());
    ui->messageField->removeEventFilter(this);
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
    m_fillingBoxes = true;
    const int remembered = qMax(0, ui->accountBox->currentData().toInt());
    ui->accountBox->clear();
    ui->accountBox->addItem(tr("Alle Konten anzeigen"), 0);
    ui->accountBox->insertSeparator(1);
    accountNames.clear();
    const DbRows accounts =
        m_db->select(QStringLiteral("SELECT id,username,platform,accountname FROM accounts ORDER BY accountname ASC"));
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

void Conversations::on_BackToAd_clicked()
{
    emit backToFolder(ui->BackToAd->property("folder").toInt());
}
