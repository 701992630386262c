#include "common/dialogrunner.h"

#include <QDialog>
#include <QList>
#include <QPointer>

namespace {
QList<int> &nextAnswers()
{
    static QList<int> answers;
    return answers;
}

DialogRunner::Handler &handler()
{
    static DialogRunner::Handler h;
    return h;
}
}

int DialogRunner::exec(QDialog *dialog)
{
    if (nextAnswers().isEmpty() && !handler())
        return dialog->exec();

    QPointer<QDialog> guard(dialog);
    const bool deleteOnClose = dialog->testAttribute(Qt::WA_DeleteOnClose);
    const int result = !nextAnswers().isEmpty() ? nextAnswers().takeFirst() : handler()(dialog);
    if (guard) {
        guard->setResult(result);
        if (deleteOnClose)
            delete guard.data();
    }
    return result;
}

void DialogRunner::setNextAnswer(int answer)
{
    nextAnswers().append(answer);
}

void DialogRunner::setHandler(const Handler &h)
{
    handler() = h;
}

void DialogRunner::clear()
{
    nextAnswers().clear();
    handler() = Handler();
}
