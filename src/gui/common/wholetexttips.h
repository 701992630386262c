#pragma once

#include <QObject>

class QWidget;

// Shows a text the window had to cut whole, as a tooltip where it stands: a button's caption, a
// line edit's placeholder, a label that does not wrap, and a row of an item view drawn by the
// standard painter (a folder name with its count). Installed on the application, it answers the
// tooltip request of any widget that has no tooltip of its own; a text that fits gets none.
class WholeTextTips : public QObject
{
    Q_OBJECT
public:
    explicit WholeTextTips(QObject *parent = nullptr);

    // The whole text of a widget that shows it cut at its present size; empty when it fits or
    // the widget shows no such text. For an item view, the row under `at` (viewport position).
    static QString cutText(const QWidget *widget, const QPoint &at = QPoint());

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
