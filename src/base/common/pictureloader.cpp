#include "common/pictureloader.h"

#include "common/picturecheck.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <new>

namespace {

// How long the application's end waits for a decode still running.
constexpr int kEndWaitMs = 1000;

struct Hook
{
    QMutex mutex;
    std::function<void(const QString &)> function;
};

Hook &hook()
{
    static Hook held;
    return held;
}

void callHook(const QString &path)
{
    std::function<void(const QString &)> function;
    {
        QMutexLocker lock(&hook().mutex);
        function = hook().function;
    }
    if (function)
        function(path);
}

// The pool is made once and never deleted: deleting it at the end would wait for its threads
// after the objects they use are gone. Instead the end stops them, first of all.
void endDecoding()
{
    PictureLoader::end(kEndWaitMs);
}

} // namespace

namespace PictureLoader {

QThreadPool *threads()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(qMax(2, QThread::idealThreadCount() / 2));
        qAddPostRoutine(&endDecoding);
        return made;
    }();
    return pool;
}

void setDecodeHook(std::function<void(const QString &path)> function)
{
    QMutexLocker lock(&hook().mutex);
    hook().function = std::move(function);
}

bool end(int waitMs)
{
    DecodeBudget::end();
    // Cancels the downloads of every thread that asked for it, the picture threads' among them.
    RequestWatch::setCancelled(true);
    QThreadPool *pool = threads();
    pool->clear();
    return pool->waitForDone(waitMs);
}

Decoded decode(const QString &path, const QSize &box, bool upright)
{
    Decoded result;
    callHook(path);
    // Nothing of the file is read once the program ends.
    if (DecodeBudget::ending()) {
        result.error = PictureCheck::endedText();
        return result;
    }
    try {
        PictureCheck::Reader reader(path);
        const int orientation = upright ? reader.orientation() : 0;
        const bool turned = orientation == 6 || orientation == 8;
        // The decoder works in the file's own orientation: fit the turned box.
        const QSize area = turned ? box.transposed() : box;
        const QSize full = reader.pinned() ? reader.size() : QSize();
        if (full.isValid() && area.isValid() && (full.width() > area.width() || full.height() > area.height()))
            reader.setScaledSize(full.scaled(area, Qt::KeepAspectRatio));
        // Its share of the decode budget is held until the picture is fitted.
        const PictureCheck::Decoded decoded = PictureCheck::read(reader);
        if (!decoded.ok()) {
            result.error = decoded.refusal();
            return result;
        }
        result.image = Statics::TurnByExifOrientation(decoded.picture(), orientation);
        // A decoder without scaling support hands back the whole picture.
        if (box.isValid() && (result.image.width() > box.width() || result.image.height() > box.height()))
            result.image = result.image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (const std::bad_alloc &) {
        result.image = QImage();
        result.error = QCoreApplication::translate("PictureLoader", "Für das Bild reicht der Arbeitsspeicher nicht");
    }
    return result;
}

void load(const QString &path, const QSize &box, bool upright, QObject *context,
          std::function<void(const Decoded &)> done)
{
    run<Decoded>(context, [path, box, upright] { return decode(path, box, upright); }, std::move(done));
}

} // namespace PictureLoader
