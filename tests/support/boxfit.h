#pragma once

#include "widgetlookup.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QString>
#include <QtTest>

// Why the message or question box does not show its text whole inside the screen, or
// nothing when it does: the box within the screen's free area, its buttons inside the
// box, its text label wide enough for its longest word and tall enough for all its lines.
inline QString boxFitProblem(QDialog *box)
{
    box->show();
    if (!QTest::qWaitForWindowExposed(box))
        return QStringLiteral("box not shown");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (box->width() > area.width() || box->height() > area.height())
        return QStringLiteral("box %1x%2 is larger than the screen's %3x%4")
            .arg(box->width()).arg(box->height()).arg(area.width()).arg(area.height());
    const auto *buttons = box->findChild<QDialogButtonBox *>();
    if (!buttons || !box->rect().contains(buttons->geometry()))
        return QStringLiteral("buttons outside the box");
    const auto *label = box->findChild<QLabel *>(QStringLiteral("ContentLabel"));
    if (!label)
        return QStringLiteral("no text label");
    // The width QLabel needs for its longest word, and the height for all lines at its width.
    const int widest = label->minimumSizeHint().width();
    if (widest > label->width())
        return QStringLiteral("text needs %1 px, label has %2 px").arg(widest).arg(label->width());
    const int tallest = label->heightForWidth(label->width());
    if (tallest > label->height())
        return QStringLiteral("text needs %1 px height, label has %2 px").arg(tallest).arg(label->height());
    return QString();
}
