#include "common/pictureloader.h"

#include "common/picturecheck.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <new>

namespace {

std::atomic<bool> &ending()
{
    static std::atomic<bool> flag{false};
    return flag;
}

// Reads nothing once the program ends: a decoder then meets the end of its file and finishes
// at once, rather than holding the program's end for as long as its picture takes. A JPEG is
// decoded from the mapped file and runs to its end, which the picture check's bound on its scans
// keeps to a few seconds.
class EndingFile : public QFile
{
public:
    using QFile::QFile;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        return ending().load() ? -1 : QFile::readData(data, maxSize);
    }
};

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
    ending().store(true);
    QThreadPool *pool = PictureLoader::threads();
    pool->clear();
    pool->waitForDone();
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

Decoded decode(const QString &path, const QSize &box, bool upright)
{
    Decoded result;
    callHook(path);
    try {
        const int orientation = upright ? Statics::GetExifOrientation(path) : 0;
        const bool turned = orientation == 6 || orientation == 8;
        EndingFile file(path);
        PictureCheck::Reader reader(&file);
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
