#pragma once

#include <QSplitterHandle>

class QToolBar;

// Paints a thin line in the tool bar's colours; the grab area stays wider than the line.
class MacSplitterHandle : public QSplitterHandle
{
public:
    MacSplitterHandle(Qt::Orientation orientation, QSplitter *parent);
    ~MacSplitterHandle() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolBar *m_paletteSource; // never shown; only its palette is used
};
