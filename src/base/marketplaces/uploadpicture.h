#pragma once

#include "common/picturecheck.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class Dbfunc;

// Prepares a stored picture for a marketplace upload: turned upright after its
// EXIF orientation, optionally laid on white, narrowed to a width limit and
// written as a JPEG file.
class UploadPicture
{
public:
    struct Options
    {
        int readerQuality = -1;       // quality hint of the reader, -1 none
        bool whiteBackground = false; // transparent parts become white
        int maxWidth = 0;             // 0: no limit
        bool fitSquare = true;        // wider than maxWidth: fit into maxWidth x maxWidth, else scale to maxWidth wide
        int jpegQuality = -1;         // -1: the encoder's default
    };

    // The picture, whole and upright, or the German reason it was refused. Its memory stays
    // counted in the decode budget while it lives: keep it while working with the picture.
    class Upright
    {
    public:
        bool ok() const { return !m_picture.isNull(); }
        const QImage &picture() const { return m_picture; }
        const QString &refusal() const { return m_decoded.refusal(); }

    private:
        friend class UploadPicture;
        PictureCheck::Decoded m_decoded;
        QImage m_picture;
    };
    // What a caller makes of a picture of the upright size given, beside it, in bytes.
    using Beside = std::function<qint64(const QSize &upright)>;

    UploadPicture() = delete;

    // A file of the temporary picture folder named after the current second and the suffix.
    static QString temporaryTarget(Dbfunc *db, const QString &suffix = QString());

    // The picture turned upright after its EXIF orientation, laid on white when asked (JPEG has
    // no transparency): at its whole size, or where `maxWidth` limits it as limited() would,
    // made so by the check (a JPEG decoded at the eighths that cover it). Judged at the size it
    // is decoded at, together with the copy the turn makes and what `beside` says the caller
    // makes of it.
    static Upright upright(const QString &source, bool whiteBackground, int readerQuality = -1,
                           const Beside &beside = Beside(), int maxWidth = 0, bool fitSquare = true);
    // Wider than maxWidth: fitted into maxWidth x maxWidth, or scaled to maxWidth wide.
    static QImage limited(const QImage &image, int maxWidth, bool fitSquare = true);
    static QSize limitedSize(const QSize &size, int maxWidth, bool fitSquare = true);

    // Writes the prepared picture to target. False with the German reason in error
    // when the picture is refused or cannot be written.
    static bool prepare(const QString &source, const QString &target, const Options &options, QString &error);
};
