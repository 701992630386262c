#include "usernotice.h"

#include <QDebug>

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
    if (kind == Warning)
        qWarning().noquote() << text;
    else
        qInfo().noquote() << text;
}
