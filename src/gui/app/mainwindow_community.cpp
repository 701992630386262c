// The main window's side of the community: the user list beside the folder tree
// and the chat dock.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/statics.h"
#include "community/community.h"
#include "community/communitywidget.h"
#include "conversations/conversationpopup.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDebug>
#include <QFutureWatcher>
#include <QJsonObject>
#include <QMenu>
#include <QStandardItemModel>
#include <QUrlQuery>
#include <QtConcurrent>

namespace {
constexpr int kUserIdRole = Qt::UserRole + 100;
constexpr int kChannelTimeoutSeconds = 30;

QStandardItemModel *usersOf(QAbstractItemView *view)
{
    return qobject_cast<QStandardItemModel *>(view->model());
}
} // namespace

void MainWindow::initCommunityDock()
{
    m_communityWidget = new CommunityWidget(m_db, ui->communityDock, QString(), m_community);
    ui->commLayOut->addWidget(m_communityWidget);
    // Unread, the dock stays closed: opening it would be a choice the seller did not make.
    const OptionRead visible = m_db->getOption(QStringLiteral("ComIsVisibleY"));
    if (!visible.ok())
        reportUnread(tr("Die Einstellung zum Community-Chat konnte nicht gelesen werden"), visible.error());
    const bool shown = visible.ok() && visible.valueOr(QStringLiteral("0")) == QLatin1String("1");
    ui->communityDock->setVisible(shown);
    ui->actionCommunitychat_anzeigen->setChecked(shown);
    m_communityWidget->setDockShown(shown);
    m_communityWidget->setMain(this);
    // The user list is asked with the session token, which the account check
    // may bring only after the list's first poll: poll again once the session stands.
    connect(m_community, &Community::weAreOnlineNow, this,
            [this] {
                const OptionRead name = m_db->getOption(QStringLiteral("CommunityName"));
                if (name.ok())
                    emit SendNewUsernameToComm(name.valueOr(QStringLiteral("Demo")));
                else
                    qWarning().noquote() << "Community name could not be read:" << name.error();
            });
}

void MainWindow::addCommunityItem(QString itemName, QString coImg)
{
    QStandardItemModel *users = usersOf(ui->CommunityView);
    if (!users)
        return;
    const QStringList parts = itemName.split(QStringLiteral("|||"));
    // The user-list worker names the light-scheme picture; the list picks the one that suits the palette.
    if (coImg == QLatin1String(":/smallimages/images/apple.png") && Statics::IsDarkColorScheme())
        coImg = QStringLiteral(":/smallimages/images/apple_white.png");
    auto *item = new QStandardItem(QIcon(coImg), parts.first());
    item->setData(parts.first(), kUserIdRole);
    if (parts.size() > 1)
        item->setData(parts.at(1), kUserIdRole);
    users->appendRow(item);
    users->sort(0, Qt::AscendingOrder);
}

void MainWindow::removeCommunityItem(QString itemName)
{
    QStandardItemModel *users = usersOf(ui->CommunityView);
    if (!users)
        return;
    for (int row = users->rowCount() - 1; row >= 0; --row) {
        if (users->item(row)->text() == itemName) {
            users->removeRow(row);
            return;
        }
    }
}

void MainWindow::updateCommunityHeader(QString stat)
{
    if (QStandardItemModel *users = usersOf(ui->CommunityView))
        users->setHeaderData(0, Qt::Horizontal, stat, Qt::EditRole);
}

void MainWindow::on_CommunityView_customContextMenuRequested(const QPoint &pos)
{
    if (!m_communityMenu) {
        m_communityMenu = new QMenu(this);
        m_communityMenu->addAction(ui->actionPrivate_Nachricht_senden);
    }
    ui->actionPrivate_Nachricht_senden->setEnabled(ui->CommunityView->indexAt(pos).isValid());
    m_communityMenu->popup(ui->CommunityView->viewport()->mapToGlobal(pos));
}

void MainWindow::on_actionPrivate_Nachricht_senden_triggered()
{
    const OptionRead accepted = m_db->getOption(QStringLiteral("private_accepted"));
    if (!accepted.ok()) {
        reportUnread(tr("Die Community-Einstellungen konnten nicht gelesen werden"), accepted.error());
        return;
    }
    if (accepted.valueOr(QStringLiteral("0")) == QLatin1String("0")) {
        Statics::showMessage(this,
                             tr("Um private Nachrichten zu senden, musst Du selbst Nachrichten akzeptieren. Klicke auf "
                                "Community, Community Einstellungen, um diese zu aktivieren"),
                             1);
        return;
    }
    const QModelIndexList selected = ui->CommunityView->selectionModel()
                                         ? ui->CommunityView->selectionModel()->selectedIndexes()
                                         : QModelIndexList();
    if (selected.isEmpty())
        return;
    const QString other = selected.first().data(kUserIdRole).toString();
    const QString url = qApp->property("avapiurl").toString() + QStringLiteral("/adverdo_v2/v2_getdirectmessagechannel.php");
    const QString token = qApp->property("communityToken").toString();
    const QString own = qApp->property("socketUserid").toString();

    // The channel request runs beside the window; the chat opens when it answered.
    auto *request = new QFutureWatcher<QPair<QString, QString>>(this);
    connect(request, &QFutureWatcherBase::finished, this, [this, request] {
        const QString answer = request->result().first;
        const QString failure = request->result().second;
        request->deleteLater();
        QString parseError;
        const QJsonObject json = Statics::GetJsonObjectFromString(answer, parseError);
        const QString channel = json.value(QStringLiteral("ChannelId")).toString();
        if (!answer.contains(QLatin1String("Success")) || !parseError.isEmpty() || channel.isEmpty()) {
            QString text = tr("An diesen Benutzer können keine Nachrichten gesendet werden");
            if (!failure.isEmpty())
                text += QStringLiteral(" (") + failure + QLatin1Char(')');
            Statics::showMessage(this, text, 1);
            return;
        }
        ConversationPopUp::ShowChatPopUp(m_db, this, channel, tr("Privater Chat"), true);
    });
    request->setFuture(QtConcurrent::run([url, token, own, other] {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("token"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
        form.addQueryItem(QStringLiteral("id1"), QString::fromLatin1(QUrl::toPercentEncoding(own)));
        form.addQueryItem(QStringLiteral("id2"), QString::fromLatin1(QUrl::toPercentEncoding(other)));
        QString failure;
        const QString answer = Statics::HttpGet(url, &form, kChannelTimeoutSeconds, false, &failure);
        return qMakePair(answer, failure);
    }));
}

void MainWindow::on_actionCommunitychat_anzeigen_triggered()
{
    ui->communityDock->setVisible(ui->communityDock->isHidden());
    const bool shown = !ui->communityDock->isHidden();
    ui->actionCommunitychat_anzeigen->setChecked(shown);
    storeWindowOption(QStringLiteral("ComIsVisibleY"), shown ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_communityWidget)
        m_communityWidget->setDockShown(shown);
}

void MainWindow::on_communityDock_visibilityChanged(bool visible)
{
    ui->actionCommunitychat_anzeigen->setChecked(visible);
}
