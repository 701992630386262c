// Draws the program's own flat icons, the neutral marks of the marketplaces and shop systems
// and the splash picture into resources/.
// Build and run by hand when a picture changes:
//   g++ -std=c++17 -fPIC makeimages.cpp $(pkg-config --cflags --libs Qt5Gui) -o /tmp/makeimages
//   QT_QPA_PLATFORM=offscreen /tmp/makeimages <path to resources>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <functional>

namespace {
const QColor kTeal(0x16, 0x7f, 0x86);
const QColor kDark(0x3a, 0x44, 0x4f);
const QColor kRed(0xd2, 0x3c, 0x3c);
const QColor kAmber(0xf2, 0xb1, 0x34);

using Draw = std::function<void(QPainter &)>;

// Every icon is drawn on a 32 x 32 canvas, scaled to the wanted size. JPEG
// keeps no transparency, so those get a white ground.
void icon(const QString &file, int px, const Draw &draw)
{
    QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
    img.fill(file.endsWith(QLatin1String(".jpg")) ? Qt::white : Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(px / 32.0, px / 32.0);
    draw(p);
    p.end();
    img.save(file);
}

QPen pen(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void logo(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    p.drawEllipse(QRectF(1, 1, 30, 30));
    QPainterPath a;
    a.moveTo(16, 6.5);
    a.lineTo(25, 25);
    a.lineTo(16, 20.5);
    a.lineTo(7, 25);
    a.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(a);
}

void star(QPainter &p, QPointF c, qreal r)
{
    QPainterPath s;
    for (int i = 0; i < 10; ++i) {
        const qreal rr = (i % 2) ? r * 0.45 : r;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + rr * qCos(a), c.y() + rr * qSin(a));
        i ? s.lineTo(pt) : s.moveTo(pt);
    }
    s.closeSubpath();
    p.drawPath(s);
}

void folder(QPainter &p, const QColor &c)
{
    QPainterPath f;
    f.moveTo(3, 9);
    f.lineTo(3, 26);
    f.lineTo(29, 26);
    f.lineTo(29, 11);
    f.lineTo(15, 11);
    f.lineTo(12.5, 7);
    f.lineTo(5, 7);
    f.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(f);
}

// A folder with a round badge at its lower right; the caller draws the badge's sign.
void folderWithBadge(QPainter &p, const QColor &badge)
{
    folder(p, kAmber);
    p.setPen(Qt::NoPen);
    p.setBrush(badge);
    p.drawEllipse(QPointF(22, 21), 8, 8);
}

// The neutral mark of a marketplace or shop system: its initials on a coloured disc.
void initials(QPainter &p, const QColor &c, const QString &letters)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(1, 1, 30, 30));
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(letters.size() > 1 ? 13 : 18);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 1, 30, 30.5), Qt::AlignCenter, letters);
}

// A pennant on a pole, the status flags of the account rows.
void pennant(QPainter &p, const QColor &c)
{
    p.setPen(pen(kDark, 2.4));
    p.drawLine(QPointF(7, 4), QPointF(7, 29));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath f;
    f.moveTo(8, 5);
    f.lineTo(27, 10);
    f.lineTo(8, 17);
    f.closeSubpath();
    p.drawPath(f);
}

void paperPlane(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kTeal);
    QPainterPath a;
    a.moveTo(29, 4);
    a.lineTo(3, 15);
    a.lineTo(12, 18);
    a.closeSubpath();
    p.drawPath(a);
    p.setBrush(kTeal.darker(130));
    QPainterPath b;
    b.moveTo(29, 4);
    b.lineTo(12, 18);
    b.lineTo(15, 28);
    b.lineTo(18, 21);
    b.lineTo(25, 25);
    b.closeSubpath();
    p.drawPath(b);
}

void person(QPainter &p, qreal x, qreal y, qreal s, const QColor &c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(x, y), 4.2 * s, 4.2 * s);
    p.drawPie(QRectF(x - 8 * s, y + 5 * s, 16 * s, 16 * s), 0, 180 * 16);
}

// The empty picture card of the ad list's placeholders.
void photoCard(QPainter &p)
{
    p.setPen(pen(kDark.lighter(200), 1.5));
    p.setBrush(QColor(0xf0, 0xf0, 0xf0));
    p.drawRoundedRect(QRectF(3, 6, 26, 20), 2, 2);
}

void splash(const QString &file)
{
    QImage img(600, 340, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 340);
    g.setColorAt(0, QColor(0x1d, 0x95, 0x9c));
    g.setColorAt(1, QColor(0x0c, 0x4a, 0x50));
    p.fillRect(img.rect(), g);
    p.save();
    p.translate(236, 60);
    p.scale(4, 4);
    logo(p);
    p.restore();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 200, 600, 56), Qt::AlignCenter, QStringLiteral("Adverdo"));
    f.setPixelSize(15);
    f.setBold(false);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 190));
    p.drawText(QRect(0, 252, 600, 24), Qt::AlignCenter, QStringLiteral("Kleinanzeigen an einem Ort"));
    p.end();
    img.save(file, "JPG", 92);
}
} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QDir root(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    root.mkpath(QStringLiteral("images32"));
    root.mkpath(QStringLiteral("images"));
    root.mkpath(QStringLiteral("images512"));
    const auto big = [&](const QString &n) { return root.filePath(QStringLiteral("images32/") + n); };
    const auto small = [&](const QString &n) { return root.filePath(QStringLiteral("images/") + n); };

    icon(big("Organization_128.png"), 128, logo);
    icon(big("icon_Adverdo.png"), 128, logo);
    splash(big("loadload.jpg"));

    icon(big("Wizard.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark, 3.2));
        p.drawLine(QPointF(5, 27), QPointF(19, 13));
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        star(p, QPointF(23, 9), 7.5);
    });
    icon(big("trash.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawRoundedRect(QRectF(5, 6, 22, 3.5), 1, 1);
        p.drawRect(QRectF(12.5, 3, 7, 3));
        QPainterPath b;
        b.moveTo(7, 11);
        b.lineTo(25, 11);
        b.lineTo(23, 29);
        b.lineTo(9, 29);
        b.closeSubpath();
        p.drawPath(b);
        p.setPen(pen(Qt::white, 1.6));
        for (qreal x : {12.5, 16.0, 19.5})
            p.drawLine(QPointF(x, 14), QPointF(x, 26));
    });
    icon(big("Open-folder-add.png"), 32, [](QPainter &p) {
        folderWithBadge(p, kTeal);
        p.setPen(pen(Qt::white, 2.4));
        p.drawLine(QPointF(22, 17), QPointF(22, 25));
        p.drawLine(QPointF(18, 21), QPointF(26, 21));
    });
    icon(big("Pause.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(10.5, 9, 4, 14), 1, 1);
        p.drawRoundedRect(QRectF(17.5, 9, 4, 14), 1, 1);
    });
    icon(big("Go-into.png"), 32, [](QPainter &p) {
        p.setPen(pen(kTeal, 3.2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5, 5, 22, 22), 60 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        QPainterPath head;
        head.moveTo(27, 3);
        head.lineTo(27, 13);
        head.lineTo(17, 13);
        head.closeSubpath();
        p.drawPath(head);
    });
    icon(big("Schedule.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark, 2.6));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(pen(kTeal, 2.6));
        p.drawLine(QPointF(16, 16), QPointF(16, 8.5));
        p.drawLine(QPointF(16, 16), QPointF(21.5, 19));
    });
    icon(big("paper-plane.png"), 32, paperPlane);
    icon(big("Maintenance.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.translate(16, 16);
        for (int i = 0; i < 8; ++i) {
            p.drawRoundedRect(QRectF(-2.6, -14, 5.2, 8), 1, 1);
            p.rotate(45);
        }
        p.drawEllipse(QPointF(0, 0), 10, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(0, 0), 4.2, 4.2);
    });
    icon(big("Paste.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawRoundedRect(QRectF(5, 5, 22, 25), 2.5, 2.5);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 9, 16, 18));
        p.setBrush(kAmber);
        p.drawRoundedRect(QRectF(11, 2.5, 10, 5.5), 1.5, 1.5);
        p.setPen(pen(kTeal, 1.8));
        for (qreal y : {14.0, 18.0, 22.0})
            p.drawLine(QPointF(11, y), QPointF(21, y));
    });
    icon(big("Bar-chart.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawRect(QRectF(5, 17, 5, 11));
        p.drawRect(QRectF(13.5, 8, 5, 20));
        p.setBrush(kAmber);
        p.drawRect(QRectF(22, 12, 5, 16));
        p.setPen(pen(kDark, 2));
        p.drawLine(QPointF(3, 29), QPointF(29, 29));
    });

    icon(small("Bulb32.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(7, 2, 18, 18));
        QPainterPath neck;
        neck.moveTo(10.5, 16);
        neck.lineTo(21.5, 16);
        neck.lineTo(20, 22);
        neck.lineTo(12, 22);
        neck.closeSubpath();
        p.drawPath(neck);
        p.setBrush(QColor(0xe0, 0xe0, 0xe0));
        p.drawRoundedRect(QRectF(12, 23, 8, 3), 1, 1);
        p.drawRoundedRect(QRectF(12.5, 26.5, 7, 3), 1, 1);
    });
    icon(small("Search-Flat-196.png"), 32, [](QPainter &p) {
        p.setPen(pen(kTeal, 3.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 4, 17, 17));
        p.setPen(pen(kDark, 4.5));
        p.drawLine(QPointF(19.5, 19.5), QPointF(28, 28));
    });
    icon(small("Stop-red.png"), 32, [](QPainter &p) {
        QPainterPath o;
        for (int i = 0; i < 8; ++i) {
            const qreal a = M_PI / 8 + i * M_PI / 4;
            const QPointF pt(16 + 14 * qCos(a), 16 + 14 * qSin(a));
            i ? o.lineTo(pt) : o.moveTo(pt);
        }
        o.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawPath(o);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(8, 14, 16, 4), 1, 1);
    });
    icon(small("users.png"), 32, [](QPainter &p) {
        person(p, 21, 9, 0.85, kTeal.lighter(140));
        person(p, 12.5, 11, 1.0, kTeal);
    });
    icon(small("tickets.png"), 32, [](QPainter &p) {
        QPainterPath t;
        t.addRoundedRect(QRectF(2, 8, 28, 16), 2, 2);
        QPainterPath notch;
        notch.addEllipse(QPointF(2, 16), 3.5, 3.5);
        notch.addEllipse(QPointF(30, 16), 3.5, 3.5);
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawPath(t.subtracted(notch));
        p.setPen(QPen(Qt::white, 1.4, Qt::DashLine));
        p.drawLine(QPointF(21, 10), QPointF(21, 22));
    });
    // Pictures of the ad list rows.
    icon(big("Eye.png"), 32, [](QPainter &p) {
        QPainterPath lid;
        lid.moveTo(2, 16);
        lid.quadTo(16, 3, 30, 16);
        lid.quadTo(16, 29, 2, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawPath(lid);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 6.5, 6.5);
        p.setBrush(kTeal);
        p.drawEllipse(QPointF(16, 16), 3.5, 3.5);
    });
    icon(big("Home.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        QPainterPath roof;
        roof.moveTo(16, 3);
        roof.lineTo(30, 16);
        roof.lineTo(2, 16);
        roof.closeSubpath();
        p.drawPath(roof);
        p.drawRect(QRectF(6, 15, 20, 14));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(13, 20, 6, 9));
    });
    icon(big("Star.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        star(p, QPointF(16, 17), 14);
    });
    icon(big("price-tag-2.png"), 32, [](QPainter &p) {
        QPainterPath tag;
        tag.moveTo(4, 4);
        tag.lineTo(16, 4);
        tag.lineTo(29, 17);
        tag.lineTo(17, 29);
        tag.lineTo(4, 16);
        tag.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawPath(tag);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
    });
    icon(big("Order.png"), 32, [](QPainter &p) {
        p.setPen(pen(kTeal, 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(5, 5, 22, 22), 30 * 16, 150 * 16);
        p.drawArc(QRectF(5, 5, 22, 22), 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        QPainterPath a;
        a.moveTo(27, 4);
        a.lineTo(28, 13);
        a.lineTo(19, 11);
        a.closeSubpath();
        a.moveTo(5, 28);
        a.lineTo(4, 19);
        a.lineTo(13, 21);
        a.closeSubpath();
        p.drawPath(a);
    });
    icon(big("no_photo_found.png"), 64, [](QPainter &p) {
        photoCard(p);
        p.setPen(pen(kRed, 2.4));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
    });
    icon(small("no_photo.png"), 64, [](QPainter &p) {
        photoCard(p);
        p.setPen(Qt::NoPen);
        p.setBrush(kDark.lighter(200));
        p.drawEllipse(QPointF(11, 13), 2.5, 2.5);
        QPainterPath hill;
        hill.moveTo(6, 23);
        hill.lineTo(14, 15);
        hill.lineTo(19, 20);
        hill.lineTo(22, 17);
        hill.lineTo(26, 23);
        hill.closeSubpath();
        p.drawPath(hill);
    });
    icon(small("paper-plane.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        QPainterPath a;
        a.moveTo(29, 4);
        a.lineTo(3, 15);
        a.lineTo(12, 18);
        a.lineTo(15, 28);
        a.closeSubpath();
        p.drawPath(a);
    });
    icon(small("Clock.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAmber);
        p.drawEllipse(QRectF(3, 3, 26, 26));
        p.setPen(pen(Qt::white, 2.6));
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.drawLine(QPointF(16, 16), QPointF(22, 16));
    });
    icon(small("Flag1-green.png"), 32, [](QPainter &p) { pennant(p, QColor(0x3c, 0xa0, 0x4a)); });
    icon(small("sale.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setPen(pen(Qt::white, 2.6));
        p.drawLine(QPointF(10, 22), QPointF(22, 10));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(11, 11), 2.6, 2.6);
        p.drawEllipse(QPointF(21, 21), 2.6, 2.6);
    });
    // Pictures of the activity list's entry types.
    icon(big("Mailbox.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawRoundedRect(QRectF(3, 7, 26, 18), 2, 2);
        p.setPen(pen(Qt::white, 2));
        p.setBrush(Qt::NoBrush);
        QPainterPath flap;
        flap.moveTo(5, 10);
        flap.lineTo(16, 18);
        flap.lineTo(27, 10);
        p.drawPath(flap);
    });
    icon(big("Continue.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawEllipse(QRectF(2, 2, 28, 28));
        p.setBrush(Qt::white);
        QPainterPath play;
        play.moveTo(12.5, 9);
        play.lineTo(23, 16);
        play.lineTo(12.5, 23);
        play.closeSubpath();
        p.drawPath(play);
    });
    icon(big("Open-folder-accept.png"), 32, [](QPainter &p) {
        folderWithBadge(p, kTeal);
        p.setPen(pen(Qt::white, 2.4));
        p.drawLine(QPointF(18, 21), QPointF(21, 24));
        p.drawLine(QPointF(21, 24), QPointF(26, 18));
    });
    icon(big("Open-folder-delete.png"), 32, [](QPainter &p) {
        folderWithBadge(p, kRed);
        p.setPen(pen(Qt::white, 2.4));
        p.drawLine(QPointF(18, 21), QPointF(26, 21));
    });
    icon(big("Analysis.png"), 32, [](QPainter &p) {
        p.setPen(pen(kTeal, 2.6));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(4, 24), QPointF(11, 15), QPointF(17, 20), QPointF(27, 7)}));
        p.setPen(pen(kDark, 2));
        p.drawLine(QPointF(3, 29), QPointF(29, 29));
    });

    // Status flags of the account rows and the spam folder.
    icon(small("Flag1-orange.png"), 32, [](QPainter &p) { pennant(p, QColor(0xf0, 0x8a, 0x24)); });
    icon(small("Flag1-red.png"), 32, [](QPainter &p) { pennant(p, kRed); });
    icon(small("Flag-red.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark, 2.4));
        p.drawLine(QPointF(6, 4), QPointF(6, 29));
        p.setPen(Qt::NoPen);
        p.setBrush(kRed);
        QPainterPath f;
        f.moveTo(7, 5);
        f.cubicTo(13, 2, 19, 8, 27, 5);
        f.lineTo(27, 18);
        f.cubicTo(19, 21, 13, 15, 7, 18);
        f.closeSubpath();
        p.drawPath(f);
    });

    // The attachment button of the conversations page: a paper clip.
    icon(small("attachment.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark, 2.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath clip;
        clip.moveTo(20, 9);
        clip.lineTo(20, 23);
        clip.arcTo(QRectF(11, 18, 9, 9), 0, -180);
        clip.lineTo(11, 7);
        clip.arcTo(QRectF(11, 3, 12, 8), 180, -180);
        clip.lineTo(23, 22);
        p.drawPath(clip);
    });

    // Folders of the tree that the system pictures above do not cover.
    icon(small("folder_green.png"), 32, [](QPainter &p) { folder(p, QColor(0x3c, 0xa0, 0x4a)); });
    icon(small("Open-folder-full_blue.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark.lighter(160), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 4, 17, 14));
        p.setPen(pen(kDark.lighter(160), 1.2));
        p.drawLine(QPointF(11, 8), QPointF(22, 8));
        folder(p, QColor(0x3b, 0x7d, 0xd8));
    });
    icon(small("Open-folder-info.png"), 32, [](QPainter &p) {
        folderWithBadge(p, kTeal);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(22, 16.8), 1.5, 1.5);
        p.drawRoundedRect(QRectF(20.8, 19.2, 2.4, 6.3), 0.8, 0.8);
    });
    icon(small("Options.png"), 32, [](QPainter &p) {
        const qreal knobs[] = {20, 10, 16};
        for (int i = 0; i < 3; ++i) {
            const qreal y = 8 + i * 8;
            p.setPen(pen(kDark, 2.4));
            p.drawLine(QPointF(4, y), QPointF(28, y));
            p.setPen(pen(kDark, 2));
            p.setBrush(i == 1 ? kAmber : kTeal);
            p.drawEllipse(QPointF(knobs[i], y), 3.6, 3.6);
        }
    });
    icon(small("Send-Flat-192.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawRoundedRect(QRectF(2, 8, 17, 14), 1.5, 1.5);
        QPainterPath cab;
        cab.moveTo(20, 12);
        cab.lineTo(26, 12);
        cab.lineTo(30, 17);
        cab.lineTo(30, 22);
        cab.lineTo(20, 22);
        cab.closeSubpath();
        p.setBrush(kTeal.darker(130));
        p.drawPath(cab);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(22, 14, 4, 3.5));
        p.setPen(pen(Qt::white, 1.6));
        p.setBrush(kDark);
        p.drawEllipse(QPointF(8, 23.5), 3.4, 3.4);
        p.drawEllipse(QPointF(25, 23.5), 3.4, 3.4);
    });
    icon(small("Inventory-maintenance.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawRect(QRectF(5, 13, 22, 15));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 17, 7, 11));
        p.setBrush(QColor(0xd8, 0xe8, 0xea));
        p.drawRect(QRectF(17.5, 17, 7, 6));
        for (int i = 0; i < 5; ++i) {
            p.setBrush(i % 2 ? Qt::white : kRed);
            p.drawPie(QRectF(3 + i * 5.2, 8.5, 5.2, 7), 180 * 16, 180 * 16);
            p.drawRect(QRectF(3 + i * 5.2, 4, 5.2, 8.5));
        }
    });
    // The picture under the pointer while ads are dragged.
    icon(small("Unit.png"), 32, [](QPainter &p) {
        p.setPen(pen(kDark.lighter(170), 1.2));
        p.setBrush(QColor(0xf4, 0xf4, 0xf4));
        p.drawRoundedRect(QRectF(9, 4, 20, 15), 2, 2);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(3, 11, 20, 16), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(kTeal);
        p.drawRect(QRectF(6, 14, 7, 7));
        p.setPen(pen(kDark.lighter(150), 1.5));
        p.drawLine(QPointF(15, 15.5), QPointF(20, 15.5));
        p.drawLine(QPointF(15, 19.5), QPointF(20, 19.5));
        p.drawLine(QPointF(6, 24), QPointF(20, 24));
    });
    // Pictures of activity entries, list actions and conversation rows.
    icon(small("budget.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0xa0, 0x4a));
        p.drawRoundedRect(QRectF(2, 8, 24, 14), 2, 2);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(14, 15), 3.8, 3.8);
        p.setPen(pen(kAmber.darker(140), 1.4));
        p.setBrush(kAmber);
        p.drawEllipse(QPointF(24, 22), 6.5, 6.5);
        p.setPen(pen(kAmber.darker(140), 1.6));
        p.drawLine(QPointF(24, 19), QPointF(24, 25));
    });
    icon(small("notes.png"), 32, [](QPainter &p) {
        QPainterPath sheet;
        sheet.moveTo(6, 3);
        sheet.lineTo(21, 3);
        sheet.lineTo(27, 9);
        sheet.lineTo(27, 29);
        sheet.lineTo(6, 29);
        sheet.closeSubpath();
        p.setPen(pen(kDark, 1.6));
        p.setBrush(QColor(0xff, 0xf4, 0xc4));
        p.drawPath(sheet);
        p.drawLine(QPointF(21, 3), QPointF(21, 9));
        p.drawLine(QPointF(21, 9), QPointF(27, 9));
        p.setPen(pen(kTeal, 1.8));
        for (qreal y : {14.0, 19.0, 24.0})
            p.drawLine(QPointF(10, y), QPointF(23, y));
    });
    icon(big("Prohibit.png"), 32, [](QPainter &p) {
        p.setPen(pen(kRed, 3.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(4, 4, 24, 24));
        p.drawLine(QPointF(8.5, 23.5), QPointF(23.5, 8.5));
    });
    icon(big("Remove-event.png"), 32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kDark);
        p.drawRoundedRect(QRectF(3, 5, 22, 21), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(5, 11, 18, 13));
        p.setBrush(kDark);
        p.drawRoundedRect(QRectF(7, 2.5, 3, 5), 1, 1);
        p.drawRoundedRect(QRectF(18, 2.5, 3, 5), 1, 1);
        p.setBrush(kDark.lighter(200));
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawRect(QRectF(7 + c * 4, 13.5 + r * 4.5, 2.5, 2.5));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(24, 24), 7, 7);
        p.setPen(pen(Qt::white, 2.4));
        p.drawLine(QPointF(20.5, 24), QPointF(27.5, 24));
    });
    icon(big("box.png"), 32, [](QPainter &p) {
        const QColor card(0xc8, 0x93, 0x55);
        p.setPen(Qt::NoPen);
        p.setBrush(card.darker(115));
        QPainterPath lid;
        lid.moveTo(3, 10);
        lid.lineTo(9, 4);
        lid.lineTo(29, 4);
        lid.lineTo(29, 10);
        lid.closeSubpath();
        p.drawPath(lid);
        p.setBrush(card);
        p.drawRect(QRectF(3, 10, 26, 19));
        p.setBrush(QColor(0xee, 0xdc, 0xb8));
        p.drawRect(QRectF(13, 10, 6, 8));
    });
    icon(root.filePath(QStringLiteral("images512/paper-plane_512.png")), 512, paperPlane);

    // Marketplaces and shop systems: neutral marks of our own, never the vendors' logos.
    struct Mark
    {
        const char *file;
        int px;
        QColor colour;
        const char *letters;
    };
    const Mark marks[] = {
        {"favicon_ebaykl.png", 32, QColor(0x2e, 0x7d, 0x5b), "K"},
        {"favicon_markt32.png", 32, QColor(0x2f, 0x5f, 0xa7), "M"},
        {"quoka_icon.jpg", 32, QColor(0x8e, 0x3b, 0x8c), "Q"},
        {"kijiji.png", 32, QColor(0x6a, 0x5a, 0xcd), "Ki"},
        {"gebraucht_logo.png", 32, QColor(0x8d, 0x6e, 0x3f), "G"},
        {"shpock.png", 32, QColor(0xd9, 0x53, 0x4f), "S"},
        {"locanto.ico", 32, QColor(0x3d, 0x7e, 0xa6), "L"},
        {"willhaben_logo.png", 32, QColor(0x5b, 0x6e, 0xe1), "W"},
        {"ebaybag.png", 32, kDark, "eB"},
        {"sw-icon_blue32.png", 32, QColor(0x1f, 0x6f, 0xb2), "SW"},
        {"jtl.png", 32, QColor(0xc0, 0x39, 0x2b), "J"},
        {"plentymarkets_logo_400x400.png", 400, QColor(0xd3, 0x54, 0x00), "P"},
        {"AB_okay.png", 32, QColor(0x16, 0xa0, 0x85), "AB"},
        {"magento-logo-png.png", 32, QColor(0xe6, 0x7e, 0x22), "Mg"},
        {"woocommerce.png", 32, QColor(0x7b, 0x4f, 0x9d), "WC"},
    };
    for (const Mark &m : marks) {
        const QColor colour = m.colour;
        const QString letters = QString::fromLatin1(m.letters);
        icon(small(QString::fromLatin1(m.file)), m.px, [&](QPainter &p) { initials(p, colour, letters); });
    }
    return 0;
}
