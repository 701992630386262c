#pragma once

#include <QDialog>

class Dbfunc;
class ReadLock;

namespace Ui {
class SetupShortCuts;
}

// Creates (id 0) or edits one text short-cut; ends accepted only after it was stored.
class SetupShortCuts : public QDialog
{
    Q_OBJECT
public:
    SetupShortCuts(QWidget *parent, Dbfunc *db, int id);
    ~SetupShortCuts() override;

    void checkButtons();

public slots:
    void accept() override;

protected:
    // kind 0 information, 1 warning, 2 error
    void showMessage(const QString &text, int kind);

private slots:
    void on_ShortCutName_textChanged(const QString &text);
    void on_ShortCutText_textChanged();

private:
    // Fills the form with the stored short-cut; false, with the read's error, when it can't be read.
    bool load(QString &error);

    Ui::SetupShortCuts *ui;
    Dbfunc *m_db;
    int m_id;
    ReadLock *m_lock = nullptr;
};
