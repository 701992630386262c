#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM/SIGINT/SIGHUP into an orderly close of all windows on the GUI thread.
class SignalBridge : public QObject
{
    Q_OBJECT
public:
    static void installTerminationHandler();
    // The bridge once installed, else none.
    static SignalBridge *instance();

signals:
    // A termination signal came: sent before the windows close, so a start still waiting for
    // the database (no window open yet) ends too.
    void terminationRequested();

private:
    explicit SignalBridge(QObject *parent);
    void onSignal();

    QSocketNotifier *m_notifier = nullptr;
};
