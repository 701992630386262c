#include "usernotice.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

namespace {
UserNotice::Handler &currentHandler()
{
    static UserNotice::Handler handler;
    return handler;
}
} // namespace

void UserNotice::setHandler(const Handler &handler)
{
    currentHandler() = handler;
}

void UserNotice::show(int kind, const QString &text)
{
    if (currentHandler()) {
        currentHandler()(kind, text);
        return;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qInfo() << text;
        return;
    }
    if (kind == Warning)
        QMessageBox::warning(nullptr, QStringLiteral("Adverdo"), text);
    else
        QMessageBox::information(nullptr, QStringLiteral("Adverdo"), text);
}
