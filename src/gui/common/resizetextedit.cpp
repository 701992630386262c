#include "common/resizetextedit.h"

#include <QKeyEvent>

ResizeTextEdit::ResizeTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

ResizeTextEdit::~ResizeTextEdit() = default;

void ResizeTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return) {
        if (event->modifiers() == Qt::NoModifier) {
            emit sendEnterPressed();
            return;
        }
        if (event->modifiers() == Qt::ShiftModifier) {
            QKeyEvent plain(event->type(), Qt::Key_Return, Qt::NoModifier, QString());
            QTextEdit::keyPressEvent(&plain);
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}
