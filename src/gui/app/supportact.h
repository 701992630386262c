#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace Ui {
class SupportAct;
}

// Sets any option by name on the support's instruction.
class SupportAct : public QDialog
{
    Q_OBJECT
public:
    explicit SupportAct(QWidget *parent);
    ~SupportAct() override;

    // Asked before an option is written (the settings password); false writes nothing.
    void setAccessCheck(const std::function<bool()> &check) { m_accessCheck = check; }

public slots:
    void accept() override;

private:
    Ui::SupportAct *ui;
    std::function<bool()> m_accessCheck;
};
