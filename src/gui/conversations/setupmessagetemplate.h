#pragma once

#include <QDialog>

class Dbfunc;
class ReadLock;

namespace Ui {
class SetupMessageTemplate;
}

// Creates (id 0) or edits one reply template; ends accepted only after it was stored.
class SetupMessageTemplate : public QDialog
{
    Q_OBJECT
public:
    SetupMessageTemplate(QWidget *parent, int templateId);
    ~SetupMessageTemplate() override;

public slots:
    void accept() override;
    void on_buttonBox_helpRequested();

private:
    // Fills the account list and the stored template; false, with the read's error, when they
    // could not be read.
    bool load(QString &error);

    Ui::SetupMessageTemplate *ui;
    Dbfunc *m_db;
    int m_id;
    ReadLock *m_lock = nullptr;
};
