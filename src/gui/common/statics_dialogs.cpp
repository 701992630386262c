#include "common/statics.h"

#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "storage/usernotice.h"

void Statics::showMessage(QWidget *parent, QString text, int kind)
{
    auto *dialog = new ConfirmDialog(parent, QString(), text, true, kind, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    DialogRunner::exec(dialog);
}

bool Statics::showQuestionDialog(QWidget *parent, QString title, QString text)
{
    auto *dialog = new ConfirmDialog(parent, title, text, false, -1, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return DialogRunner::exec(dialog) == QDialog::Accepted;
}

void Statics::installUserNotices()
{
    UserNotice::setHandler([](int kind, const QString &text) {
        showMessage(nullptr, text, kind == UserNotice::Warning ? 1 : 0);
    });
}
