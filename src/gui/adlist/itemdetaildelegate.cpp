#include "adlist/itemdetaildelegate.h"

#include "adlist/adrowstyle.h"
#include "common/marketplacehosts.h"
#include "storage/platformid.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>

namespace {

constexpr int R = Qt::UserRole;

const QColor kEbayBadge(186, 214, 169);

bool hasRowIndex(const QModelIndex &index)
{
    return index.isValid() && index.row() >= 0 && index.column() >= 0 && index.model();
}

void circle(QPainter *painter, int cx, int cy, int radius, const QColor &colour)
{
    painter->setPen(colour);
    painter->setBrush(colour);
    painter->drawEllipse(QRect(cx - radius, cy - radius, 2 * radius, 2 * radius));
}

// The single badge of a search-agent hit; invalid when it has none.
QColor agentBadge(const QModelIndex &first)
{
    const QString seoUrl = first.data(R + 11).toString();
    if (seoUrl.contains(QStringLiteral("||"))) {
        const QStringList parts = seoUrl.split(QStringLiteral("||"));
        return parts.size() >= 3 ? QColor(parts.at(2)) : AdRowStyle::quokaBadge();
    }
    if (seoUrl.contains(QLatin1String(MarketplaceHosts::QuokaDomain)))
        return AdRowStyle::quokaBadge();
    if (seoUrl.contains(PlatformId::marktDe()))
        return AdRowStyle::marktDeBadge();
    if (first.data(R + 10).toString() == QLatin1String("1"))
        return first.data(R + 25).toString().toUpper() == QLatin1String("DELETEDAGENT") ? AdRowStyle::greyBadge()
                                                                                       : kEbayBadge;
    if (first.data(R + 17).toString() == QLatin1String("1"))
        return AdRowStyle::marktDeBadge();
    return QColor();
}

void paintBadges(QPainter *painter, const QRect &area, const QModelIndex &first)
{
    const int hh = area.height() / 2;
    const int r = hh - 4;
    const int cy = (area.top() + area.bottom()) / 2;
    int cx = area.left() + 2 * r + 4;
    if (AdRowStyle::isAgentHitFolder(first.data(R + 9).toString().trimmed().toInt())) {
        const QColor colour = agentBadge(first);
        if (colour.isValid() || first.data(R + 11).toString().contains(QStringLiteral("||")))
            circle(painter, cx, cy, r, colour);
        return;
    }
    struct Marketplace
    {
        int activeRole;
        QColor colour;
        int stateRole;
    };
    const Marketplace marketplaces[] = {
        {R + 10, kEbayBadge, R + 25},
        {R + 17, AdRowStyle::marktDeBadge(), R + 27},
        {R + 29, AdRowStyle::quokaBadge(), R + 30},
    };
    for (const Marketplace &m : marketplaces) {
        if (first.data(m.activeRole).toString() != QLatin1String("1"))
            continue;
        circle(painter, cx, cy, r, m.colour);
        if (!AdRowStyle::isLiveState(first.data(m.stateRole).toString(), false))
            circle(painter, cx, cy, hh - 7, Qt::white);
        cx += 2 * r + 3;
    }
    const QString others = first.data(R + 150).toString();
    if (others.isEmpty())
        return;
    for (const QString &entry : others.split(QLatin1Char('|'))) {
        const QStringList parts = entry.split(QLatin1Char('='));
        if (parts.size() < 3)
            continue;
        const QColor colour(parts.at(1));
        const QString state = parts.at(2);
        int q = r;
        QColor shape = colour;
        if (!AdRowStyle::isLiveState(state, true)) {
            circle(painter, cx, cy, r, colour);
            shape = Qt::white;
            q = hh - 7;
        }
        // A count-down suffix other than "_3" shows a small square only.
        if (state.contains(QLatin1Char('_')) && !state.contains(QLatin1String("_3"))) {
            painter->setPen(shape);
            painter->setBrush(shape);
            painter->drawRect(QRect(cx, cy, q, q));
        } else {
            circle(painter, cx, cy, q, shape);
        }
        cx += 2 * r + 3;
    }
}

} // namespace

ItemDetailDelegate::ItemDetailDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

ItemDetailDelegate::~ItemDetailDelegate() = default;

QSize ItemDetailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    if (!hasRowIndex(index) || index.column() != 0)
        return QSize(base.width() + 10, base.height());
    const QVariant status = index.data(R + 20);
    if (status.isNull() || status.toString().isEmpty())
        return QSize(base.width() + 10, base.height());
    const int textWidth = option.fontMetrics.horizontalAdvance(status.toString()) + 7;
    return QSize(qMax(base.width(), textWidth) + 10, 2 * base.height());
}

void ItemDetailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!hasRowIndex(index))
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QModelIndex first = index.model()->index(index.row(), 0, index.parent());
    const QRect cell = option.rect;
    const QVariant statusValue = first.data(R + 20);
    const QString status = statusValue.toString();
    const bool twoLines = !statusValue.isNull() && !status.isEmpty();

    QColor text = QApplication::palette().color(QPalette::Current, QPalette::Text);
    const QString state = first.data(R + 25).toString().trimmed();
    if (!first.data(R + 23).toString().trimmed().isEmpty()
        || (state == QLatin1String("DELETED") && first.data(R + 8).toString().trimmed() == QLatin1String("0")))
        text = AdRowStyle::greyedText();

    // Background: unread, error, or marker.
    bool markerBackground = false;
    const auto gradientFill = [&](const AdRowStyle::Gradient &colours, const QColor &outline) {
        QLinearGradient gradient(cell.left(), cell.top(), cell.left(), cell.bottom() + 1);
        gradient.setColorAt(0, colours.top);
        gradient.setColorAt(1, colours.bottom);
        painter->setPen(outline);
        painter->setBrush(gradient);
        painter->drawRect(cell);
    };
    const int marker = first.data(R + 15).toString().trimmed().toInt();
    const AdRowStyle::Gradient markerColours = AdRowStyle::marker(marker);
    if (first.data(R + 18).toString().trimmed().toInt() > 0 || AdRowStyle::isErrorStatus(status)) {
        gradientFill(first.data(R + 18).toString().trimmed().toInt() > 0 ? AdRowStyle::unread() : AdRowStyle::error(),
                     Qt::white);
        painter->setPen(AdRowStyle::lightLine());
        painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        text = Qt::black;
    } else if (marker > 0 && markerColours.valid()) {
        gradientFill(markerColours, markerColours.top);
        text = AdRowStyle::textOn(markerColours.top);
        markerBackground = true;
    }

    if (option.state & QStyle::State_Selected) {
        const QColor highlight = option.palette.color(QPalette::Current, QPalette::Highlight);
        painter->setPen(highlight);
        painter->setBrush(highlight);
        // Column 0 keeps a 5-px strip of the marker colour.
        painter->drawRect(index.column() == 0 && markerBackground ? cell.adjusted(5, 0, 0, 0) : cell);
        painter->drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
        painter->drawLine(cell.left(), cell.top(), cell.right(), cell.top());
        text = option.palette.color(QPalette::Current, QPalette::HighlightedText);
    }
    painter->setPen(text);
    painter->setBrush(Qt::NoBrush);

    QRect textRect = cell;
    if (twoLines)
        textRect.setHeight(cell.height() / 2);
    if (index.column() == kPlatformColumn) {
        paintBadges(painter, textRect, first);
        painter->setBrush(Qt::NoBrush);
        return;
    }
    const int column = index.column();
    const Qt::Alignment horizontal = (column >= 2 && column <= 4) ? Qt::AlignRight : Qt::AlignLeft;
    painter->drawText(textRect.adjusted(7, 0, -7, 0), horizontal | Qt::AlignVCenter, index.data().toString());

    if (column == 0 && twoLines) {
        const QString line = status.trimmed();
        const bool word = AdRowStyle::hasStatusWord(line);
        painter->save();
        const QRect lower = textRect.translated(0, textRect.height());
        if (!(option.state & QStyle::State_Selected))
            painter->setPen(word ? AdRowStyle::statusWordText() : AdRowStyle::errorText());
        painter->drawText(lower.adjusted(7, 0, -7, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          AdRowStyle::withoutStatusWords(line));
        painter->restore();
    }
}
