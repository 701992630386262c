#include "marketplaces/uploadpicture.h"

#include "common/picturecheck.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>

#include <QImage>
#include <QImageWriter>
#include <QPainter>

QString UploadPicture::temporaryTarget(Dbfunc *db, const QString &suffix)
{
    const QString folder = db ? db->getImageTempPath() : QDir::tempPath() + QLatin1Char('/');
    return folder + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + suffix
        + QStringLiteral(".jpg");
}

QImage UploadPicture::upright(const QString &source, bool whiteBackground, int readerQuality, QString *error)
{
    const int orientation = Statics::GetExifOrientation(source);
    PictureCheck::Reader reader(source);
    if (readerQuality >= 0)
        reader.setQuality(readerQuality);
    // Held while the picture is worked on: its memory counts in the decode budget meanwhile.
    const PictureCheck::Decoded decoded = PictureCheck::read(reader);
    if (!decoded.ok()) {
        if (error)
            *error = decoded.refusal();
        return QImage();
    }
    QImage image = decoded.picture();
    if (whiteBackground) {
        QImage flat(image.size(), QImage::Format_ARGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    return Statics::TurnByExifOrientation(image, orientation);
}

QImage UploadPicture::limited(const QImage &image, int maxWidth, bool fitSquare)
{
    if (maxWidth <= 0 || image.width() <= maxWidth)
        return image;
    return fitSquare ? image.scaled(maxWidth, maxWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                     : image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
}

bool UploadPicture::prepare(const QString &source, const QString &target, const Options &options, QString &error)
{
    const QImage image = upright(source, options.whiteBackground, options.readerQuality, &error);
    if (image.isNull())
        return false;
    QImageWriter writer(target, "JPG");
    if (options.jpegQuality >= 0)
        writer.setQuality(options.jpegQuality);
    if (!writer.write(limited(image, options.maxWidth, options.fitSquare))) {
        qWarning().noquote() << "Can't write the prepared picture" << target << writer.errorString();
        error = QCoreApplication::translate("UploadPicture", "Das Bild kann nicht gespeichert werden");
        return false;
    }
    return true;
}
