#include "conversations/conversationpopup.h"

#include "common/clicklabel.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "community/communitywidget.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

ConversationPopUp::ConversationPopUp(Dbfunc *db, const QString &id, QWidget *mainWindow)
    : QWidget(nullptr, Qt::Window)
    , m_db(db)
    , m_id(id)
{
    setObjectName(QStringLiteral("ConversationPopUp"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A connection name of its own, also while a closed window of the same conversation is still going.
    static int serial = 0;
    m_page = new Conversations(this, QStringLiteral("ConversationPopUp%1").arg(++serial), mainWindow);
    layout->addWidget(m_page);
    // One conversation: the list and its filter bar stay out of sight.
    for (const char *name : {"messagelist", "widget"})
        if (auto *part = m_page->findChild<QWidget *>(QLatin1String(name)))
            part->hide();
    connect(m_page, &Conversations::DoMessagesNow, this, [this](bool now) {
        emit DoMessagesNow(now);
        emit UpdateAMessage(m_id);
    });
    connect(m_page, &Conversations::sendaddNewsItem, this, &ConversationPopUp::sendaddNewsItem);
    connect(m_page, &Conversations::readFailed, this, [this](const QString &text) { Statics::showMessage(this, text, 1); });
    for (const char *name : {"messageField", "scrollAreaWidgetContents"})
        if (QWidget *part = m_page->findChild<QWidget *>(QLatin1String(name)))
            part->installEventFilter(this);
    // Once a reply goes out (sent or failed) the user no longer writes it.
    if (auto *send = m_page->findChild<QAbstractButton *>(QStringLiteral("pushButton")))
        connect(send, &QAbstractButton::clicked, this, [] { setWriting(false); });
    for (QShortcut *shortcut : m_page->findChildren<QShortcut *>())
        connect(shortcut, &QShortcut::activated, this, [] { setWriting(false); });

    auto *remove = new QPushButton(tr("Löschen"), m_page);
    remove->setObjectName(QStringLiteral("pushButton_2"));
    remove->setToolTip(tr("Konversation dauerhaft löschen"));
    if (auto *buttons = m_page->findChild<QHBoxLayout *>(QStringLiteral("horizontalLayout_5")))
        buttons->insertWidget(0, remove);
    connect(remove, &QPushButton::clicked, this, &ConversationPopUp::on_pushButton_2_clicked);
    if (auto *feedback = m_page->findChild<QAbstractButton *>(QStringLiteral("SendFeedback"))) {
        // Read on press, before the page sends the rating on click.
        connect(feedback, &QAbstractButton::pressed, this, [this] {
            const DbRead<QString> offered =
                m_db->selectOne(QStringLiteral("SELECT ratingPossible FROM conversationsx WHERE id = ?"), {Dbfunc::idValue(m_id)});
            // Unread, the rating is not taken as sent: the other windows learn of it with the next refresh.
            if (!offered.ok())
                qWarning().noquote() << "Rating offer could not be read:" << offered.error();
            m_ratingOffered = offered.ok() && offered.value() == QLatin1String("1");
        });
        connect(feedback, &QAbstractButton::clicked, this, [this] { ratingSent(m_ratingOffered); });
    }
    // Deleted or blocked by the page's actions: the row leaves the page's list.
    connect(m_page->GetItemWidget()->model(), &QAbstractItemModel::rowsRemoved, this,
            &ConversationPopUp::conversationLeft, Qt::QueuedConnection);
    resize(520, 640);
    m_readable = reload();
}

ConversationPopUp::~ConversationPopUp()
{
    setWriting(false);
}

bool ConversationPopUp::modalWindowOpen()
{
    return qApp->property("windowIsOpen").toInt() == 1;
}

void ConversationPopUp::setWriting(bool writing)
{
    qApp->setProperty("i_write_a_message", writing ? 1 : 0);
}

bool ConversationPopUp::reload()
{
    const DbRead<DbRows> rows =
        m_db->select(QStringLiteral("SELECT adtitle FROM conversationsx WHERE id = ?"), {Dbfunc::idValue(m_id)});
    // Unread, the page keeps what it shows.
    m_unreadError = rows.error();
    if (!rows.ok() || rows.value().isEmpty())
        return false;
    setWindowTitle(rows.value().first().value(QStringLiteral("adtitle")).toString());
    m_page->loadData(0, QStringLiteral("id = ") + m_id, true);
    return true;
}

void ConversationPopUp::raiseAndReload()
{
    show();
    raise();
    if (!reload())
        qWarning() << "error while refresh conversation";
}

ConversationPopUp *ConversationPopUp::create(Dbfunc *db, QWidget *mainWindow, const QString &id)
{
    auto *popUp = new ConversationPopUp(db, id, mainWindow);
    if (!popUp->m_readable) {
        const QString unread = popUp->m_unreadError;
        delete popUp;
        if (!unread.isEmpty()) {
            Statics::showMessage(mainWindow,
                                 tr("Die Konversation kann gerade nicht gelesen werden (%1). Bitte versuche es gleich "
                                    "noch einmal.")
                                     .arg(shownError(Dbfunc::failureCause(unread))),
                                 1);
            return nullptr;
        }
        Statics::showMessage(mainWindow, tr("Das Nachrichtenfenster konnte aufgrund eines Fehlers nicht geöffnet werden"), 2);
        return nullptr;
    }
    return popUp;
}

ConversationPopUp *ConversationPopUp::find(const QString &id)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *popUp = qobject_cast<ConversationPopUp *>(window);
        if (popUp && popUp->conversationId() == id)
            return popUp;
    }
    return nullptr;
}

void ConversationPopUp::RefreshPopUp(Dbfunc *db, QWidget *mainWindow, QString id)
{
    Q_UNUSED(db)
    Q_UNUSED(mainWindow)
    ConversationPopUp *open = find(id);
    if (open && !open->reload())
        qWarning() << "error while refresh conversation";
}

void ConversationPopUp::addNewsItem(NewsItem item)
{
    emit sendaddNewsItem(item);
}

void ConversationPopUp::noteLabelDoubleClicked(QString noteId)
{
    const QString sql = QStringLiteral("SELECT note FROM conversationsx_notes WHERE id = ?");
    const DbRead<DbRows> before = m_db->select(sql, {Dbfunc::idValue(noteId)});
    if (!before.ok()) {
        Statics::showMessage(this,
                             tr("Die Notiz kann gerade nicht gelesen werden (%1). Bitte versuche es gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(before.error()))),
                             1);
        return;
    }
    if (before.value().isEmpty())
        return;
    // The page asks and stores; the window then tells the others what changed. A note that
    // could not be read again may have changed: the others read it anew.
    m_page->noteLabelDoubleClicked(noteId);
    const DbRead<DbRows> after = m_db->select(sql, {Dbfunc::idValue(noteId)});
    if (after.ok() && after.value() == before.value())
        return;
    postMarker();
    afterChange();
}

void ConversationPopUp::on_pushButton_2_clicked()
{
    m_page->on_actionKonversation_dauerhaft_l_schen_triggered();
}

void ConversationPopUp::ratingSent(bool wasOffered)
{
    const DbRead<QString> offered =
        m_db->selectOne(QStringLiteral("SELECT ratingPossible FROM conversationsx WHERE id = ?"), {Dbfunc::idValue(m_id)});
    if (!offered.ok()) {
        qWarning().noquote() << "Rating offer could not be read:" << offered.error();
        return;
    }
    if (wasOffered && offered.value() != QLatin1String("1")) {
        postMarker();
        emit UpdateAMessage(m_id);
    }
}

void ConversationPopUp::conversationLeft()
{
    if (m_page->GetItemWidget()->count() > 0)
        return;
    qInfo() << "Conversation left its pop-up" << m_id;
    emit RemoveAMessage(m_id);
    close();
}

void ConversationPopUp::postMarker()
{
    // The other workstations then show the change with their next full read.
    if (!m_db->addInfoToClients(QStringLiteral("convmarker:") + m_id + QStringLiteral(":0")))
        qWarning().noquote() << "Other workstations not told of the conversation's change:" << m_db->lastError;
}

// The window and the main window's list show what was stored.
void ConversationPopUp::afterChange()
{
    reload();
    emit UpdateAMessage(m_id);
}

bool ConversationPopUp::eventFilter(QObject *watched, QEvent *event)
{
    const QString name = watched->objectName();
    if (event->type() == QEvent::KeyPress && name == QLatin1String("messageField")) {
        setWriting(true);
    } else if (event->type() == QEvent::ChildAdded && name == QLatin1String("scrollAreaWidgetContents")) {
        // Notes are drawn as click labels; the window edits them through the page and then tells the others.
        auto *note = qobject_cast<ClickLabel *>(static_cast<QChildEvent *>(event)->child());
        if (note) {
            disconnect(note, &ClickLabel::doubleClicked, m_page, &Conversations::noteLabelDoubleClicked);
            connect(note, &ClickLabel::doubleClicked, this, &ConversationPopUp::noteLabelDoubleClicked,
                    Qt::UniqueConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ConversationPopUp::closeEvent(QCloseEvent *event)
{
    setWriting(false);
    QWidget::closeEvent(event);
}

void ConversationPopUp::ShowChatPopUp(Dbfunc *db, QWidget *mainWindow, QString channelId, QString title,
                                      bool forceOpen)
{
    Q_UNUSED(forceOpen)
    if (modalWindowOpen() || !mainWindow)
        return;
    const QString name = QStringLiteral("chat_") + channelId;
    auto *dock = mainWindow->findChild<QDockWidget *>(name);
    if (!dock) {
        // Every chat widget of the window shares the one connection.
        auto *known = mainWindow->findChild<CommunityWidget *>();
        if (!known || !known->community()) {
            qWarning() << "No community connection for a private chat";
            return;
        }
        dock = new QDockWidget(tr("Chat"), mainWindow);
        dock->setObjectName(name);
        dock->setFloating(true);
        auto *chat = new CommunityWidget(db, dock, channelId, known->community());
        chat->setTitle(title);
        chat->setMain(mainWindow);
        chat->setFont();
        chat->setChatWindow(dock);
        dock->setWidget(chat);
    }
    dock->show();
    dock->raise();
    if (auto *chat = qobject_cast<CommunityWidget *>(dock->widget()))
        chat->refresh();
}
