#include "app/signalbridge.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int s_pipe[2] = {-1, -1};
SignalBridge *s_bridge = nullptr;

void handleSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here; the GUI thread picks it up from the socket.
    [[maybe_unused]] auto n = ::write(s_pipe[0], &c, 1);
}
} // namespace

SignalBridge::SignalBridge(QObject *parent)
    : QObject(parent)
{
    m_notifier = new QSocketNotifier(s_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::onSignal);
}

void SignalBridge::installTerminationHandler()
{
    if (s_pipe[0] != -1 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, s_pipe) != 0)
        return;
    s_bridge = new SignalBridge(qApp);
    struct sigaction sa = {};
    sa.sa_handler = handleSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A closed terminal or an ended session sends SIGHUP: its default would end the program
    // without its clean end, leaving the lock and no clean-end record.
    sigaction(SIGHUP, &sa, nullptr);
}

SignalBridge *SignalBridge::instance()
{
    return s_bridge;
}

void SignalBridge::onSignal()
{
    char c;
    [[maybe_unused]] auto n = ::read(s_pipe[1], &c, 1);
    qInfo() << "Termination requested, closing windows";
    emit terminationRequested();
    QApplication::closeAllWindows();
    QApplication::quit();
}
