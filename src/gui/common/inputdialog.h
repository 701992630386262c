#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class InputDialog;
}

// Asks for one line, or for a password typed twice.
class InputDialog : public QDialog
{
    Q_OBJECT
public:
    InputDialog(QWidget *parent, const QString &title, const QString &labelText, const QString &text, int maxLength,
                bool password);
    ~InputDialog() override;

    QString getText() const;

public slots:
    void accept() override;

private:
    Ui::InputDialog *ui;
};
