#include "conversations/conversationpopup.h"

#include "community/communitywidget.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDebug>
#include <QDockWidget>
#include <QLabel>
#include <QVBoxLayout>

namespace {
bool modalWindowOpen()
{
    return qApp->property("windowIsOpen").toInt() == 1;
}
} // namespace

ConversationPopUp::ConversationPopUp(Dbfunc *db, const QString &id)
    : QWidget(nullptr, Qt::Window)
    , m_db(db)
    , m_id(id)
{
    setObjectName(QStringLiteral("ConversationPopUp"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("conversationTitle"));
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    reload();
}

void ConversationPopUp::reload()
{
    const DbRows rows = m_db->select(QStringLiteral("SELECT * FROM conversationsx WHERE id = ?"), {Dbfunc::idValue(m_id)});
    const QString title = rows.isEmpty() ? QString() : rows.first().value(QStringLiteral("adtitle")).toString();
    setWindowTitle(title);
    findChild<QLabel *>(QStringLiteral("conversationTitle"))->setText(title);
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

ConversationPopUp *ConversationPopUp::openOrRaise(Dbfunc *db, const QString &id)
{
    if (modalWindowOpen())
        return nullptr;
    if (ConversationPopUp *open = find(id)) {
        open->show();
        open->raise();
        open->reload();
        return nullptr;
    }
    return new ConversationPopUp(db, id);
}

void ConversationPopUp::RefreshPopUp(Dbfunc *db, QWidget *mainWindow, QString id)
{
    Q_UNUSED(db)
    Q_UNUSED(mainWindow)
    if (ConversationPopUp *open = find(id))
        open->reload();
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
