#pragma once

#include <QDialog>

class Dbfunc;
class QCheckBox;
class QPlainTextEdit;
class ReadLock;

// The settings every search agent shares: words to ignore and whether duplicates are skipped.
class SearchAgentSetup : public QDialog
{
    Q_OBJECT
public:
    SearchAgentSetup(QWidget *parent, Dbfunc *db);

    void accept() override;

private:
    // Fills the form from the stored options; false, with the read's error, when one could not be read.
    bool load(QString &error);

    Dbfunc *m_db;
    QPlainTextEdit *m_ignore;
    QCheckBox *m_noDuplicates;
    ReadLock *m_lock;
};
