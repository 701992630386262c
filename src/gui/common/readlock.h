#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

// Keeps a dialog's form shut while what it shows could not be read: a form filled with
// defaults would show them as the stored values and store them on OK. Locked, the form and
// OK are off and this bar says why in the seller's words, with a button that reads again.
class ReadLock : public QFrame
{
    Q_OBJECT
public:
    // Reads and fills the form; false when a read could not run, with the database's text of
    // it in `error` (shown through Dbfunc::failureCause).
    using Load = std::function<bool(QString &error)>;

    // `what` opens the reason, e.g. "Die Einstellungen können gerade nicht gelesen werden".
    ReadLock(const QString &what, QList<QWidget *> form, QPushButton *ok, Load reader, QWidget *parent);

    // Puts the bar right above `widget` in the layout that holds it (a box or a grid).
    void placeAbove(QWidget *widget);

    // Reads the form: unlocked when everything was read, locked with the reason otherwise.
    bool load();
    bool isLocked() const { return m_locked; }
    QString reason() const;

    // The text the bar shows for a read that failed with `error`.
    static QString reasonText(const QString &what, const QString &error);

signals:
    // The form was read and is open again (after load() or a retry that read everything).
    void unlocked();

private:
    void setLocked(bool locked, const QString &error);

    QString m_what;
    QList<QPointer<QWidget>> m_form;
    QPointer<QPushButton> m_ok;
    Load m_load;
    QLabel *m_reason;
    QPushButton *m_retry;
    bool m_locked = false;
};
