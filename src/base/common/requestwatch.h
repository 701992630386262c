#pragma once

#include <QString>

#include <functional>

class QNetworkReply;
class QUrl;

// Watches the requests of the program's network managers for two things a worker needs:
// whether a request of its thread found no connection at all, and the end of the program,
// at which a worker that asked for it has its requests cancelled instead of waiting for
// an answer that may take a minute.
namespace RequestWatch {

// Called for every reply the program's managers create, on the reply's thread.
void track(QNetworkReply *reply);

// For a request another thread carries for this one: the probes open on this thread now, as a
// reply sent now would tell them; then, on this thread, what the request found (no connection,
// or an answer from `url`), told to those probes as by a reply of this thread's own. A request
// that left once and lost its answer (see SendOnce) reached its host without an answer.
quint64 probesOpen();
void tellProbes(const QUrl &url, bool noConnection, quint64 sentUnder, bool answerLost = false);

// From now on every request of a thread inside a CancelScope ends at once, running or
// new; false lets them run again. The end of the program sets it (AppDown).
void setCancelled(bool cancelled);
bool cancelled();

// While it lives, the requests of its thread are cancelled at the end of the program.
class CancelScope
{
public:
    CancelScope();
    ~CancelScope();
    CancelScope(const CancelScope &) = delete;
    CancelScope &operator=(const CancelScope &) = delete;

private:
    bool m_outer;
};

// Notes whether a request of its thread, sent and finished while it lives, found no connection,
// and whether one got an answer.
class NoConnectionProbe
{
public:
    NoConnectionProbe();
    ~NoConnectionProbe();
    NoConnectionProbe(const NoConnectionProbe &) = delete;
    NoConnectionProbe &operator=(const NoConnectionProbe &) = delete;

    bool met() const { return m_met; }
    // The host of the first such request.
    QString host() const { return m_host; }
    // A request reached its host (any answer, an error status too, or none after it left).
    bool answered() const { return m_answered; }
    // A request that was to go out once left and got no answer: whether the peer took it is
    // unknown (see SendOnce).
    bool answerLost() const { return m_answerLost; }
    // The host of the first such request.
    QString lostHost() const { return m_lostHost; }
    // Called, on this thread, for every request that reaches its host, with its address.
    void whenAnswered(std::function<void(const QUrl &)> call) { m_whenAnswered = std::move(call); }

private:
    friend void tellProbes(const QUrl &url, bool noConnection, quint64 sentUnder, bool answerLost);
    friend quint64 probesOpen();
    NoConnectionProbe *m_outer;
    quint64 m_serial; // probes of a thread are nested: a later one has a higher number
    bool m_met = false;
    bool m_answered = false;
    bool m_answerLost = false;
    QString m_host;
    QString m_lostHost;
    std::function<void(const QUrl &)> m_whenAnswered;
};

} // namespace RequestWatch
