// Draws the community chat's small pictures (systems of the users online, the
// portrait fallback and the private chat sign) into resources/images.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC makecommunityimages.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/makecommunityimages
//   QT_QPA_PLATFORM=offscreen /tmp/makecommunityimages <path to resources>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {
const QColor kTeal(0x16, 0x7f, 0x86);
const QColor kDark(0x3a, 0x44, 0x4f);

void icon(const QString &file, const std::function<void(QPainter &)> &draw)
{
    QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    img.save(file);
}

void apple(QPainter &p, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(6, 9, 11, 19));
    p.drawEllipse(QRectF(15, 9, 11, 19));
    p.drawEllipse(QRectF(16, 3, 5, 6));
}

void phone(QPainter &p, const QRectF &body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kDark);
    p.drawRoundedRect(body, 3, 3);
    p.setBrush(Qt::white);
    p.drawRect(body.adjusted(2, 4, -2, -5));
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - 2.5), 1.2, 1.2);
}
} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir dir(QString::fromLocal8Bit(argc > 1 ? argv[1] : "."));
    const auto file = [&dir](const char *name) { return dir.filePath(QStringLiteral("images/") + QLatin1String(name)); };

    icon(file("windows.png"), [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x00, 0x78, 0xd7));
        for (QRectF r : {QRectF(4, 4, 11, 11), QRectF(17, 4, 11, 11), QRectF(4, 17, 11, 11), QRectF(17, 17, 11, 11)})
            p.drawRect(r);
    });
    icon(file("apple.png"), [](QPainter &p) { apple(p, kDark); });
    icon(file("apple_white.png"), [](QPainter &p) { apple(p, Qt::white); });
    icon(file("Iphone.png"), [](QPainter &p) { phone(p, QRectF(9, 2, 14, 28)); });
    icon(file("Mobile.png"), [](QPainter &p) {
        phone(p, QRectF(8, 3, 16, 26));
        p.setBrush(QColor(0x3d, 0xdc, 0x84));
        p.drawEllipse(QPointF(16, 16), 3, 3);
    });
    icon(file("icon-linux.png"), [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(8, 2, 16, 28));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(11, 12, 10, 16));
        p.setBrush(QColor(0xf2, 0xb1, 0x34));
        p.drawEllipse(QRectF(13, 8, 6, 4));
        p.drawEllipse(QRectF(7, 26, 8, 4));
        p.drawEllipse(QRectF(17, 26, 8, 4));
    });
    icon(file("Portrait.png"), [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc8, 0xcd, 0xd2));
        p.drawRect(QRectF(0, 0, 32, 32));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(10, 5, 12, 12));
        p.drawEllipse(QRectF(4, 19, 24, 22));
    });
    icon(file("Comment.png"), [](QPainter &p) {
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 26, 18), 5, 5);
        bubble.moveTo(9, 21);
        bubble.lineTo(8, 29);
        bubble.lineTo(16, 21);
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawPath(bubble.simplified());
        p.setBrush(Qt::white);
        for (int x : {10, 16, 22})
            p.drawEllipse(QPointF(x, 13), 1.8, 1.8);
    });
    return 0;
}
