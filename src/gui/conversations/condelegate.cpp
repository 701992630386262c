#include "conversations/condelegate.h"

#include "adlist/picturecache.h"
#include "common/statics.h"
#include "storage/platformid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <QtMath>

namespace {

// Roles of a list row.
constexpr int R = Qt::UserRole;

QPen solidPen(const QColor &color)
{
    return QPen(QBrush(color), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QFont fontOf(const QFont &base, int size, bool bold)
{
    QFont font(base.family());
    font.setPointSize(qMax(1, size));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(false);
    return font;
}

struct Badge
{
    QString letter;
    QColor fill;
    QColor outline;
};

bool badgeOf(const QString &platform, Badge &badge)
{
    if (platform == PlatformId::ebayKleinanzeigen())
        badge = {QStringLiteral("k"), QColor(181, 233, 65), QColor(186, 214, 169)};
    else if (platform == PlatformId::marktDe())
        badge = {QStringLiteral("m"), QColor(255, 206, 142), QColor(255, 206, 142)};
    else if (platform.toLower() == PlatformId::kalaydo())
        badge = {QStringLiteral("k"), QColor(222, 30, 30), QColor(222, 30, 30)};
    else if (platform == PlatformId::quoka())
        badge = {QStringLiteral("Q"), QColor(124, 171, 221), QColor(124, 171, 221)};
    else if (platform == PlatformId::gebraucht())
        badge = {QStringLiteral("g"), QColor(85, 164, 157), QColor(85, 164, 157)};
    else if (platform == PlatformId::willhaben())
        badge = {QStringLiteral("w"), QColor(0, 164, 232), QColor(0, 164, 232)};
    else if (platform == PlatformId::shpock())
        badge = {QStringLiteral("sh"), QColor(69, 184, 98), QColor(69, 184, 98)};
    else
        return false;
    return true;
}

} // namespace

condelegate::condelegate(QObject *list)
    : QAbstractItemDelegate(list)
    , m_list(qobject_cast<QWidget *>(list))
    , m_rowHeight(6 * QFontMetrics(m_list ? m_list->font() : QApplication::font()).height() + 24)
    , m_eye(PictureCache::resource(QStringLiteral(":/image32/images32/Eye.png"), QSize()))
    , m_star(PictureCache::resource(QStringLiteral(":/smallimages/images32/Star.png"), QSize()))
{
    PictureCache::repaintOnLoad(qobject_cast<QAbstractItemView *>(list));
}

condelegate::~condelegate() = default;

QSize condelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, m_rowHeight);
}

bool condelegate::markerColors(int marker, QColor &top, QColor &bottom)
{
    // Red, blue, green, purple, yellow: top and bottom stop of each.
    static const QRgb fixed[5][2] = {{qRgb(255, 174, 174), qRgb(255, 125, 125)},
                                     {qRgb(160, 213, 243), qRgb(134, 201, 240)},
                                     {qRgb(181, 242, 182), qRgb(143, 237, 146)},
                                     {qRgb(227, 194, 228), qRgb(206, 146, 207)},
                                     {qRgb(244, 235, 113), qRgb(238, 221, 17)}};
    if (marker >= 1 && marker <= 5) {
        top = QColor(fixed[marker - 1][0]);
        bottom = QColor(fixed[marker - 1][1]);
        return true;
    }
    if (marker <= 5)
        return false;
    const QVariant table = qApp->property("markerColors_1");
    if (table.isNull())
        return false;
    const QString text = table.toString();
    const QString key = QLatin1Char('|') + QString::number(marker) + QLatin1Char('=');
    const int at = text.indexOf(key);
    if (at < 0)
        return false;
    const int start = at + key.size();
    const int end = text.indexOf(QLatin1Char('|'), start);
    QColor color;
    color.setNamedColor(text.mid(start, end < 0 ? -1 : end - start));
    if (!color.isValid())
        return false;
    top = bottom = color;
    return true;
}

QColor condelegate::textOn(const QColor &background)
{
    const double r = background.red();
    const double g = background.green();
    const double b = background.blue();
    return qSqrt(0.241 * r * r + 0.691 * g * g + 0.068 * b * b) < 130 ? Qt::white : Qt::black;
}

void condelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    const auto role = [&index](int r) { return index.data(r); };
    const QRect rect = option.rect;
    const int L = rect.left();
    const int T = rect.top();
    const int Rt = rect.right();
    const int B = rect.bottom();
    const QFont base = m_list ? m_list->font() : QApplication::font();
    const int P = base.pointSize();
    const bool dark = Statics::IsDarkColorScheme();
    const bool outbound = role(R + 9).toString() == QLatin1String("OUTBOUND");
    const bool selected = option.state & QStyle::State_Selected;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);

    QColor lineColor(211, 211, 211);
    QColor frameColor(Qt::white);
    if (dark)
        lineColor = frameColor = QApplication::palette().color(QPalette::Window).lighter(150);
    const QPen linePen = solidPen(lineColor);
    const QPen framePen = solidPen(frameColor);
    QColor textColor = QApplication::palette().color(QPalette::Text);
    if (outbound)
        textColor = Qt::gray;
    if (role(R + 8).toInt() == 1)
        textColor = QColor(20, 20, 255);
    QPen textPen = solidPen(textColor);

    painter->setPen(framePen);
    painter->drawRect(rect);
    if (!dark) {
        painter->setPen(linePen);
        painter->drawLine(L, B, Rt, B);
    }
    painter->setPen(textPen);

    bool markerPainted = false;
    const auto fillRow = [&](const QColor &top, const QColor &bottom) {
        QLinearGradient gradient(L, T, L, B + 1);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        painter->setPen(framePen);
        painter->setBrush(gradient);
        painter->drawRect(rect);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(linePen);
        painter->drawLine(L, B, Rt, B);
    };
    QColor top;
    QColor bottom;
    if (role(R + 8).toInt() > 0) {
        fillRow(QColor(160, 213, 243), QColor(134, 201, 240));
        painter->setPen(textPen);
    } else if (role(R + 16).toInt() > 0 && markerColors(role(R + 16).toInt(), top, bottom)) {
        fillRow(top, bottom);
        textPen = solidPen(textOn(top));
        painter->setPen(textPen);
        markerPainted = true;
    }
    if (selected) {
        QRect highlight = rect;
        if (markerPainted)
            highlight.setRight(Rt - 6);
        painter->setPen(framePen);
        painter->setBrush(option.palette.color(QPalette::Highlight));
        painter->drawRect(highlight);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(solidPen(QColor(0, 90, 131)));
        painter->drawLine(L, B, Rt, B);
        textPen = solidPen(option.palette.color(QPalette::HighlightedText));
        painter->setPen(textPen);
    }

    // Picture box.
    // Cached: painting runs on every scroll and hover and must not read files.
    const QSize fit(150, qMax(1, B - T - 9));
    const QString path = role(Qt::DecorationRole).toString();
    QPixmap picture;
    if (path.isEmpty()) {
        picture = PictureCache::resource(QStringLiteral(":/image32/images/no_photo.png"), fit, true);
    } else {
        // While the picture is decoded its frame stays empty.
        bool loading = false;
        picture = PictureCache::file(path, fit, &loading);
        if (picture.isNull() && !loading)
            picture = PictureCache::resource(QStringLiteral(":/image32/images32/no_photo_found.png"), fit, true);
    }
    if (!picture.isNull()) {
        const bool faded = outbound && !selected;
        if (faded)
            painter->setOpacity(0.4);
        const QRect box(QPoint(L + 5, T + 5), QPoint(L + 155, B - 5));
        painter->fillRect(box, Qt::white);
        painter->drawPixmap(box.left() + box.width() / 2 - picture.width() / 2,
                            box.top() + box.height() / 2 - picture.height() / 2, picture);
        const QPen current = painter->pen();
        painter->setPen(linePen);
        painter->drawRect(box);
        painter->setPen(current);
        if (outbound)
            painter->setOpacity(1);
    }

    // Texts.
    const QString message = Statics::OneLine(role(R + 1).toString());
    QString note = Statics::OneLine(role(R + 22).toString());
    const QString sending = role(R + 25).toString();
    const QString failure = role(R + 26).toString();
    if (!sending.isEmpty())
        note = tr("Antwort wird gerade gesendet...");
    if (!failure.isEmpty())
        note = tr("Senden fehlgeschlagen: %1").arg(failure);

    const QFont normal = fontOf(base, P, false);
    const QFont big = fontOf(base, P + 2, false);
    const QFont bigBold = fontOf(base, P + 2, true);
    const int h1 = QFontMetrics(normal).height();
    const int h2 = QFontMetrics(big).height();
    const QString partner = role(R + 4).toString().toLower() == QLatin1String("seller") ? role(R + 2).toString()
                                                                                      : role(R + 3).toString();
    painter->setFont(bigBold);
    painter->drawText(QRect(QPoint(L + 170, T + 5), QPoint(Rt, B - 39)), Qt::AlignLeft | Qt::AlignTop, partner);
    painter->setFont(normal);
    painter->drawText(QRect(QPoint(L + 170, T + 5), QPoint(Rt - 20, B - 79)), Qt::AlignRight | Qt::AlignTop,
                      role(R + 5).toString());
    painter->setFont(big);
    const QRect titleRect(QPoint(L + 170, T + h1 + 8), QPoint(Rt - 50, B - 39));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QFontMetrics(big).elidedText(role(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
    painter->setFont(normal);
    const QRect messageRect(QPoint(L + 170, T + 2 * h2 + 16), QPoint(Rt - 50, B - 20));
    painter->drawText(messageRect, Qt::AlignLeft | Qt::TextWordWrap,
                      QFontMetrics(normal).elidedText(message, Qt::ElideRight, int(1.75 * messageRect.width())));

    // Platform badge.
    Badge badge;
    if (badgeOf(role(R + 7).toString(), badge)) {
        painter->save();
        painter->setFont(bigBold);
        const QRect xx = QFontMetrics(bigBold).boundingRect(QStringLiteral("XX"));
        const int w = xx.width();
        const int s = int(1.5 * w);
        const QRect square(Rt - 2 * w, T + xx.height() + 10, s, s);
        const QColor fill = outbound ? QColor(216, 214, 214) : badge.fill;
        const QColor outline = outbound ? QColor(216, 214, 214) : badge.outline;
        painter->setPen(solidPen(outline));
        painter->setBrush(fill);
        painter->drawEllipse(square);
        const bool kleinanzeigen = role(R + 7).toString() == PlatformId::ebayKleinanzeigen();
        painter->setPen(kleinanzeigen && !outbound ? QColor(29, 75, 0) : QColor(Qt::white));
        painter->drawText(square, Qt::AlignCenter, badge.letter);
        if (role(R + 7).toString() == PlatformId::shpock() && role(R + 18).toString() == QLatin1String("OFFER")) {
            const QPixmap offer = PictureCache::resource(QStringLiteral(":/smallimages/images/notes.png"), QSize(24, 24));
            painter->drawPixmap(square.left() + s / 2 - 12, square.top() + s + 5, offer);
        }
        painter->restore();
    }

    // Footer.
    const int y = B - QFontMetrics(normal).boundingRect(QStringLiteral("D")).height() - 16;
    if (!note.isEmpty()) {
        const QPen previous = painter->pen();
        const QFont boldNormal = fontOf(base, P, true);
        if (!selected) {
            QColor color(155, 22, 179);
            if (!sending.isEmpty())
                color = QColor(68, 142, 225);
            if (!failure.isEmpty())
                color = QColor(255, 0, 0);
            painter->setPen(solidPen(color));
        }
        painter->setFont(boldNormal);
        const QRect noteRect(QPoint(L + 170, y), QPoint(Rt - 80, y + 19));
        painter->drawText(noteRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          QFontMetrics(boldNormal).elidedText(note, Qt::ElideRight, noteRect.width()));
        painter->setPen(previous);
        painter->setFont(normal);
    } else {
        painter->setFont(normal);
        if (role(R + 11).toInt() > 0) {
            painter->drawPixmap(QRect(L + 170, y, 20, 20), m_eye);
            painter->drawText(QRect(QPoint(L + 196, y), QPoint(L + 229, y + 19)), Qt::AlignLeft | Qt::AlignVCenter,
                              role(R + 11).toString());
        }
        if (role(R + 12).toString() != QLatin1String("0")) {
            painter->drawPixmap(QRect(L + 230, y, 20, 20), m_star);
            painter->drawText(QRect(QPoint(L + 256, y), QPoint(L + 289, y + 19)), Qt::AlignLeft | Qt::AlignVCenter,
                              role(R + 12).toString());
        }
        const QString label = role(R + 20).toString();
        if (!label.isEmpty())
            painter->drawText(QRect(QPoint(L + 290, y), QPoint(Rt, y + 19)),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                              QFontMetrics(normal).elidedText(label, Qt::ElideRight, (Rt - (L + 290)) - 59));
    }
    painter->setFont(normal);
    painter->drawText(QRect(QPoint(Rt - 139, y), QPoint(Rt - 20, y + 19)), Qt::AlignRight | Qt::AlignVCenter,
                      Statics::GetPriceText(role(R + 14).toString(), role(R + 13).toString()));
    painter->restore();
}
