#include "threadhelper.h"

#include "common/requestwatch.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace {
QAtomicInt g_appDown(0);
QAtomicInt g_watching(0);

int appDownProperty()
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->property("AppDown").toInt() : 0;
}

// Mirrors the AppDown property of the application object into an atomic, so
// worker threads never read the property while the main thread writes it.
class AppDownWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DynamicPropertyChange && watched == QCoreApplication::instance()) {
            g_appDown.storeRelease(appDownProperty());
            // Workers that asked for it have their running requests cancelled at once.
            RequestWatch::setCancelled(g_appDown.loadAcquire() == 1);
        }
        return false;
    }
};

void installWatcher()
{
    QCoreApplication::instance()->installEventFilter(new AppDownWatcher(QCoreApplication::instance()));
    g_appDown.storeRelease(appDownProperty());
    g_watching.storeRelease(1);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(installWatcher)

bool ThreadHelper::isAppDown()
{
    if (g_watching.loadAcquire())
        return g_appDown.loadAcquire() == 1;
    return appDownProperty() == 1;
}

void ThreadHelper::WaitSeconds(int seconds, bool &stop, bool &wake)
{
    if (seconds < 0)
        return;
    for (int pass = 0; pass <= seconds; ++pass) {
        if (isAppDown()) {
            stop = true;
            return;
        }
        if (wake) {
            wake = false;
            return;
        }
        // One second in short slices, so a shutdown ends the wait at once.
        for (int slice = 0; slice < 10; ++slice) {
            QThread::msleep(100);
            if (isAppDown()) {
                stop = true;
                return;
            }
        }
        QCoreApplication::processEvents();
    }
}
