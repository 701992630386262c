#include "conversations/conframe.h"

ConFrame::ConFrame(QWidget *parent) : QFrame(parent)
{
    setAcceptDrops(true);
}

ConFrame::~ConFrame() = default;
