// Tray messages, conversation and chat pop-ups, and the alert banner.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/noticegate.h"
#include "common/statics.h"
#include "conversations/conversationpopup.h"
#include "conversations/conversations.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSound>
#include <QTimer>
#include <QUrlQuery>

namespace {
constexpr int kWaitingPopupsMs = 4000;
constexpr int kChatTimeoutSeconds = 30;
constexpr char kSeparator[] = "§§§";

// Only a sound inside the data folder is played, whatever a notification names.
bool isInDataFolder(const QString &path)
{
    const QString dataDir = QDir(qApp->property("currentDataPath").toString()).canonicalPath();
    const QString file = QFileInfo(path).canonicalFilePath();
    return !dataDir.isEmpty() && !file.isEmpty() && file.startsWith(dataDir + QLatin1Char('/'));
}
} // namespace

void MainWindow::sendNotification(const QString &noti)
{
    // Unread, the notification stays out: it may be switched off.
    const OptionRead shown = m_db ? m_db->getOption(QStringLiteral("ShowDesktopNoti")) : OptionRead::read(QString());
    if (!shown.ok() || shown.valueOr(QStringLiteral("1")) != QLatin1String("1"))
        return;
    const QString text = Statics::FixHtml(noti).remove(QStringLiteral("WATCHNEG"));
    const QStringList parts = text.split(QString::fromUtf8(kSeparator));
    const QString title = parts.size() > 1 ? parts.at(0) : QStringLiteral("Adverdo");
    const QString message = parts.size() > 1 ? parts.at(1) : text;
    qInfo().noquote() << "Notification:" << title;
    showTrayMessage(title, message, 5000);
    if (parts.size() > 2) {
        qInfo().noquote() << "Try to play" << parts.at(2);
        if (isInDataFolder(parts.at(2)))
            QSound::play(parts.at(2));
    }
}

bool MainWindow::popUpMustWait()
{
    return qApp->property("windowIsOpen").toInt() == 1 || qApp->property("i_write_a_message").toInt() == 1
           || NoticeGate::questionPending();
}

void MainWindow::openPopUp(const QString &id)
{
    ConversationPopUp::ShowPopUp(m_db, this, id);
}

void MainWindow::keepPopUp(ConversationPopUp *popUp)
{
    m_popUps << popUp;
    connect(popUp, &QObject::destroyed, this, [this, popUp] { m_popUps.removeAll(popUp); });
}

void MainWindow::messageRefresh(QString id)
{
    const QString key = m_db->isMysql
                            ? QStringLiteral("PUC_") + Statics::HashString(Statics::GetComputerNameFromPC())
                            : QStringLiteral("PopUpConversations");
    // Unread, only a window already open is refreshed: no new one opens unasked.
    const OptionRead popUps = m_db->getOption(key);
    if (!popUps.ok() || popUps.valueOr(QStringLiteral("0")) != QLatin1String("1")) {
        ConversationPopUp::RefreshPopUp(m_db, this, id);
        return;
    }
    // The panel already shows this conversation.
    if (conversationsShown() && m_conversations->GetCurrentSelectedId() == id)
        return;
    if (popUpMustWait())
        m_waitingPopups << id;
    else
        openPopUp(id);
}

void MainWindow::checkWaitingPopups()
{
    if (m_workersStopped)
        return;
    if (!popUpMustWait()) {
        while (!m_waitingPopups.isEmpty()) {
            qInfo() << "open waiting popup";
            openPopUp(m_waitingPopups.takeFirst());
        }
    }
    QTimer::singleShot(kWaitingPopupsMs, this, &MainWindow::checkWaitingPopups);
}

void MainWindow::showChatPopUp(QString id, QString title, bool forceOpen)
{
    const OptionRead accepted = m_db->getOption(QStringLiteral("private_accepted"));
    // Unread, no refusal goes back to the sender: the seller may accept direct messages.
    if (!accepted.ok()) {
        reportUnread(tr("Eine Direktnachricht konnte nicht angezeigt werden, die Community-Einstellungen konnten nicht "
                        "gelesen werden"),
                     accepted.error());
        return;
    }
    if (accepted.valueOr(QStringLiteral("0")) == QLatin1String("1")) {
        ConversationPopUp::ShowChatPopUp(m_db, this, id, title, forceOpen);
        return;
    }
    const QString token = qApp->property("communityToken").toString();
    if (token.isEmpty())
        return;
    // The refusal goes back into the channel; the answer does not matter, and the
    // window does not wait for it.
    const QString url = qApp->property("avapiurl").toString() + QStringLiteral("/adverdo_v2/v2_send.php");
    const QString message = QStringLiteral("[DC-N] ") + tr("Dieser Nutzer akzeptiert keine Direktnachrichten");
    QThreadPool::globalInstance()->start([url, token, message, id] {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        form.addQueryItem(QStringLiteral("message"), QString::fromLatin1(QUrl::toPercentEncoding(message)));
        form.addQueryItem(QStringLiteral("cid"), QString::fromLatin1(QUrl::toPercentEncoding(id)));
        Statics::HttpGet(url, &form, kChatTimeoutSeconds, false);
    });
}

void MainWindow::doUpdateAMessage(QString id)
{
    if (m_conversations)
        m_conversations->findAndUpdate(id);
}

void MainWindow::doRemoveAMessage(QString id)
{
    if (m_conversations)
        m_conversations->findAndRemove(id);
}

void MainWindow::triggerDoMessage()
{
    emit DoMessagesNow(true);
}

void MainWindow::SlotForDoMessageNow(bool what)
{
    qInfo() << "okay, do message now";
    emit DoMessagesNow(what);
}

void MainWindow::RemoveMeFromList(QWidget *widget)
{
    // The ad editor's columns may have changed the list's captions; the list sets them anew when it reloads.
    m_openWindows.removeAll(widget);
}

void MainWindow::mainAlert(QString messageid, QString message)
{
    if (messageid == m_lastAlertId)
        return;
    m_lastAlertId = messageid;
    // Unread, the notice shows once more rather than not at all.
    const OptionRead read = m_db->getOption(QStringLiteral("messageread") + messageid);
    if (read.ok() && read.valueOr(QString()) == QLatin1String("1"))
        return;
    if (messageid == QLatin1String("-1")) {
        ui->MainAlertWidget->hide();
        return;
    }
    ui->MainAlertLabel->setTextFormat(Qt::PlainText);
    ui->MainAlertLabel->setText(message);
    ui->MainAlertAbortButton->setProperty("messageid", messageid);
    ui->MainAlertWidget->show();
}

void MainWindow::on_MainAlertAbortButton_clicked()
{
    storeWindowOption(QStringLiteral("messageread") + ui->MainAlertAbortButton->property("messageid").toString(),
                      QStringLiteral("1"));
    ui->MainAlertWidget->hide();
}
