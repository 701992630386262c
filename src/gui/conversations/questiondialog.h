#pragma once

#include <QDialog>

#include <memory>

class Dbfunc;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReadLock;

// A question to the seller of another user's ad, sent through one of the user's
// accounts of that marketplace. Non-modal; deletes itself when closed.
class QuestionDialog : public QDialog
{
    Q_OBJECT
public:
    QuestionDialog(QString itemid, QString platform, QString id, QString title, QWidget *parent);
    ~QuestionDialog() override;

    // The web address of the asked ad.
    QString url;

    bool isSending() const { return m_sending; }

signals:
    void neueanfrage(int id, QString title, QString itemid);
    void RemoveMeFromList(QWidget *window);

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Fills the account list; false, with the read's error, when it could not be read.
    bool load(QString &error);
    bool send(const QMap<QString, QVariant> &account, const QString &text, QString &error);
    void setSending(bool sending);
    void finishClose();

    std::shared_ptr<Dbfunc> m_db; // shared with a running send, which may outlive the dialog
    QString m_itemId;
    QString m_platform;
    QString m_id;
    QString m_title;
    QComboBox *m_accounts;
    QPlainTextEdit *m_text;
    QLineEdit *m_name;
    QLineEdit *m_phone;
    QPushButton *m_sendButton;
    ReadLock *m_lock;
    bool m_sending = false;
    bool m_closeWhenSent = false;
};
