#include "common/owntreeview.h"

#include "common/statics.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>

OwnTreeView::OwnTreeView(QWidget *parent)
    : QTreeView(parent)
{
}

OwnTreeView::~OwnTreeView() = default;

void OwnTreeView::resetBaseColors()
{
    QPalette pal = palette();
    // Our own light blue stays set on the view, so the dark colour comes from the
    // scheme, not from the view's palette.
    const QColor color = Statics::IsDarkColorScheme()
                             ? QApplication::palette(this).color(QPalette::Window)
                             : QColor(234, 245, 255);
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(color));
    setPalette(pal);
}

bool OwnTreeView::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        resetBaseColors();
    return QTreeView::event(event);
}
