#pragma once

#include "common/pictureloader.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

// Holds the decoding of the picture files `held` names until released; released at the latest
// when it goes, so that no picture thread is left waiting. A decode on the window's thread is
// never held (the test would stand still): it is counted, and a test expects none.
class HeldDecode
{
public:
    explicit HeldDecode(std::function<bool(const QString &path)> held)
    {
        PictureLoader::setDecodeHook([held = std::move(held), state = m_state](const QString &decoded) {
            if (!held(decoded))
                return;
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                ++state->onWindowThread;
                return;
            }
            ++state->reached;
            state->gate.acquire();
        });
    }
    explicit HeldDecode(const QString &path)
        : HeldDecode([path](const QString &decoded) { return decoded == path; })
    {
    }
    ~HeldDecode()
    {
        PictureLoader::setDecodeHook(nullptr);
        release();
    }
    HeldDecode(const HeldDecode &) = delete;
    HeldDecode &operator=(const HeldDecode &) = delete;

    void release() { m_state->gate.release(1000); }
    // Held decodes that reached a picture thread.
    int reached() const { return m_state->reached.load(); }
    // Decodes of held files that ran on the window's thread.
    int onWindowThread() const { return m_state->onWindowThread.load(); }

private:
    struct State
    {
        QSemaphore gate;
        std::atomic<int> reached{0};
        std::atomic<int> onWindowThread{0};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
