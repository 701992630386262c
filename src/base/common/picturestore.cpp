#include "common/picturestore.h"

#include "common/loggableurl.h"
#include "common/picturecheck.h"
#include "common/refusedpictures.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "common/thumbnail.h"

#include <QCoreApplication>
#include <QDebug>
#include <QImage>
#include <QSaveFile>

namespace PictureStore {

QByteArray format(const QByteArray &bytes, QString *reason, DecodeBudget::Held held)
{
    PictureCheck::Reader reader(bytes, std::move(held));
    return PictureCheck::judge(reader, reason);
}

QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation, QString *reason,
                           DecodeBudget::Held held)
{
    PictureCheck::Reader reader(bytes, std::move(held));
    // Exactly the size the whole picture's thumbnail has: a JPEG decodes at the eighths not
    // below it and is scaled the rest of the way.
    if (reader.pinned()) {
        const QSize thumb = Thumbnail::decodeSize(reader.size(), orientation);
        if (!thumb.isEmpty())
            reader.setScaledSize(thumb);
    }
    const PictureCheck::Decoded result = PictureCheck::read(reader);
    *decoded = result.picture();
    if (!result.ok()) {
        if (reason)
            *reason = result.refusal();
        return QByteArray();
    }
    return reader.format();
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
              Naming naming, QString *reason, DecodeBudget::Held held = DecodeBudget::Held())
{
    Stored result;
    const QByteArray kind = format(bytes, reason, std::move(held));
    // Not judged at all: neither stored nor refused, as a download that failed.
    if (kind.isEmpty() && reason && *reason == PictureCheck::endedText()) {
        qWarning().noquote() << "Picture not judged, the program ends:" << loggableUrl(source);
        return result;
    }
    if (kind.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Not a picture, skipped: %1 , %2 bytes").arg(loggableUrl(source)).arg(bytes.size());
        result.refused = true;
        return result;
    }
    const QString name = naming == Naming::ByFormat ? nameForFormat(fileName, kind) : fileName;
    // A copy only where a PNG carries what its decoder is not shown, no larger than the bytes.
    QByteArray kept = bytes;
    PictureCheck::dropExtras(kept);
    QSaveFile file(folder + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(kept) != kept.size() || !file.commit()) {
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
    // Counted as it is in memory, until its judgement ends.
    DecodeBudget::Held held = DecodeBudget::Reservation::counted(bytes.size(), DecodeBudget::Share::Files);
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
        result = stored(bytes, url, folder, fileName, naming, &reason, std::move(held));
    }
    if (result.refused) {
        if (refused)
            refused->note(url, reason);
        RefusedPictures::remember(url, reason);
    }
    return result;
}

} // namespace PictureStore
