#pragma once

#include "common/decodebudget.h"
#include "common/requestwatch.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QtConcurrent>

#include <exception>
#include <functional>

class QThreadPool;

// Pictures are decoded on threads of their own, never on the window's: a picture of a few hundred
// kilobytes may take seconds to decode, and the window must answer meanwhile. The window asks,
// shows a placeholder and fills the picture in when its answer comes, through a queued signal on
// the asking object's thread; an object gone by then gets none.
namespace PictureLoader {

struct Decoded
{
    QImage image;  // null when the file could not be decoded
    QString error; // the reason then
};

// The picture file at `path` as the picture check lets it be decoded, turned by its EXIF
// orientation when `upright`, and scaled down to fit `box` where it is larger (decoded small
// where the format can; an invalid box keeps its size). Runs on the calling thread.
Decoded decode(const QString &path, const QSize &box, bool upright);

// decode() on a picture thread; `done` follows on `context`'s thread.
void load(const QString &path, const QSize &box, bool upright, QObject *context,
          std::function<void(const Decoded &)> done);

// The threads pictures are decoded on: a few, so that slow pictures hold none of the program's
// other work. Work on them runs in a RequestWatch::CancelScope: its downloads end with the
// program's end.
QThreadPool *threads();

// Ends the pictures' part of the program: from the program's end on (DecodeBudget::ending())
// nothing queued starts, every read and budget wait stops and every decode and download is cut;
// this drops what is queued and waits for what runs, at most `waitMs`. False when something
// still ran then (a WebP decode, which cannot be cut): the program need not wait for it, as
// nothing of it is kept. Called again at the application's end.
bool end(int waitMs);

// Runs on the picture thread before every decode; a test makes decoding slow with it.
void setDecodeHook(std::function<void(const QString &path)> hook);

// Runs `work` on a picture thread and `done` with its result on `context`'s thread (which
// must be the calling thread), unless `context` is gone by then.
template <typename Result>
void run(QObject *context, std::function<Result()> work, std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(threads(), [work]() -> Result {
        // Work queued when the program ends is dropped before it reads anything.
        if (DecodeBudget::ending())
            return Result();
        const RequestWatch::CancelScope cancelAtTheEnd;
        // An exception must not reach the window's thread through the result.
        try {
            return work();
        } catch (const std::exception &) {
            return Result();
        }
    }));
}

} // namespace PictureLoader
