#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

// The settings of one search agent: name, search addresses, interval and notices.
class NewSearch : public QDialog
{
    Q_OBJECT
public:
    NewSearch(QString name, QString urls, int steps, int hasRead, int active, QString pluginHash, QWidget *parent,
              bool emailNotify, QString soundFile, QString ignoreKeywords);

    QString GetSearchName() const;
    QString GetSearchUrl() const;
    int GetSteps() const;
    int GetHasRead() const;
    int GetActive() const;
    bool GetEmailNotify() const;
    QString GetSoundFile() const;
    // Line breaks turned into ",".
    QString GetIgnoreKeywords() const;

    void accept() override;

private:
    QLineEdit *m_name;
    QPlainTextEdit *m_urls;
    QSpinBox *m_steps;
    QCheckBox *m_hasRead;
    QCheckBox *m_active;
    QCheckBox *m_emailNotify;
    QLineEdit *m_soundFile;
    QPlainTextEdit *m_ignore;
    QString m_pluginHash;
};
