#pragma once

#include <QLabel>
#include <QPixmap>

// A picture label that keeps the picture's aspect ratio at any width: its height
// follows its width, and the picture is drawn scaled to the label's size.
class AspectRatioPixmapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit AspectRatioPixmapLabel(QWidget *parent = nullptr);
    ~AspectRatioPixmapLabel() override;

    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;
    QSize sizeHint() const override;
    QPixmap scaledPixmap() const;

public slots:
    void setPixmap(const QPixmap &pixmap);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap m_pixmap;
};
