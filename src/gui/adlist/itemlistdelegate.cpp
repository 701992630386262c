#include "adlist/itemlistdelegate.h"

#include "adlist/adrowstyle.h"
#include "adlist/picturecache.h"
#include "common/marketplacehosts.h"
#include "common/statics.h"
#include "storage/platformid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace {

constexpr int R = Qt::UserRole;

const QString kEye = QStringLiteral(":/image32/images32/Eye.png");
const QString kPlane = QStringLiteral(":/smallimages/images/paper-plane.png");
const QString kHome = QStringLiteral(":/image32/images32/Home.png");
const QString kStar = QStringLiteral(":/smallimages/images32/Star.png");
const QString kSchedule = QStringLiteral(":/image32/images32/Schedule.png");
const QString kPriceTag = QStringLiteral(":/image32/images32/price-tag-2.png");

// The values of one ad row, read once per paint.
struct Row
{
    explicit Row(const QModelIndex &index) : m_index(index) {}
    QString text(int role) const { return m_index.data(role).toString(); }
    int number(int role) const { return m_index.data(role).toString().trimmed().toInt(); }
    double real(int role) const { return m_index.data(role).toString().trimmed().toDouble(); }
    QString saleOn() const { return text(R + 58).toLower(); }
    bool sold() const { return !text(R + 58).isEmpty(); }

    const QModelIndex &m_index;
};

QString withoutPrefix(QString id)
{
    return id.remove(QStringLiteral("S_"));
}

// Outside data opens only as a web address with a host.
bool openWebLink(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}

QUrl webLink(const char *home, const QString &path)
{
    QUrl url(QString::fromLatin1(home));
    url.setPath(path, QUrl::StrictMode);
    return url;
}

QString segment(const QString &id)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The first "||" part of a search-agent hit's `seourl`: the hit's own address.
QUrl hitAddress(const QString &seoUrl)
{
    const QUrl url(seoUrl.split(QStringLiteral("||")).value(0).trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return QUrl();
    return url;
}

QFont fontOf(const QString &family, int pointSize, int weight)
{
    return QFont(family, pointSize, weight);
}

int pointSizeOf(const QFont &font)
{
    return font.pointSize() > 0 ? font.pointSize() : qMax(1, qRound(font.pointSizeF() > 0 ? font.pointSizeF() : 9));
}

QPen solidPen(const QColor &colour)
{
    return QPen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QLinearGradient rowGradient(const QRect &rect, const AdRowStyle::Gradient &colours)
{
    QLinearGradient gradient(rect.left(), rect.top(), rect.left(), rect.bottom() + 1);
    gradient.setColorAt(0, colours.top);
    gradient.setColorAt(1, colours.bottom);
    return gradient;
}

QString elided(const QPainter *painter, const QString &text, int width)
{
    return painter->fontMetrics().elidedText(text, Qt::ElideRight, width, Qt::TextSingleLine);
}

QString currencySign(const QString &currency)
{
    const QString lower = currency.toLower();
    if (lower.isEmpty() || lower == QLatin1String("eur"))
        return QStringLiteral("\u20ac");
    if (lower == QLatin1String("usd"))
        return QStringLiteral("$");
    if (lower == QLatin1String("gbp"))
        return QStringLiteral("\u00a3");
    return currency;
}

QString dayOf(const QString &dateTime)
{
    const QDateTime value = QDateTime::fromString(dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.isValid() ? value.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

} // namespace

ItemListDelegate::ItemListDelegate(QAbstractItemView *listWidget)
    : QAbstractItemDelegate(listWidget),
      m_listWidget(listWidget),
      m_ebayBadgeColor(181, 233, 65),
      m_ebayBadgeLetter(QStringLiteral("k"))
{
    const QFont font = listWidget ? listWidget->font() : QApplication::font();
    m_letterHeight = QFontMetrics(font).boundingRect(QStringLiteral("A")).height();
    // Fill the shared pixmap cache once; other lists use the same keys.
    PictureCache::resource(kEye, kEye + QStringLiteral("__img"));
    PictureCache::resource(kPlane, kPlane + QStringLiteral("__img"));
    PictureCache::resource(kHome, kHome + QStringLiteral("__img"));
    PictureCache::resource(kStar, kStar + QStringLiteral("__img"));
    PictureCache::resource(kSchedule, kSchedule + QStringLiteral("_24_img"));
    PictureCache::resource(kPriceTag, kPriceTag);
    PictureCache::repaintOnLoad(listWidget);
}

ItemListDelegate::~ItemListDelegate() = default;

QSize ItemListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(400, 8 * m_letterHeight);
}

QList<ItemListDelegate::Badge> ItemListDelegate::badgesOf(const QModelIndex &index, const QRect &rowRect,
                                                          int *offsetOut) const
{
    QList<Badge> badges;
    if (offsetOut)
        *offsetOut = 0;
    if (!index.isValid() || !index.model())
        return badges;
    const Row row(index);
    const QFont base = m_listWidget ? m_listWidget->font() : QApplication::font();
    const QFont bold = fontOf(base.family(), pointSizeOf(base) + 2, 75);
    const int w = QFontMetrics(bold).boundingRect(QStringLiteral("XX")).width();
    const int side = int(1.5 * w);
    const QColor grey = AdRowStyle::greyBadge();
    int offset = 0;
    const auto place = [&](Badge badge) {
        const int left = rowRect.right() - 2 * w - offset;
        badge.rect = QRect(QPoint(left, rowRect.top() + 10), QPoint(left + side - 1, rowRect.top() + 9 + side));
        if (!badge.letterColor.isValid())
            badge.letterColor = Qt::white;
        badges << badge;
        offset = int(1.5 * w + 8 + offset);
    };

    const int folder = row.number(R + 9);
    const QString seoUrl = row.text(R + 11);
    const QString state = row.text(R + 25).trimmed();
    if (AdRowStyle::isAgentHitFolder(folder)) {
        Badge badge;
        if (seoUrl.contains(QStringLiteral("||"))) {
            const QStringList parts = seoUrl.split(QStringLiteral("||"));
            badge.letter = parts.value(1);
            badge.fill = parts.size() >= 3 ? QColor(parts.at(2)) : AdRowStyle::quokaBadge();
            if (badge.letter == QLatin1String("sh"))
                badge.platform = Badge::Shpock;
            else if (badge.letter == QLatin1String("g"))
                badge.platform = Badge::Gebraucht;
            else if (badge.letter == QLatin1String("w"))
                badge.platform = Badge::Willhaben;
            badge.clickable = badge.platform == Badge::Shpock || badge.platform == Badge::Willhaben;
        } else if (seoUrl.contains(QLatin1String(MarketplaceHosts::QuokaDomain))) {
            badge = {Badge::Quoka, {}, QStringLiteral("Q"), AdRowStyle::quokaBadge(), {}, {}, {}, true};
        } else if (seoUrl.contains(PlatformId::marktDe())) {
            badge = {Badge::MarktDe, {}, QStringLiteral("m"), AdRowStyle::marktDeBadge(), {}, {}, {}, true};
        } else if (row.text(R + 10) == QLatin1String("1")) {
            const bool gone = state.toUpper() == QLatin1String("DELETEDAGENT");
            badge = {Badge::Ebay, {}, m_ebayBadgeLetter, gone ? grey : m_ebayBadgeColor,
                     gone ? QColor(Qt::white) : QColor(29, 75, 0), {}, {}, true};
        } else if (row.text(R + 17) == QLatin1String("1")) {
            badge = {Badge::MarktDe, {}, QStringLiteral("m"), AdRowStyle::marktDeBadge(), {}, {}, {}, true};
        } else {
            return badges;
        }
        place(badge);
        if (offsetOut)
            *offsetOut = offset;
        return badges;
    }

    const bool ebayOn = row.text(R + 10) == QLatin1String("1");
    const bool marktOn = row.text(R + 17) == QLatin1String("1");
    const bool quokaOn = row.text(R + 29) == QLatin1String("1");
    int count = int(ebayOn) + int(marktOn) + int(quokaOn);
    const QString saleOn = row.saleOn();
    const bool sold = row.sold();
    const QString others = row.text(R + 150);
    if (!others.isEmpty()) {
        for (const QString &entry : others.split(QLatin1Char('|'))) {
            const QStringList fields = entry.split(QLatin1Char('='));
            if (fields.size() < 4)
                continue;
            Badge badge;
            const QString letter = fields.at(0);
            if (letter == QLatin1String("sh") && (!sold || saleOn == PlatformId::shpock()))
                badge.platform = Badge::Shpock;
            else if (letter == QLatin1String("w") && (!sold || saleOn == PlatformId::willhaben().toLower()))
                badge.platform = Badge::Willhaben;
            else
                continue;
            const QString entryState = fields.at(2);
            if (entryState.contains(QLatin1String("ACTIVE"))) {
                badge.adId = fields.at(3);
                badge.clickable = true;
            }
            if (badge.platform == Badge::Willhaben)
                ++count;
            badge.letter = letter;
            badge.fill = AdRowStyle::isLiveState(entryState, true) && !sold ? QColor(fields.at(1)) : grey;
            if (count > 1 && fields.size() > 4 && fields.at(4).trimmed().toInt() != 0)
                badge.count = fields.at(4).trimmed();
            place(badge);
        }
    }
    const auto marketplace = [&](bool on, const QString &saleName, Badge::Platform platform, const QString &letter,
                                 const QColor &colour, const QColor &letterColour, int stateRole, int viewRole) {
        if (!on || (sold && saleOn != saleName))
            return;
        Badge badge;
        badge.platform = platform;
        badge.letter = letter;
        const bool live = AdRowStyle::isLiveState(row.text(stateRole), false) && !sold;
        badge.fill = live ? colour : grey;
        badge.letterColor = live ? letterColour : QColor(Qt::white);
        badge.clickable = true;
        if (count > 1 && row.number(viewRole) > 0)
            badge.count = QString::number(row.number(viewRole));
        place(badge);
    };
    marketplace(quokaOn, PlatformId::quoka().toLower(), Badge::Quoka, QStringLiteral("Q"), AdRowStyle::quokaBadge(),
                Qt::white, R + 30, R + 55);
    marketplace(marktOn, PlatformId::marktDe().toLower(), Badge::MarktDe, QStringLiteral("m"),
                AdRowStyle::marktDeBadge(), Qt::white, R + 27, R + 53);
    marketplace(ebayOn, PlatformId::ebayKleinanzeigen().toLower(), Badge::Ebay, m_ebayBadgeLetter, m_ebayBadgeColor,
                QColor(29, 75, 0), R + 25, R + 52);
    if (offsetOut)
        *offsetOut = offset;
    return badges;
}

void ItemListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    const Row row(index);
    const QRect rect = option.rect;
    const int x0 = rect.left();
    const int y0 = rect.top();
    const int x1 = rect.right();
    const int y1 = rect.bottom();
    const int d = y1 - y0;
    const int textLeft = x0 + d + 51;
    const QFont base = m_listWidget ? m_listWidget->font() : QApplication::font();
    const QString family = base.family();
    const int pt = pointSizeOf(base);
    const QFont normal = fontOf(family, pt, 50);
    const QFont boldPt = fontOf(family, pt, 75);
    const QFont title = fontOf(family, pt + 2, 75);

    painter->save();
    painter->setFont(normal);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);

    const bool dark = Statics::IsDarkColorScheme();
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Current, QPalette::Window);
    const QPen lightLine = solidPen(dark ? window.lighter(150) : AdRowStyle::lightLine());
    const QPen framePen = solidPen(dark ? window.lighter(150) : QColor(Qt::white));

    const QString state = row.text(R + 25).trimmed();
    const QString inquiry = row.text(R + 23).trimmed();
    const bool deletedAgent = state == QLatin1String("DELETEDAGENT");
    const bool greyed = !inquiry.isEmpty()
                        || (deletedAgent && row.text(R + 8).trimmed() == QLatin1String("0")
                            && row.text(R + 150).isEmpty());
    QPen textPen = solidPen(greyed ? AdRowStyle::greyedText() : palette.color(QPalette::Current, QPalette::Text));

    // Outline and background.
    painter->setPen(framePen);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
    if (!dark) {
        painter->setPen(lightLine);
        painter->drawLine(x0, y1, x1, y1);
    }
    const QString status = row.text(R + 20);
    AdRowStyle::Gradient background;
    bool markerBackground = false;
    if (row.number(R + 18) > 0) {
        background = AdRowStyle::unread();
        if (dark)
            background = {background.top.darker(120), background.bottom.darker(120)};
        textPen.setColor(Qt::black);
    } else if (AdRowStyle::isErrorStatus(status)) {
        background = AdRowStyle::error();
        textPen.setColor(Qt::black);
    } else if (row.number(R + 15) >= 1) {
        background = AdRowStyle::marker(row.number(R + 15));
        if (background.valid()) {
            markerBackground = true;
            textPen.setColor(AdRowStyle::textOn(background.top));
        }
    }
    if (background.valid()) {
        painter->setPen(framePen);
        painter->setBrush(rowGradient(rect, background));
        painter->drawRect(rect);
        painter->setPen(lightLine);
        painter->drawLine(x0, y1, x1, y1);
    }

    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        const QColor highlight = option.palette.color(QPalette::Current, QPalette::Highlight);
        painter->setPen(framePen);
        painter->setBrush(highlight);
        // A strip of the marker colour stays visible at the right.
        painter->drawRect(markerBackground ? rect.adjusted(0, 0, -6, 0) : rect);
        painter->setPen(solidPen(highlight));
        painter->drawLine(x0, y1, x1, y1);
        textPen.setColor(option.palette.color(QPalette::Current, QPalette::HighlightedText));
    }
    painter->setBrush(Qt::NoBrush);
    painter->setPen(textPen);

    // Picture.
    const QSize box(d + 31, d - 9);
    QString path = row.text(Qt::DecorationRole);
    if (path.isEmpty())
        path = row.text(R + 14);
    QPixmap picture;
    if (path.isEmpty()) {
        picture = PictureCache::resource(QStringLiteral(":/image32/images/no_photo.png"), box);
    } else {
        // While the picture is decoded its frame stays empty.
        bool loading = false;
        picture = PictureCache::file(path, box, &loading);
        if (picture.isNull() && !loading)
            picture = PictureCache::resource(QStringLiteral(":/image32/images32/no_photo_found.png"), box, true);
    }
    const QRect frame(QPoint(x0 + 5, y0 + 5), QPoint(x0 + 5 + d + 31, y1 - 5));
    if (!picture.isNull()) {
        if (deletedAgent && !selected)
            painter->setOpacity(0.4);
        if (palette.color(QPalette::Current, QPalette::Text).name().contains(QLatin1String("#fff"))) {
            painter->setPen(solidPen(Qt::white));
            painter->setBrush(Qt::NoBrush);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::white);
        }
        painter->drawRect(frame);
        painter->drawPixmap(frame.left() + frame.width() / 2 - picture.width() / 2,
                            frame.top() + frame.height() / 2 - picture.height() / 2, picture);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(selected || markerBackground ? solidPen(Qt::white) : lightLine);
        painter->drawRect(frame);
        painter->setPen(textPen);
        painter->setOpacity(1);
    }

    // Banner of a bought feature.
    const QString features = row.text(R + 47).toUpper();
    if (!features.isEmpty()) {
        struct Feature
        {
            const char *key;
            QColor colour;
            const char *text;
        };
        const Feature known[] = {
            {"TOPAD", QColor(1, 110, 210), QT_TR_NOOP("Top Ad")},
            {"GALLERY", QColor(221, 181, 22), QT_TR_NOOP("Galerie")},
            {"HIGHLIGHT", QColor(235, 115, 40), QT_TR_NOOP("Highlight")},
            {"AD_MULTI_BUMP_UP", QColor(134, 184, 23), QT_TR_NOOP("Hochschieben")},
        };
        for (const Feature &feature : known) {
            if (!features.contains(QLatin1String(feature.key)))
                continue;
            const QRect banner(QPoint(frame.left(), frame.bottom() - 25), QPoint(frame.right() - 1, frame.bottom() - 1));
            painter->setBrush(feature.colour);
            painter->setPen(solidPen(Qt::white));
            painter->drawRect(banner);
            painter->drawText(banner, Qt::AlignHCenter | Qt::AlignVCenter, tr(feature.text));
            painter->setBrush(Qt::NoBrush);
            painter->setPen(textPen);
            break;
        }
    }

    // Platform badges with the view counts under them.
    int offset = 0;
    const QList<Badge> badges = badgesOf(index, rect, &offset);
    for (const Badge &badge : badges) {
        painter->save();
        painter->setFont(title);
        painter->setPen(solidPen(badge.fill));
        painter->setBrush(badge.fill);
        painter->drawEllipse(badge.rect);
        painter->setPen(solidPen(badge.letterColor));
        painter->drawText(badge.rect, Qt::AlignHCenter | Qt::AlignVCenter, badge.letter);
        painter->restore();
        if (!badge.count.isEmpty()) {
            const QRect under(QPoint(badge.rect.left(), badge.rect.bottom() + 5),
                              QPoint(badge.rect.right(), badge.rect.bottom() + 4 + badge.rect.height()));
            painter->setFont(normal);
            painter->setPen(textPen);
            painter->drawText(under, Qt::AlignHCenter | Qt::AlignVCenter, badge.count);
        }
    }

    // Title and description.
    painter->setFont(title);
    const int titleHeight = painter->fontMetrics().height();
    QRect titleRect(QPoint(textLeft, y0 + 5), QPoint(x1 - 20 - offset, y1 - 40));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                      elided(painter, row.text(Qt::DisplayRole), titleRect.right() - titleRect.left()));
    painter->setFont(normal);
    QString description = row.text(R + 1);
    const QString sku = row.text(R + 43);
    if (!sku.isEmpty() && sku != QLatin1String("0"))
        description = sku + QStringLiteral(": ") + description;
    const QRect descRect(QPoint(textLeft, y0 + 8 + titleHeight), QPoint(x1 - 20 - offset, y1 - 40));
    painter->drawText(descRect, Qt::AlignLeft, elided(painter, description, descRect.width()));

    // Status line: the first case that applies.
    const int h = QFontMetrics(base).height();
    const int lineTop = y0 + 2 * h + 18;
    const int folder = row.number(R + 9);
    const bool sold = row.sold();
    const auto statusLine = [&](const QString &icon, int iconSize, const QString &text, const QColor *colour) {
        if (!icon.isEmpty())
            painter->drawPixmap(textLeft, lineTop,
                                PictureCache::resource(icon, QSize(iconSize, iconSize)));
        const QRect area(QPoint(textLeft + 8 + iconSize, lineTop), QPoint(x1 - 20, y1 - 11));
        painter->save();
        if (colour)
            painter->setPen(solidPen(*colour));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, elided(painter, text, area.width()));
        painter->restore();
    };
    const QString notes = row.text(R + 12).trimmed();
    if (!status.trimmed().isEmpty() && !sold) {
        const bool queued = status.contains(QLatin1String("WILLUPDATE")) || status.contains(QLatin1String("WILLSEND"));
        if (!queued || folder == -2) {
            painter->setFont(boldPt);
            const int iconSize = QFontMetrics(normal).height() + 4;
            const bool word = AdRowStyle::hasStatusWord(status);
            const QColor yellow = AdRowStyle::errorText();
            const QString icon = queued ? QStringLiteral(":/image32/images32/Order.png")
                                 : status.contains(QLatin1String("PROGRESS"))
                                     ? QStringLiteral(":/smallimages/images/Clock.png")
                                     : QStringLiteral(":/image32/images32/Warning.png");
            statusLine(icon, iconSize, AdRowStyle::withoutStatusWords(status), selected || word ? nullptr : &yellow);
        }
    } else if (!inquiry.isEmpty() && !deletedAgent && !sold) {
        painter->setFont(boldPt);
        const int iconSize = painter->fontMetrics().height() + 4;
        painter->drawPixmap(textLeft, lineTop, PictureCache::resource(kPlane, QSize(iconSize, iconSize)));
        painter->drawText(QRect(QPoint(textLeft + 8 + iconSize, lineTop), QPoint(x1 - 20, y1 - 11)),
                          Qt::AlignLeft | Qt::AlignTop, inquiry);
    } else if (row.number(R + 24) == 1 && (folder == -9 || folder == -7) && !sold) {
        painter->setFont(boldPt);
        statusLine(QStringLiteral(":/image32/images32/Go-into.png"), painter->fontMetrics().height() + 4,
                   tr("Anzeige kann verlängert werden").trimmed(), nullptr);
    } else if (!notes.isEmpty()) {
        QFont noteFont(family, 10, 75);
        noteFont.setItalic(true);
        painter->setFont(noteFont);
        const QRect area(QPoint(textLeft, lineTop), QPoint(x1 - 20, y1 - 11));
        painter->save();
        if (!selected)
            painter->setPen(solidPen(QColor(155, 22, 179)));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop,
                          elided(painter, notes, area.right() - area.left() - 15));
        painter->restore();
    } else if (deletedAgent) {
        painter->setFont(boldPt);
        statusLine(QStringLiteral(":/image32/images32/Warning.png"), painter->fontMetrics().height() + 2,
                   tr("Anzeige nicht mehr verfügbar"), nullptr);
    }

    // Accounts the ad is placed with.
    const QString accounts = row.text(R + 46);
    if (!accounts.isEmpty()) {
        painter->setFont(QFont(family, pt - 1));
        const int q = painter->fontMetrics().boundingRect(QStringLiteral("D")).height() - 1;
        const QRect area(QPoint(textLeft, lineTop + 13 + q), QPoint(x1 - 20 - offset, y1 - 11));
        painter->drawText(area, Qt::AlignLeft | Qt::AlignTop, elided(painter, accounts, area.width()));
    }

    painter->setFont(normal);
    const QFontMetrics normalMetrics(normal);

    // Price, at the right; whatever else the bottom line holds ends short of it.
    const QString currency = row.text(R + 48);
    const QString sign = currencySign(currency);
    QString price = Statics::GetPriceText(row.text(R + 5), row.text(R + 4));
    if (!currency.isEmpty())
        price.replace(QStringLiteral("\u20ac"), sign);
    const double salePrice = row.real(R + 56);
    if (salePrice > 0)
        price = (QString::number(salePrice) + QLatin1Char(' ') + sign).trimmed();
    painter->drawText(QRect(QPoint(x0, y1 - normalMetrics.height() - 10), QPoint(x1 - 20, y1 - 11)),
                      Qt::AlignRight | Qt::AlignVCenter, price);
    const int priceWidth = normalMetrics.boundingRect(price).width();
    const int priceLeft = x1 - 20 - priceWidth;

    // Counters.
    const int q = normalMetrics.boundingRect(QStringLiteral("D")).height() - 1;
    const int s = q + 13;
    const int step = 5 * normalMetrics.capHeight() + q + 16;
    const QString planned = row.text(R + 16).trimmed();
    const bool plain = !sold && planned.isEmpty();
    bool hasCounters = false;
    const auto counter = [&](int left, const QPixmap &icon, const QString &number) {
        const QRect square(left, y1 - s - 8, s, s);
        // In a narrow row a counter without room before the price is left out, not drawn over it.
        if (square.right() + 5 + normalMetrics.horizontalAdvance(number) + 5 > priceLeft)
            return;
        painter->drawPixmap(square, icon);
        painter->drawText(QRect(QPoint(square.right() + 5, square.top()), QPoint(square.right() + 60, square.bottom())),
                          Qt::AlignLeft | Qt::AlignVCenter, number);
        hasCounters = true;
    };
    if (plain && row.number(R + 2) > 0)
        counter(textLeft, PictureCache::resource(kEye, kEye + QStringLiteral("__img")), row.text(R + 2));
    if (plain && row.number(R + 3) > 0)
        counter(textLeft + step, PictureCache::resource(kStar, kStar + QStringLiteral("__img")), row.text(R + 3));
    if (plain && row.number(R + 37) > 0)
        counter(textLeft + 2 * step, PictureCache::resource(kPlane, kPlane + QStringLiteral("__img")),
                QString::number(row.number(R + 37)));
    if (!row.text(R + 41).isEmpty() && !sold) {
        const int left = planned.isEmpty() ? textLeft + 3 * step
                                           : textLeft + step + normalMetrics.boundingRect(planned).width();
        counter(left, PictureCache::resource(kPriceTag, kPriceTag), row.text(R + 42));
    }

    // Bottom line: the planned start, or the information line.
    if (!planned.isEmpty()) {
        const QRect square(textLeft, y1 - s - 8, s, s);
        painter->drawPixmap(square, PictureCache::resource(kSchedule, kSchedule + QStringLiteral("_24_img")));
        const int left = square.right() + 5;
        const QRect area(left, square.top(), qMin(rect.width() - 27 - (left - x0), priceLeft - 5 - left), s);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elided(painter, planned, area.width()));
    } else if (status.isEmpty()) {
        const int left = hasCounters ? textLeft + 4 * step : textLeft;
        QString info = row.text(R + 6);
        bool online = false;
        if (row.number(R + 39) > 0 && (folder > 0 || folder == -10)) {
            info = tr("Online seit %1").arg(row.text(R + 40));
            if (row.number(R + 39) > 1)
                info += QStringLiteral(" (") + QString::number(row.number(R + 39)) + QStringLiteral("x)");
            online = true;
        }
        if (salePrice > 0) {
            const QString saleDay = dayOf(row.text(R + 57));
            if (!saleDay.isEmpty())
                info = saleDay;
            const QString paid = dayOf(row.text(R + 59));
            if (!paid.isEmpty())
                info += tr(", bezahlt am ") + paid;
            const QString shipped = dayOf(row.text(R + 60));
            if (!shipped.isEmpty())
                info += tr(", versendet am ") + shipped;
        }
        const QRect square(left, y1 - s - 8, s, s);
        const int width = x1 - x0;
        if (!info.isEmpty() && square.right() - x0 < width - 43 - priceWidth) {
            QString icon;
            if (online)
                icon = QStringLiteral(":/smallimages/images/Flag1-green.png");
            else if (salePrice > 0)
                icon = QStringLiteral(":/smallimages/images/sale.png");
            else if (!row.text(R + 45).isEmpty())
                icon = kHome;
            if (!icon.isEmpty())
                painter->drawPixmap(square, PictureCache::resource(icon, square.size()));
            const int textStart = icon.isEmpty() ? square.left() : square.right() + 5;
            // The line ends short of the price, drawn at the right, with or without an icon.
            const int textEnd = x0 + width - 27;
            const QRect area(QPoint(textStart, square.top()), QPoint(textEnd, square.bottom()));
            painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter, elided(painter, info, area.width() - priceWidth));
        }
    }
    painter->restore();
}

QUrl ItemListDelegate::linkFor(const Badge &badge, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model() || !badge.clickable)
        return QUrl();
    const Row row(index);
    const bool agentHit = AdRowStyle::isAgentHitFolder(row.number(R + 9));
    const auto liveId = [&](int idRole, int stateRole) {
        const QString id = withoutPrefix(row.text(idRole));
        return row.text(stateRole).contains(QLatin1String("ACTIVE")) ? id : QString();
    };
    QUrl url;
    switch (badge.platform) {
    case Badge::Ebay: {
        const QString id = liveId(R + 7, R + 25);
        if (!id.isEmpty())
            url = webLink(MarketplaceHosts::EbayKlHome, QStringLiteral("/s-anzeige/adId/") + segment(id));
        break;
    }
    case Badge::MarktDe: {
        const QString id = liveId(R + 28, R + 27);
        if (!id.isEmpty())
            url = webLink(MarketplaceHosts::MarktDeHome, QStringLiteral("/x/x/a/") + segment(id) + QLatin1Char('/'));
        break;
    }
    case Badge::Quoka: {
        const QString id = liveId(R + 50, R + 30);
        if (!id.isEmpty())
            url = webLink(MarketplaceHosts::QuokaHome,
                          QStringLiteral("/a/a/c0a") + segment(id) + QStringLiteral("/seite.html"));
        break;
    }
    case Badge::Shpock:
        if (agentHit || row.text(R + 11).contains(QLatin1String(MarketplaceHosts::ShpockDomain)))
            url = hitAddress(row.text(R + 11));
        else if (!badge.adId.isEmpty())
            url = webLink(MarketplaceHosts::ShpockHome, QStringLiteral("/i/") + segment(badge.adId));
        break;
    case Badge::Willhaben:
        // A hit carries no willhaben id of its own; its address leads to the offer.
        if (agentHit) {
            url = hitAddress(row.text(R + 11));
        } else if (!badge.adId.isEmpty()) {
            url = webLink(MarketplaceHosts::WillhabenHome, QStringLiteral("/iad/object"));
            url.setQuery(QStringLiteral("adId=") + segment(badge.adId), QUrl::StrictMode);
        }
        break;
    case Badge::Gebraucht:
    case Badge::Other:
        break;
    }
    return url;
}

void ItemListDelegate::clickBadge(const Badge &badge, const QModelIndex &index)
{
    const QUrl url = linkFor(badge, index);
    if (url.isValid()) {
        openWebLink(url);
        return;
    }
    const Row row(index);
    int idRole = 0;
    int stateRole = 0;
    QString platform;
    switch (badge.platform) {
    case Badge::Ebay:
        idRole = R + 7;
        stateRole = R + 25;
        platform = PlatformId::ebayKleinanzeigen();
        break;
    case Badge::MarktDe:
        idRole = R + 28;
        stateRole = R + 27;
        platform = PlatformId::marktDe();
        break;
    case Badge::Quoka:
        idRole = R + 50;
        stateRole = R + 30;
        platform = PlatformId::quoka();
        break;
    default:
        return;
    }
    const QString id = withoutPrefix(row.text(idRole));
    const QString state = row.text(stateRole);
    if (row.number(R + 9) == -9 && !id.isEmpty() && !state.contains(QLatin1String("ACTIVE"))
        && !state.contains(QLatin1String("PAUSED")))
        emit askReinsert(id, platform);
}

bool ItemListDelegate::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease)
        return false;
    const QPoint at = static_cast<QMouseEvent *>(event)->localPos().toPoint();
    // The badges are laid out for the row under the mouse, not for whatever row was painted last.
    const QList<Badge> badges = badgesOf(index, option.rect);
    if (event->type() == QEvent::MouseMove) {
        bool over = false;
        for (const Badge &badge : badges)
            over = over || (badge.clickable && badge.rect.contains(at));
        if (m_listWidget)
            m_listWidget->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    for (const Badge &badge : badges) {
        if (badge.rect.contains(at))
            clickBadge(badge, index);
    }
    return false;
}
