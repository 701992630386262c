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

namespace {

// The picture laid on white where it is transparent, in place: a palette's colours, or the
// pixels of a picture of 32 or 64 bits (made premultiplied in place first).
QImage onWhite(QImage image)
{
    if (image.format() == QImage::Format_Indexed8 || image.colorCount() > 0) {
        QVector<QRgb> colours = image.colorTable();
        for (QRgb &colour : colours) {
            const int alpha = qAlpha(colour);
            const auto blend = [alpha](int channel) { return (channel * alpha + 255 * (255 - alpha)) / 255; };
            colour = qRgb(blend(qRed(colour)), blend(qGreen(colour)), blend(qBlue(colour)));
        }
        image.setColorTable(colours);
        return image;
    }
    image.convertTo(image.depth() == 64 ? QImage::Format_RGBA64_Premultiplied : QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(image.rect(), Qt::white);
    }
    return image;
}

} // namespace

QString UploadPicture::temporaryTarget(Dbfunc *db, const QString &suffix)
{
    const QString folder = db ? db->getImageTempPath() : QDir::tempPath() + QLatin1Char('/');
    return folder + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")) + suffix
        + QStringLiteral(".jpg");
}

UploadPicture::Upright UploadPicture::upright(const QString &source, bool whiteBackground, int readerQuality,
                                              const Beside &beside, int maxWidth, bool fitSquare)
{
    Upright result;
    PictureCheck::Reader reader(source);
    if (readerQuality >= 0)
        reader.setQuality(readerQuality);
    const int orientation = reader.orientation();
    const bool quarter = orientation == 6 || orientation == 8;
    const bool turned = quarter || orientation == 3;
    QSize size = reader.size();
    const QSize whole = quarter ? size.transposed() : size;
    if (maxWidth > 0 && whole.width() > maxWidth) {
        // Made as limited() makes it, by the check: a JPEG decoded at the eighths that cover it.
        const QSize wanted = limitedSize(whole, maxWidth, fitSquare);
        size = quarter ? wanted.transposed() : wanted;
        reader.setScaledSize(size);
    }
    // The turn makes a copy of the picture in 32 bits.
    const qint64 turnBytes = turned && size.isValid() ? 4 * qint64(size.width()) * size.height() : 0;
    const qint64 callers = beside && size.isValid() ? beside(quarter ? size.transposed() : size) : 0;
    // Held while the picture is worked on: its memory counts in the decode budget meanwhile.
    result.m_decoded = PictureCheck::read(reader, turnBytes + callers);
    if (!result.m_decoded.ok())
        return result;
    QImage image = result.m_decoded.take();
    if (whiteBackground && image.hasAlphaChannel())
        image = onWhite(std::move(image));
    result.m_picture = Statics::TurnByExifOrientation(image, orientation);
    return result;
}

QImage UploadPicture::limited(const QImage &image, int maxWidth, bool fitSquare)
{
    if (maxWidth <= 0 || image.width() <= maxWidth)
        return image;
    return PictureCheck::scaled(image, limitedSize(image.size(), maxWidth, fitSquare));
}

QSize UploadPicture::limitedSize(const QSize &size, int maxWidth, bool fitSquare)
{
    if (maxWidth <= 0 || size.width() <= maxWidth)
        return size;
    // As the image's own scaling sizes it.
    return fitSquare ? size.scaled(maxWidth, maxWidth, Qt::KeepAspectRatio)
                     : QSize(maxWidth, int(size.height() * (qreal(maxWidth) / size.width()) + 0.9999));
}

bool UploadPicture::prepare(const QString &source, const QString &target, const Options &options, QString &error)
{
    const Upright image = upright(source, options.whiteBackground, options.readerQuality, Beside(), options.maxWidth,
                                  options.fitSquare);
    if (!image.ok()) {
        error = image.refusal();
        return false;
    }
    QImageWriter writer(target, "JPG");
    if (options.jpegQuality >= 0)
        writer.setQuality(options.jpegQuality);
    if (!writer.write(limited(image.picture(), options.maxWidth, options.fitSquare))) {
        qWarning().noquote() << "Can't write the prepared picture" << target << writer.errorString();
        error = QCoreApplication::translate("UploadPicture", "Das Bild kann nicht gespeichert werden");
        return false;
    }
    return true;
}
