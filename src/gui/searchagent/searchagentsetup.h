#pragma once

#include <QDialog>

class Dbfunc;
class QCheckBox;
class QPlainTextEdit;

// The settings every search agent shares: words to ignore and whether duplicates are skipped.
class SearchAgentSetup : public QDialog
{
    Q_OBJECT
public:
    SearchAgentSetup(QWidget *parent, Dbfunc *db);

    void accept() override;

private:
    Dbfunc *m_db;
    QPlainTextEdit *m_ignore;
    QCheckBox *m_noDuplicates;
};
