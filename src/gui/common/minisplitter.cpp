#include "common/minisplitter.h"

#include "common/macsplitterhandle.h"

MacSplitter::MacSplitter(QWidget *parent)
    : QSplitter(parent)
{
    setHandleWidth(1);
}

MacSplitter::~MacSplitter() = default;

QSize MacSplitter::sizeHint() const
{
    if (orientation() == Qt::Vertical)
        return QSize(0, 3);
    return QSize(2, height());
}

QSplitterHandle *MacSplitter::createHandle()
{
    return new MacSplitterHandle(orientation(), this);
}
