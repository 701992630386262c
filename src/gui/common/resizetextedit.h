#pragma once

#include <QTextEdit>

// The chat input: Return sends, Shift+Return breaks the line.
class ResizeTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit ResizeTextEdit(QWidget *parent = nullptr);
    ~ResizeTextEdit() override;

signals:
    void sendEnterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
