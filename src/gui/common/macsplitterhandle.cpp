#include "common/macsplitterhandle.h"

#include <QLinearGradient>
#include <QPainter>
#include <QToolBar>

MacSplitterHandle::MacSplitterHandle(Qt::Orientation orientation, QSplitter *parent)
    : QSplitterHandle(orientation, parent)
    , m_paletteSource(new QToolBar)
{
    setMask(QRegion(contentsRect()));
    setAttribute(Qt::WA_MouseNoMask, true);
}

MacSplitterHandle::~MacSplitterHandle()
{
    delete m_paletteSource;
}

QSize MacSplitterHandle::sizeHint() const
{
    QSize size = QSplitterHandle::sizeHint();
    if (orientation() == Qt::Vertical)
        size.setHeight(size.height() + 3);
    else
        size.setWidth(1);
    return size;
}

void MacSplitterHandle::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor base = m_paletteSource->palette().color(QPalette::Window);
    const QColor dark = base.darker(110);
    const int w = width();
    const int h = height();
    if (orientation() == Qt::Vertical) {
        painter.setPen(QColor(145, 145, 145));
        painter.drawLine(0, 0, w, 0);
        painter.setPen(QColor(142, 142, 142));
        painter.drawLine(0, h - 1, w, h - 1);
        QLinearGradient gradient(0, 0, 0, h - 3);
        gradient.setColorAt(0, base.lighter(150));
        gradient.setColorAt(1, dark);
        painter.fillRect(QRect(0, 1, w, h - 2), gradient);
    } else {
        painter.fillRect(rect(), dark);
    }
}
