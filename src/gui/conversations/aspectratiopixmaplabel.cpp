#include "conversations/aspectratiopixmaplabel.h"

AspectRatioPixmapLabel::AspectRatioPixmapLabel(QWidget *parent) : QLabel(parent)
{
    setMinimumSize(1, 1);
    setScaledContents(false);
}

AspectRatioPixmapLabel::~AspectRatioPixmapLabel() = default;

void AspectRatioPixmapLabel::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    QLabel::setPixmap(scaledPixmap());
}

int AspectRatioPixmapLabel::heightForWidth(int width) const
{
    if (m_pixmap.isNull() || m_pixmap.width() == 0)
        return height();
    return int(qint64(m_pixmap.height()) * width / m_pixmap.width());
}

bool AspectRatioPixmapLabel::hasHeightForWidth() const
{
    return !m_pixmap.isNull();
}

QSize AspectRatioPixmapLabel::sizeHint() const
{
    const int w = width();
    return QSize(w, heightForWidth(w));
}

QPixmap AspectRatioPixmapLabel::scaledPixmap() const
{
    if (m_pixmap.isNull() || size().isEmpty())
        return m_pixmap;
    return m_pixmap.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void AspectRatioPixmapLabel::resizeEvent(QResizeEvent *event)
{
    if (!m_pixmap.isNull())
        QLabel::setPixmap(scaledPixmap());
    QLabel::resizeEvent(event);
}
