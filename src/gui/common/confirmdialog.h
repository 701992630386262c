#pragma once

#include <QDialog>
#include <QRect>
#include <QString>

namespace Ui {
class ConfirmDialog;
}

// The standard notice and yes/no box of the program.
class ConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    // kind: 0 information, 1 warning, 2 error, anything else shows the title as header.
    ConfirmDialog(QWidget *parent, QString title, QString text, bool okOnly, int kind,
                  bool retryAbort);
    ~ConfirmDialog() override;

    // The program's message box: OK only, window-modal, deleted when closed.
    static ConfirmDialog *message(QWidget *parent, const QString &text, int kind);

private:
    void fitToScreen(const QRect &area);

    Ui::ConfirmDialog *m_ui;
};
