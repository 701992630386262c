#include "conversations/blocklist.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

BlockList::BlockList(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Blockierte Nutzer"));
    auto *layout = new QVBoxLayout(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

BlockList::~BlockList() = default;
