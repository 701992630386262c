#pragma once

#include <QWidget>

class QToolBar;

// A flat panel in the tool bar's colour with a darker bottom edge.
class GradientWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GradientWidget(QWidget *parent = nullptr);
    ~GradientWidget() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolBar *m_paletteSource; // never shown; only its palette is used
};
