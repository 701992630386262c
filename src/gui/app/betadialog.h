#pragma once

#include "app/makersite.h"

#include <QDialog>
#include <QString>

class Dbfunc;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QTextEdit;

// Shows the newest beta with its release notes and the beta notice switch.
// Accepting it means "open the page about the current version". The check box
// writes the option `getmebeta` through the caller's database object.
class BetaDialog : public QDialog
{
    Q_OBJECT
public:
    BetaDialog(QWidget *parent, Dbfunc *db, const QString &siteUrl = QString::fromLatin1(MakerSite::Home));

public slots:
    void loadUpdates();
    void on_checkBox_toggled(bool checked);
    void accept() override;

private:
    Dbfunc *m_db;
    QString m_feedUrl;
    QLabel *m_infoLabel;
    QTextEdit *m_textEdit;
    QCheckBox *m_checkBox;
    QProgressBar *m_progressBar;
    QDialogButtonBox *m_buttonBox;
};
