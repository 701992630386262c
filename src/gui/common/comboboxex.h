#pragma once

#include <QComboBox>

// A combo box that leaves the mouse wheel to the surrounding view.
class ComboBoxEx : public QComboBox
{
public:
    explicit ComboBoxEx(QObject *parent = nullptr);
    ~ComboBoxEx() override;

protected:
    void wheelEvent(QWheelEvent *event) override;
};
