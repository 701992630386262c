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

QList<QPointer<QDialog>> &runningDialogs()
{
    static QList<QPointer<QDialog>> dialogs;
    return dialogs;
}

// A dialog counts as running until its exec returns, whatever ends it.
class Running
{
public:
    explicit Running(QDialog *dialog)
        : m_dialog(dialog)
    {
        runningDialogs().append(m_dialog);
    }
    ~Running()
    {
        QList<QPointer<QDialog>> &dialogs = runningDialogs();
        bool removed = false;
        for (int i = dialogs.size() - 1; i >= 0; --i) {
            if (dialogs.at(i).isNull() || (!removed && dialogs.at(i).data() == m_dialog.data())) {
                removed = removed || !dialogs.at(i).isNull();
                dialogs.removeAt(i);
            }
        }
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    QPointer<QDialog> m_dialog;
};
}

int DialogRunner::exec(QDialog *dialog)
{
    const Running running(dialog);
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

QList<QDialog *> DialogRunner::running()
{
    QList<QDialog *> dialogs;
    for (const QPointer<QDialog> &dialog : qAsConst(runningDialogs())) {
        if (dialog)
            dialogs << dialog.data();
    }
    return dialogs;
}

void DialogRunner::clear()
{
    nextAnswers().clear();
    handler() = Handler();
}
