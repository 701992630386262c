// Shut-down, window state and the tray icon of the main window.
#include "app/mainwindow.h"
#include "ui_mainwindow.h"
#include "common/statics.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QSettings>
#include <QTimer>

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The end runs once: a second quit finds the window closing or closed and leaves it at that.
    if (m_workersStopped) {
        event->ignore();
        return;
    }
    // Workers leave their loops when they see AppDown; the database closes only after they ended.
    stopWorkers();
    qInfo() << "Bye";

    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    settings.setValue(QStringLiteral("MainWindow/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("MainWindow/windowState"), saveState(0));
    settings.setValue(QStringLiteral("splitter_2/geometry"), ui->splitter_2->saveState());
    settings.setValue(QStringLiteral("splitter_3/geometry"), ui->splitter_3->saveState());
    settings.setValue(QStringLiteral("splitter/geometry"), ui->splitter->saveState());
    if (m_viewStyle == QLatin1String("1"))
        settings.setValue(QStringLiteral("itemlist/columns"), ui->itemlist->header()->saveState());
    event->accept();
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::WindowStateChange && isMinimized() && minimizeToTray)
        QTimer::singleShot(250, this, &QWidget::hide);
    QMainWindow::changeEvent(event);
}

void MainWindow::handleApplicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        show();
}

void MainWindow::showHide(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger || isVisible())
        return;
    show();
    QTimer::singleShot(250, this, &MainWindow::restoreWin);
}

void MainWindow::restoreWin()
{
    if (windowState() & Qt::WindowMinimized)
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void MainWindow::messageClickedOnBaloon()
{
    const OptionRead stored = m_db->getOption(QStringLiteral("lastsearchagenturl"));
    const QString url = stored.ok() ? stored.valueOr(QString()) : QString();
    if (!url.isEmpty())
        storeWindowOption(QStringLiteral("lastsearchagenturl"), QString());
    // The address comes from a marketplace page: only web links are opened.
    if (!url.isEmpty())
        Statics::openUrl(url, QString());
    else
        restoreWin();
}

void MainWindow::on_actionBeenden_2_triggered()
{
    // A start that waits for the database ends without a window to close.
    if (m_starting) {
        requestEndDuringStart();
        return;
    }
    QApplication::closeAllWindows();
    QApplication::quit();
}
