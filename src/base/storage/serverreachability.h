#pragma once

#include <QObject>
#include <QString>

#include <atomic>

// Whether the database server of the network edition answers, as the connections of all
// threads last found it. Each change is signalled once, so the window tells the user once
// that the server is gone and once that it is back, however many connections notice it.
class ServerReachability : public QObject
{
    Q_OBJECT
public:
    static ServerReachability *instance();

    // Called from any thread after a connection to the server was opened or failed to open.
    void report(bool reachable, const QString &error = QString());
    bool isReachable() const { return m_reachable.load(); }

    static QString lostText();
    static QString backText();

signals:
    void reachabilityChanged(bool reachable);

private:
    ServerReachability() = default;

    std::atomic<bool> m_reachable{true};
};
