#include "common/comboboxex.h"

#include <QWheelEvent>

ComboBoxEx::ComboBoxEx(QObject *parent)
    : QComboBox(qobject_cast<QWidget *>(parent))
{
}

ComboBoxEx::~ComboBoxEx() = default;

void ComboBoxEx::wheelEvent(QWheelEvent *event)
{
    event->ignore();
}
