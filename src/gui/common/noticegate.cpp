#include "common/noticegate.h"

#include "common/confirmdialog.h"
#include "common/dialogrunner.h"
#include "workers/threadhelper.h"

#include <QApplication>
#include <QDialog>
#include <QThread>

#include <algorithm>

namespace {
// How often waiting notices look whether the dialog they wait for is closed.
constexpr int kRetryMs = 250;
} // namespace

NoticeGate::NoticeGate(QObject *parent)
    : QObject(parent)
    , m_retry(this)
{
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &NoticeGate::openWaiting);
}

NoticeGate *NoticeGate::instance()
{
    // Never deleted: notices may come until the very end.
    static NoticeGate *const gate = [] {
        auto *made = new NoticeGate(nullptr);
        if (QCoreApplication::instance())
            made->moveToThread(QCoreApplication::instance()->thread());
        return made;
    }();
    return gate;
}

void NoticeGate::showMessage(QWidget *parent, const QString &text, int kind, const QString &key)
{
    Notice notice;
    notice.key = key;
    notice.bound = parent != nullptr;
    notice.context = parent;
    const QPointer<QWidget> owner(parent);
    notice.step = [this, owner, text, kind] { showBox(owner, text, kind); };
    post(notice);
}

void NoticeGate::run(QObject *context, const std::function<void()> &step, const QString &key)
{
    Notice notice;
    notice.key = key;
    notice.bound = context != nullptr;
    notice.context = context;
    notice.step = step;
    post(notice);
}

bool NoticeGate::questionPending()
{
    const NoticeGate *gate = instance();
    const QList<QDialog *> running = DialogRunner::running();
    if (std::any_of(running.cbegin(), running.cend(), [gate](const QDialog *dialog) { return !gate->owns(dialog); }))
        return true;
    const QWidget *modal = QApplication::activeModalWidget();
    return modal && !gate->owns(modal);
}

void NoticeGate::post(Notice notice)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, notice] { post(notice); }, Qt::QueuedConnection);
        return;
    }
    if (!notice.key.isEmpty()) {
        m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                       [&notice](const Notice &waiting) { return waiting.key == notice.key; }),
                        m_waiting.end());
        // The open box of the same key closes; its frame opens this one once it has unwound.
        if (m_busy && m_busyKey == notice.key && m_openBox)
            m_openBox->reject();
    }
    m_waiting.append(notice);
    openWaiting();
}

// One notice at a time: while one runs, the next waits for its end, which opens it.
void NoticeGate::openWaiting()
{
    if (m_busy)
        return;
    // The program ends: nothing opens by itself any more.
    if (ThreadHelper::isAppDown())
        m_waiting.clear();
    while (!m_waiting.isEmpty()) {
        if (m_waiting.first().bound && !m_waiting.first().context) {
            m_waiting.removeFirst();
            continue;
        }
        if (questionPending()) {
            if (!m_retry.isActive())
                m_retry.start();
            return;
        }
        const Notice notice = m_waiting.takeFirst();
        m_busy = true;
        m_busyKey = notice.key;
        notice.step();
        m_busy = false;
        m_busyKey.clear();
    }
    m_retry.stop();
}

bool NoticeGate::owns(const QWidget *widget) const
{
    return std::any_of(m_boxes.cbegin(), m_boxes.cend(),
                       [widget](const QPointer<QDialog> &box) { return box && box.data() == widget; });
}

void NoticeGate::showBox(QWidget *parent, const QString &text, int kind)
{
    ConfirmDialog *box = ConfirmDialog::message(parent, text, kind);
    const QPointer<QDialog> guard(box);
    m_boxes << guard;
    m_openBox = box;
    DialogRunner::exec(box);
    m_boxes.removeAll(guard);
    m_boxes.removeAll(QPointer<QDialog>());
}
