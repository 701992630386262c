#include "conversations/conwidget.h"

ConWidget::ConWidget(QWidget *parent) : QWidget(parent)
{
    setAcceptDrops(true);
}

ConWidget::~ConWidget() = default;
