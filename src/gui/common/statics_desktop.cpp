#include "common/statics.h"

#include "storage/dbfunc.h"

#include <QColor>
#include <QDebug>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPalette>
#include <QProcess>
#include <QTreeWidget>
#include <QUrl>

namespace {
QColor separatorColor()
{
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return Statics::IsDarkColorScheme() ? window.lighter(150) : window.darker(120);
}

void styleSeparator(QFrame *line)
{
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("border: 0; background-color: ") + separatorColor().name());
}

// The row that a removal left behind, or -1 when there is nothing to select.
int rowAfterRemove(int row, int count)
{
    return row >= count ? count - 1 : row;
}

bool isOpenableScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https")
           || scheme == QLatin1String("mailto");
}
}

bool Statics::IsDarkColorScheme()
{
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::WindowText).lightness()
           > palette.color(QPalette::Window).lightness();
}

void Statics::FixLineStyle(QFrame *line)
{
    line->setMaximumHeight(1);
    styleSeparator(line);
}

void Statics::FixLineStyleHori(QFrame *line)
{
    line->setMaximumWidth(1);
    styleSeparator(line);
}

QString Statics::getBrowserPath(Dbfunc *db)
{
    // A choice that could not be read opens the link in the system's browser, as no choice does:
    // nothing is stored from it, and the link still opens.
    for (const QString &name : {QStringLiteral("ownbrowserpath_linux"), QStringLiteral("ownbrowserpath")}) {
        const OptionRead browser = db->getOption(name);
        if (!browser.ok()) {
            qWarning() << "The browser choice could not be read, the system's browser opens the link:"
                       << browser.error();
            return QString();
        }
        if (browser.stored())
            return browser.valueOr(QString());
    }
    return QString();
}

void Statics::openUrl(const QString &url, QString browser)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    if (!parsed.isValid() || !isOpenableScheme(parsed.scheme().toLower())) {
        qDebug() << "openUrl: refusing link with scheme" << parsed.scheme();
        return;
    }
    // The browser command may carry its own options; the link always stays one
    // argument of its own and never passes through a shell.
    QStringList arguments = QProcess::splitCommand(browser.trimmed());
    if (arguments.isEmpty()) {
        QDesktopServices::openUrl(parsed);
        return;
    }
    const QString program = arguments.takeFirst();
    arguments << url;
    QProcess::startDetached(program, arguments);
}

void Statics::SelectNextAfterRemove(QTreeWidget *tree, int row)
{
    row = rowAfterRemove(row, tree->topLevelItemCount());
    if (row < 0)
        return;
    QAbstractItemModel *model = tree->model();
    tree->setCurrentIndex(model->index(row, 0));
    for (int column = 0; column < tree->columnCount(); ++column)
        tree->selectionModel()->select(model->index(row, column), QItemSelectionModel::Select);
}

void Statics::SelectNextAfterRemoveListView(QListWidget *list, int row)
{
    row = rowAfterRemove(row, list->count());
    if (row < 0)
        return;
    const QModelIndex index = list->model()->index(row, 0);
    list->setCurrentIndex(index);
    list->selectionModel()->select(index, QItemSelectionModel::SelectCurrent);
}
