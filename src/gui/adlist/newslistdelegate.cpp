#include "adlist/newslistdelegate.h"

#include "adlist/picturecache.h"
#include "common/newslistitemmodel.h"
#include "common/statics.h"
#include "storage/newsitem.h"

#include <QApplication>
#include <QDate>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

NewsListDelegate::NewsListDelegate(QObject *view) : QAbstractItemDelegate(view), m_view(view)
{
    m_lineHeight = QFontMetrics(viewFont()).boundingRect(QStringLiteral("A")).height();
}

NewsListDelegate::~NewsListDelegate() = default;

QFont NewsListDelegate::viewFont() const
{
    if (const auto *widget = qobject_cast<const QWidget *>(m_view))
        return widget->font();
    return QApplication::font();
}

QSize NewsListDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, 8 * m_lineHeight);
}

void NewsListDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (!index.isValid() || !index.model())
        return;
    // The activity model hands out its entries; a row of any other model (a list widget)
    // may carry its entry as a NewsItem value in Qt::UserRole.
    auto *model = qobject_cast<NewsListItemModel *>(const_cast<QAbstractItemModel *>(index.model()));
    NewsItem carried;
    const NewsItem *item = model ? model->GetItem(index) : nullptr;
    if (!model) {
        const QVariant value = index.data(Qt::UserRole);
        if (value.userType() == qMetaTypeId<NewsItem>()) {
            carried = value.value<NewsItem>();
            item = &carried;
        }
    }
    if (!item)
        return;

    const QFont base = viewFont();
    const QString family = base.family();
    const int pt = base.pointSize() > 0 ? base.pointSize() : 9;
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->save();

    const QRect r = option.rect;
    const int x1 = r.left();
    const int y1 = r.top();
    const int x2 = r.right();
    const int y2 = r.bottom();
    const QPalette appPalette = QApplication::palette();
    const QColor frame = Statics::IsDarkColorScheme()
                             ? appPalette.color(QPalette::Current, QPalette::Window).lighter(150)
                             : QColor(Qt::white);
    QColor text = appPalette.color(QPalette::Current, QPalette::Text);

    const bool selected = option.state & QStyle::State_Selected;
    if (selected && (option.state & QStyle::State_HasFocus)) {
        painter->setBrush(option.palette.color(QPalette::Current, QPalette::Highlight));
        painter->setPen(option.palette.color(QPalette::Current, QPalette::HighlightedText));
        painter->drawRect(r);
        text = option.palette.color(QPalette::Current, QPalette::HighlightedText);
    } else if (selected) {
        const QColor highlight = option.palette.color(QPalette::Inactive, QPalette::Highlight);
        painter->setBrush(highlight);
        painter->setPen(highlight);
        painter->drawRect(r);
        text = option.palette.color(QPalette::Inactive, QPalette::HighlightedText);
    } else if (item->infotype == QLatin1String("newmessage") && item->indate.date() == QDate::currentDate()) {
        QLinearGradient gradient(x1, y1, x1, y2 + 1);
        gradient.setColorAt(0, QColor(227, 194, 228));
        gradient.setColorAt(1, QColor(206, 146, 207));
        painter->setBrush(gradient);
        painter->setPen(QPen(frame, 1));
        painter->drawRect(r);
        text = Qt::black;
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frame, 1));
        painter->drawRect(r);
    }
    painter->setBrush(Qt::NoBrush);

    const QString iconPath = item->GetImageUrl();
    const QPixmap icon =
        iconPath.isEmpty() ? QPixmap() : PictureCache::resource(iconPath, iconPath + QStringLiteral("_32_"));
    const int w = painter->fontMetrics().boundingRect(QStringLiteral("WWo")).width();
    const int textLeft = x1 + w + 12;
    if (!icon.isNull()) {
        int h = w;
        if (icon.width() > icon.height())
            h = qRound(float(w) * float(icon.height()) / float(icon.width()));
        painter->drawPixmap(QRect(QPoint(x1 + 5, y1 + 5), QPoint(x1 + 5 + w, y1 + 5 + h)), icon);
    }
    painter->setPen(text);

    QString title = item->title;
    title.replace(QLatin1Char('\r'), QLatin1Char(' '));
    title.replace(QLatin1Char('\n'), QLatin1Char(' '));
    title.replace(QStringLiteral("  "), QStringLiteral(" "));
    const QFont titleFont(family, pt + 2, 75);
    painter->setFont(titleFont);
    const QFontMetrics titleMetrics(titleFont);
    painter->drawText(QRect(QPoint(textLeft, y1 + 5), QPoint(x2, y2 - 39)), Qt::AlignLeft | Qt::AlignTop,
                      titleMetrics.elidedText(title, Qt::ElideRight, (x2 - textLeft) - 40));

    const QFont normal(family, pt, 50);
    painter->setFont(normal);
    const QRect textRect(QPoint(textLeft, y1 + titleMetrics.height() + 8), QPoint(x2 - 20, y2 - 25));
    const int lines = 3 * QFontMetrics(normal).boundingRect(QStringLiteral("A")).height() <= textRect.height() ? 3 : 2;
    painter->drawText(textRect, Qt::AlignLeft | Qt::TextWordWrap,
                      titleMetrics.elidedText(item->GetCleanTextInfo(), Qt::ElideRight, lines * textRect.width()));

    const QRect bottom(QPoint(textLeft, y1 + 30), QPoint(x2 - 20, y2 - 10));
    painter->drawText(bottom, Qt::AlignRight | Qt::AlignBottom, item->indate.toString(QStringLiteral("HH:mm")));
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignBottom, item->GetPriceText());
    painter->restore();
}
