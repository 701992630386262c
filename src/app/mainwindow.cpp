#include "app/mainwindow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDebug>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("2.1.046"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Adverdo"));
    QCoreApplication::setApplicationName(QStringLiteral("Adverdo"));
    qApp->setProperty("AppDown", 0);
    ui->setupUi(this);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The start-up smoke test waits for this line.
    qInfo() << "Main window shown";
}
