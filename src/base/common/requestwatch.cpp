#include "common/requestwatch.h"

#include "common/networkerrortext.h"
#include "common/sendonce.h"

#include <QAtomicInt>
#include <QNetworkReply>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace RequestWatch {
namespace {

QAtomicInt g_cancelled(0);
thread_local bool t_cancelOnEnd = false;
thread_local NoConnectionProbe *t_probe = nullptr;
thread_local quint64 t_probeSerial = 0;

// Tells the replies of every watching thread to abort; each hears it on its own thread.
class Canceller : public QObject
{
    Q_OBJECT
signals:
    void cancel();
};

Canceller *canceller()
{
    // Never deleted: replies on worker threads may still be connected at the very end.
    static Canceller *instance = new Canceller;
    return instance;
}

} // namespace

quint64 probesOpen()
{
    return t_probe ? t_probe->m_serial : 0;
}

void tellProbes(const QUrl &url, bool noConnection, quint64 sentUnder, bool answerLost)
{
    for (NoConnectionProbe *probe = t_probe; probe; probe = probe->m_outer) {
        if (probe->m_serial > sentUnder)
            continue;
        if (answerLost && !std::exchange(probe->m_answerLost, true))
            probe->m_lostHost = url.host();
        if (!noConnection) {
            probe->m_answered = true;
            if (probe->m_whenAnswered)
                probe->m_whenAnswered(url);
            continue;
        }
        if (!probe->m_met)
            probe->m_host = url.host();
        probe->m_met = true;
    }
}

void track(QNetworkReply *reply)
{
    // A reply tells only the probes that were open when it was sent: one sent before, e.g. by
    // the window while a posting waits on its thread, says nothing of the posting.
    const quint64 sentUnder = probesOpen();
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, sentUnder] {
        tellProbes(reply->url(), metNoConnection(reply), sentUnder, SendOnce::answerLost(reply));
    });
    if (!t_cancelOnEnd)
        return;
    QObject::connect(canceller(), &Canceller::cancel, reply, &QNetworkReply::abort);
    // Started after the end began: it ends in the caller's own wait, which is not running yet.
    if (cancelled())
        QTimer::singleShot(0, reply, &QNetworkReply::abort);
}

void setCancelled(bool cancelled)
{
    if (g_cancelled.fetchAndStoreOrdered(cancelled ? 1 : 0) == int(cancelled))
        return;
    if (cancelled)
        emit canceller()->cancel();
}

bool cancelled()
{
    return g_cancelled.loadAcquire() == 1;
}

CancelScope::CancelScope()
    : m_outer(t_cancelOnEnd)
{
    t_cancelOnEnd = true;
}

CancelScope::~CancelScope()
{
    t_cancelOnEnd = m_outer;
}

NoConnectionProbe::NoConnectionProbe()
    : m_outer(t_probe)
    , m_serial(++t_probeSerial)
{
    t_probe = this;
}

NoConnectionProbe::~NoConnectionProbe()
{
    t_probe = m_outer;
}

} // namespace RequestWatch

#include "requestwatch.moc"
