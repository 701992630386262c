#include "common/statics.h"

#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "common/noticegate.h"
#include "storage/usernotice.h"

void Statics::showMessage(QWidget *parent, QString text, int kind)
{
    DialogRunner::exec(ConfirmDialog::message(parent, text, kind));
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
    // Start-up notices may come once the window stands, maybe while a dialog waits for an answer.
    UserNotice::setHandler([](int kind, const QString &text) {
        NoticeGate::instance()->showMessage(nullptr, text, kind == UserNotice::Warning ? 1 : 0);
    });
}
