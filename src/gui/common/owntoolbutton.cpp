#include "common/owntoolbutton.h"

#include "common/statics.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

OwnToolButton::OwnToolButton(QWidget *parent)
    : QToolButton(parent)
{
}

OwnToolButton::~OwnToolButton() = default;

void OwnToolButton::resetBaseColors()
{
    const QPalette app = QGuiApplication::palette();
    const QString text = app.color(QPalette::Text).name();
    const QColor windowColor = app.color(QPalette::Window);
    const QString window = windowColor.name();
    const QString border = (Statics::IsDarkColorScheme() ? windowColor.lighter(150)
                                                         : windowColor.darker(120)).name();
    const QString highlighted = palette().color(QPalette::HighlightedText).name();
    const QString checked = palette().color(QPalette::Button).darker(130).name();

    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none } QToolButton { color: ")
                  + text
                  + QStringLiteral(" ; padding-right: 4px; padding-left: 4px;  border: 1px solid ")
                  + border + QStringLiteral("; border-radius: 4px; background-color: ") + window
                  + QStringLiteral("; } QToolButton:checked { color: ") + highlighted
                  + QStringLiteral("; background-color: ") + checked
                  + QStringLiteral("; border: 1px solid ") + checked + QStringLiteral("; }"));
}

bool OwnToolButton::event(QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange)
        resetBaseColors();
    return QToolButton::event(event);
}
