#include "common/picturestore.h"

#include "common/loggableurl.h"
#include "common/picturecheck.h"
#include "common/refusedpictures.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "common/thumbnail.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QSaveFile>
#include <QtMath>

namespace PictureStore {

namespace {

// The smallest size of eighths of `size` (as libjpeg decodes while it reads, at no cost of its
// own) at least as large as `wanted`: the same choice Qt's JPEG reader makes for a scaled size.
QSize jpegEighths(const QSize &size, const QSize &wanted)
{
    const double factor = qMin(double(size.width()) / wanted.width(), double(size.height()) / wanted.height());
    const int eighths = qBound(1, qCeil(8 / factor), 8);
    return QSize((size.width() * eighths + 7) / 8, (size.height() * eighths + 7) / 8);
}

QByteArray decodedFormat(const QByteArray &bytes, QImage *decoded, bool thumbnail, int orientation, QString *reason)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QByteArray();
    PictureCheck::Reader reader(&buffer);
    if (!PictureCheck::admits(reader, reason))
        return QByteArray();
    const QByteArray format = reader.format();
    // Only JPEG decodes a smaller size for less; other formats decode whole and would pay for
    // a scaling on top, so they are scaled only where the thumbnail needs it anyway.
    const bool jpeg = format == "jpeg";
    const QSize size = reader.size();
    const QSize thumb = thumbnail ? Thumbnail::decodeSize(size, orientation) : QSize();
    if (!thumb.isEmpty()) {
        if (jpeg)
            reader.setScaledSize(jpegEighths(size, thumb));
        else if (reader.supportsOption(QImageIOHandler::ScaledSize))
            reader.setScaledSize(thumb);
    } else if (!thumbnail && jpeg && !size.isEmpty()) {
        reader.setScaledSize(QSize((size.width() + 7) / 8, (size.height() + 7) / 8));
        // Nobody sees the checked picture: the faster transform and plain upsampling do.
        reader.setQuality(0);
    }
    // Read into a picture kept for the thread or the caller's: a reader reuses its memory when
    // size and format match, where freeing it each time would hand it back to the system.
    thread_local QImage eighths;
    QImage own;
    QImage &target = decoded ? *decoded : own;
    const bool scaleAfter = jpeg && !thumb.isEmpty();
    QImage &image = scaleAfter ? eighths : target;
    if (!reader.read(&image) || image.isNull()) {
        if (reason)
            *reason = QCoreApplication::translate("PictureStore", "Das Bild kann nicht gelesen werden");
        return QByteArray();
    }
    // Eighths are scaled the rest of the way to the size the whole picture's thumbnail has:
    // scaling the eighths into the thumbnail's box instead could round a side differently.
    if (scaleAfter)
        target = image.size() == thumb ? image : image.scaled(thumb, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return format;
}

} // namespace

QByteArray format(const QByteArray &bytes, QString *reason, QImage *decoded)
{
    return decodedFormat(bytes, decoded, false, 0, reason);
}

QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation, QString *reason)
{
    return decodedFormat(bytes, decoded, true, orientation, reason);
}

QString nameForFormat(const QString &name, const QByteArray &format)
{
    const QString wanted = format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (extension == wanted || (wanted == QLatin1String("jpg") && extension == QLatin1String("jpeg")))
        return name;
    return (dot < 0 ? name : name.left(dot)) + QLatin1Char('.') + wanted;
}

namespace {

// store() with the reason of a refusal handed back rather than noted.
Stored stored(const QByteArray &bytes, const QString &source, const QString &folder, const QString &fileName,
              Naming naming, QString *reason)
{
    Stored result;
    const QByteArray kind = format(bytes, reason);
    if (kind.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Not a picture, skipped: %1 , %2 bytes").arg(loggableUrl(source)).arg(bytes.size());
        result.refused = true;
        return result;
    }
    const QString name = naming == Naming::ByFormat ? nameForFormat(fileName, kind) : fileName;
    QSaveFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << "Can't write the picture" << folder + name;
        return result;
    }
    result.file = name;
    return result;
}

} // namespace

Stored store(const QByteArray &bytes, const QString &source, const QString &folder, const QString &fileName,
             Naming naming, RefusedPictures *refused)
{
    QString reason;
    const Stored result = stored(bytes, source, folder, fileName, naming, &reason);
    if (result.refused && refused)
        refused->note(source, reason);
    return result;
}

SizedFetch plainFetch(const QString &referrer, int timeoutSeconds)
{
    return [referrer, timeoutSeconds](const QString &url, QByteArray *bytes) {
        QString failure;
        if (Statics::DownloadBytes(url, bytes, referrer, timeoutSeconds, PictureCheck::kMaxBytes, &failure))
            return Fetched::Ok;
        return failure == ReplyBody::tooLargeText(PictureCheck::kMaxBytes) ? Fetched::TooLarge : Fetched::Failed;
    };
}

Stored download(const QString &url, const QString &folder, const QString &fileName, Naming naming,
                RefusedPictures *refused, const Fetch &fetch)
{
    if (!fetch)
        return download(url, folder, fileName, naming, refused, plainFetch());
    return download(url, folder, fileName, naming, refused, [&fetch](const QString &address, QByteArray *bytes) {
        return fetch(address, bytes) ? Fetched::Ok : Fetched::Failed;
    });
}

Stored download(const QString &url, const QString &folder, const QString &fileName, Naming naming,
                RefusedPictures *refused, const SizedFetch &fetch)
{
    Stored result;
    if (RefusedPictures::isRemembered(url)) {
        result.refused = true;
        result.remembered = true;
        return result;
    }
    QByteArray bytes;
    const Fetched fetched = fetch ? fetch(url, &bytes) : plainFetch()(url, &bytes);
    if (fetched == Fetched::Failed) {
        qWarning().noquote() << "Can't download" << loggableUrl(url) << "to" << fileName;
        return result;
    }
    QString reason;
    if (fetched == Fetched::TooLarge) {
        qWarning().noquote() << "Picture larger than" << PictureCheck::kMaxBytes << "bytes, skipped:" << loggableUrl(url);
        reason = PictureCheck::tooLargeText();
        result.refused = true;
    } else {
        result = stored(bytes, url, folder, fileName, naming, &reason);
    }
    if (result.refused) {
        if (refused)
            refused->note(url, reason);
        RefusedPictures::remember(url, reason);
    }
    return result;
}

} // namespace PictureStore
