#pragma once

#include <QDialog>
#include <QString>

#include <functional>

namespace Ui {
class InputTextDialog;
}

// Asks for a block of text; with the text-only flag false it is the SQL
// command window, which runs its text as one statement on OK.
class InputTextDialog : public QDialog
{
    Q_OBJECT
public:
    InputTextDialog(QWidget *parent, const QString &text, bool textOnly, bool deleteBox);
    ~InputTextDialog() override;

    QString getText() const;
    bool doDelete() const;

    // SQL window: the connection whose settings the statement's own connection copies.
    void setSqlConnection(const QString &connectionName);
    // SQL window: asked once before the first statement runs (the settings
    // password); a false answer runs nothing and keeps the dialog open.
    void setAccessCheck(const std::function<bool()> &check);

public slots:
    void accept() override;
    void on_RemoveCheckBox_toggled(bool checked);

protected:
    // Runs the statement on a connection of its own named "SQLQuery_<thread id>",
    // made afresh for every call and closed afterwards.
    virtual bool runStatement(const QString &sql, QString *error);

private:
    Ui::InputTextDialog *ui;
    bool m_textOnly;
    QString m_sqlConnection;
    std::function<bool()> m_accessCheck;
    bool m_accessGranted = false;
};
