#pragma once

#include <QTreeView>

// A tree view whose background follows the colour scheme.
class OwnTreeView : public QTreeView
{
public:
    explicit OwnTreeView(QWidget *parent = nullptr);
    ~OwnTreeView() override;

    void resetBaseColors();

protected:
    bool event(QEvent *event) override;
};
