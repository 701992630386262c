#include "common/statics.h"

#include "common/picturecheck.h"
#include "common/thumbnail.h"
#include "storage/dbfunc.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTransform>

int Statics::GetExifOrientation(const QString &path)
{
    QFile file(path);
    // A file larger than any picture taken is not read whole for its orientation either.
    if (!file.open(QIODevice::ReadOnly) || file.size() > PictureCheck::kMaxBytes)
        return 0;
    return Thumbnail::exifOrientation(file.read(PictureCheck::kMaxBytes));
}

QImage Statics::TurnByExifOrientation(const QImage &image, int orientation)
{
    int degrees = 0;
    if (orientation == 6)
        degrees = 90;
    else if (orientation == 8)
        degrees = 270;
    else if (orientation == 3)
        degrees = 180;
    if (degrees == 0)
        return image;
    return image.transformed(QTransform().rotate(degrees), Qt::FastTransformation);
}

QString Statics::CreateThumb(const QString &path, const QString &thumbDir)
{
    if (!QFile::exists(path))
        return path;

    // The orientation from the bytes that are decoded: the file is read once.
    PictureCheck::Reader reader(path);
    const int orientation = reader.orientation();
    // Decoded right at the thumbnail's size: for a JPEG a fraction of a full decode.
    if (reader.pinned()) {
        const QSize size = Thumbnail::decodeSize(reader.size(), orientation);
        if (!size.isEmpty())
            reader.setScaledSize(size);
    }
    const PictureCheck::Decoded decoded = PictureCheck::read(reader);
    if (!decoded.ok()) {
        qWarning() << "Can't load Image " << path;
        return path;
    }
    // Callers store what we return; a name without a file would show as a broken picture.
    const QString name = Thumbnail::save(decoded.picture(), orientation, QFileInfo(path).fileName(), thumbDir);
    return name.isEmpty() ? path : name;
}

void Statics::FixImagePath(QString &path, Dbfunc *db, bool conversation, bool agent)
{
    if (path.trimmed().isEmpty())
        return;
    const QString folder = conversation ? db->getCurrentMessageImageDir() : db->getCurrentAdImageDir();
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    const QString rebased = (agent ? db->getCurrentAgentImageDir() : folder) + name;
    // Only a file inside the picture folder counts; "." or ".." name the folders themselves.
    path = QFileInfo(rebased).isFile() ? rebased : QString();
}

void Statics::DeleteImagesFromAd(const QString &, QMap<QString, QVariant> ad, Dbfunc *db)
{
    const bool agent = ad.value(QStringLiteral("itemid")).toString().contains(QLatin1String("S_"));
    QStringList columns{QStringLiteral("image")};
    for (int i = 2; i <= 19; ++i)
        columns << QStringLiteral("image%1").arg(i);
    columns << QStringLiteral("image_thumb");
    for (const QString &column : columns) {
        QString path = ad.value(column).toString();
        FixImagePath(path, db, false, agent);
        if (path.isEmpty() || !QFile::exists(path))
            continue;
        try {
            QFile::remove(path);
        } catch (...) {
            qWarning() << "Can't remove image " << path;
        }
    }
}
