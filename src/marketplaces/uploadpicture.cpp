#include "marketplaces/uploadpicture.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QDir>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

QString UploadPicture::temporaryTarget(Dbfunc *db, const QString &suffix)
{
    const QString folder = db ? db->getImageTempPath() : QDir::tempPath() + QLatin1Char('/');
    return folder + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + suffix
        + QStringLiteral(".jpg");
}

bool UploadPicture::prepare(const QString &source, const QString &target, const Options &options, QString &error)
{
    const int orientation = Statics::GetExifOrientation(source);
    QImageReader reader(source);
    reader.setDecideFormatFromContent(true);
    if (options.readerQuality >= 0)
        reader.setQuality(options.readerQuality);
    QImage image = reader.read();
    if (image.isNull()) {
        error = reader.errorString();
        return false;
    }
    if (options.whiteBackground) {
        QImage flat(image.size(), QImage::Format_ARGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    image = Statics::TurnByExifOrientation(image, orientation);
    if (options.maxWidth > 0 && image.width() > options.maxWidth) {
        image = options.fitSquare
            ? image.scaled(options.maxWidth, options.maxWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image.scaledToWidth(options.maxWidth, Qt::SmoothTransformation);
    }
    QImageWriter writer(target, "JPG");
    if (options.jpegQuality >= 0)
        writer.setQuality(options.jpegQuality);
    if (!writer.write(image)) {
        error = writer.errorString();
        return false;
    }
    return true;
}
