#include "common/wholetexttips.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>

namespace {

// A caption without its mnemonic marks ("&Speichern", "A && B").
QString withoutMnemonic(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

QString cutButtonText(const QAbstractButton *button)
{
    // A button's size hint is the room its caption and icon need; squeezed by its layout, it
    // shows less.
    const QString text = withoutMnemonic(button->text());
    if (text.isEmpty() || button->width() >= button->sizeHint().width())
        return QString();
    return text;
}

QString cutPlaceholder(const QLineEdit *edit)
{
    if (!edit->text().isEmpty() || edit->placeholderText().isEmpty())
        return QString();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // The line edit's own side margins and, where shown, the clear button take room as well.
    const int room = contents.width() - margins.left() - margins.right() - 4
        - (edit->isClearButtonEnabled() ? contents.height() : 0);
    return edit->fontMetrics().horizontalAdvance(edit->placeholderText()) > room ? edit->placeholderText() : QString();
}

QString cutLabelText(const QLabel *label)
{
    if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return QString();
    const QRect room = label->contentsRect();
    return label->fontMetrics().horizontalAdvance(label->text()) > room.width() ? label->text() : QString();
}

QString cutRowText(const QAbstractItemView *view, const QPoint &at)
{
    // Rows of a painter of its own draw their texts their own way and give their own tooltips.
    const QAbstractItemDelegate *delegate = view->itemDelegate();
    const QModelIndex index = view->indexAt(at);
    if (!index.isValid() || !delegate || delegate->metaObject() != &QStyledItemDelegate::staticMetaObject
        || view->itemDelegateForRow(index.row()) || view->itemDelegateForColumn(index.column())
        || index.data(Qt::ToolTipRole).isValid())
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return QString();
    // The row's room within the visible part of the view, less its icon and the painter's margins.
    const QRect shown = view->visualRect(index).intersected(view->viewport()->rect());
    const bool icon = !index.data(Qt::DecorationRole).isNull();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int room = shown.width() - 2 * margin - (icon ? view->iconSize().width() + 2 * margin : 0);
    QFont font = view->font();
    const QVariant rowFont = index.data(Qt::FontRole);
    if (rowFont.isValid())
        font = qvariant_cast<QFont>(rowFont).resolve(font);
    return QFontMetrics(font).horizontalAdvance(text) > room ? text : QString();
}

} // namespace

WholeTextTips::WholeTextTips(QObject *parent)
    : QObject(parent)
{
}

QString WholeTextTips::cutText(const QWidget *widget, const QPoint &at)
{
    if (!widget)
        return QString();
    if (const auto *view = qobject_cast<const QAbstractItemView *>(widget))
        return cutRowText(view, at);
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return cutButtonText(button);
    if (const auto *edit = qobject_cast<const QLineEdit *>(widget))
        return cutPlaceholder(edit);
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return cutLabelText(label);
    return QString();
}

bool WholeTextTips::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    auto *help = static_cast<QHelpEvent *>(event);
    // An item view gets the request on its viewport.
    auto *view = qobject_cast<QAbstractItemView *>(widget->parentWidget());
    const bool viewport = view && view->viewport() == widget;
    const QWidget *shown = viewport ? view : widget;
    if (!shown->toolTip().isEmpty())
        return false;
    const QString whole = cutText(shown, help->pos());
    if (whole.isEmpty())
        return false;
    // Plain text: a name or a caption may hold characters that read as markup.
    QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(whole, Qt::WhiteSpaceNormal), widget);
    return true;
}
