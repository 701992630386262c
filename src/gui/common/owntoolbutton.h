#pragma once

#include <QToolButton>

// A tool button that restyles itself when the colour scheme changes.
class OwnToolButton : public QToolButton
{
public:
    explicit OwnToolButton(QWidget *parent = nullptr);
    ~OwnToolButton() override;

    void resetBaseColors();

protected:
    bool event(QEvent *event) override;
};
