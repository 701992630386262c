#include "common/gradientwidget.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolBar>

GradientWidget::GradientWidget(QWidget *parent)
    : QWidget(parent)
    , m_paletteSource(new QToolBar)
{
}

GradientWidget::~GradientWidget()
{
    delete m_paletteSource;
}

void GradientWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor base = m_paletteSource->palette().color(QPalette::Window);
    const int w = width();
    const int h = height();
    QLinearGradient gradient(0, 0, 0, h - 3);
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, base);
    painter.fillRect(rect(), gradient);
    painter.setPen(base.darker(110));
    painter.drawLine(0, h - 1, w - 1, h - 1);
}
