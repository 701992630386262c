#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QTextEdit;

// Shows the newest beta with its release notes and the beta notice switch.
// Accepting it means "open the page about the current version".
class BetaDialog : public QDialog
{
    Q_OBJECT
public:
    BetaDialog(QWidget *parent, const QString &betaFeedUrl, const QString &installedBeta);

public slots:
    void loadUpdates();
    void on_checkBox_toggled(bool checked);
    void accept() override;

signals:
    // "1" or "0": the caller stores it as the option `getmebeta`.
    void betaNoticeChanged(const QString &value);

private:
    QString m_feedUrl;
    QString m_installedBeta;
    QLabel *m_infoLabel;
    QTextEdit *m_textEdit;
    QCheckBox *m_checkBox;
    QProgressBar *m_progressBar;
    QDialogButtonBox *m_buttonBox;
};
