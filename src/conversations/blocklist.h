#pragma once

#include <QDialog>

// The blocked conversation partners and the spam filter.
class BlockList : public QDialog
{
    Q_OBJECT
public:
    explicit BlockList(QWidget *parent);
    ~BlockList() override;
};
