#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class QDialog;
class QWidget;

// The boxes the program opens by itself, not in answer to a click: a server outage, the end
// of a background job, a damaged file, an update. None opens over a dialog the user still has
// to answer, where his next click would land on it: they wait until that dialog is closed and
// then open one at a time, in the order they came. GUI thread; calls from elsewhere are passed on.
class NoticeGate : public QObject
{
    Q_OBJECT
public:
    static NoticeGate *instance();

    // A message box of the kind Statics::showMessage takes. A notice with a key makes the one
    // of the same key stale, whether it waits or stands open: that one goes, this one follows.
    // A notice with a parent is dropped when the parent is gone before it could open.
    void showMessage(QWidget *parent, const QString &text, int kind, const QString &key = QString());
    // A step that opens boxes or dialogs of its own, run when a box of its own would open.
    // Dropped when the context is gone by then.
    void run(QObject *context, const std::function<void()> &step, const QString &key = QString());

    // True while a dialog other than the gate's own boxes is open.
    static bool questionPending();

private:
    explicit NoticeGate(QObject *parent);

    struct Notice
    {
        QString key;
        bool bound = false; // tied to the context below
        QPointer<QObject> context;
        std::function<void()> step;
    };
    void post(Notice notice);
    void openWaiting();
    bool owns(const QWidget *widget) const;
    void showBox(QWidget *parent, const QString &text, int kind);

    QList<Notice> m_waiting;
    bool m_busy = false;
    QString m_busyKey;
    // The gate's boxes until their exec returned; a stale one is closed but may still unwind.
    QList<QPointer<QDialog>> m_boxes;
    QPointer<QDialog> m_openBox;
    QTimer m_retry;
};
