#pragma once

#include <QDialog>

class Dbfunc;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

// Creates (id 0) or edits one reply template; ends accepted only after it was stored.
class SetupMessageTemplate : public QDialog
{
    Q_OBJECT
public:
    SetupMessageTemplate(QWidget *parent, int templateId);
    ~SetupMessageTemplate() override;

public slots:
    void accept() override;

protected:
    // kind 0 information, 1 warning, 2 error
    virtual void showMessage(const QString &text, int kind);

private:
    Dbfunc *m_db;
    int m_id;
    QLineEdit *m_name;
    QPlainTextEdit *m_text;
    QComboBox *m_account;
    QCheckBox *m_separator;
};
