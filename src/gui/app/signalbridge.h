#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM/SIGINT/SIGHUP into an orderly close of all windows on the GUI thread.
class SignalBridge : public QObject
{
    Q_OBJECT
public:
    static void installTerminationHandler();

private:
    explicit SignalBridge(QObject *parent);
    void onSignal();

    QSocketNotifier *m_notifier = nullptr;
};
