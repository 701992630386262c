#pragma once

#include <QImage>
#include <QString>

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

    UploadPicture() = delete;

    // A file of the temporary picture folder named after the current second and the suffix.
    static QString temporaryTarget(Dbfunc *db, const QString &suffix = QString());

    // The picture turned upright after its EXIF orientation, laid on white when
    // asked (JPEG has no transparency); a null image, with the German reason of the
    // picture check in error when given, when it is refused.
    static QImage upright(const QString &source, bool whiteBackground, int readerQuality = -1,
                          QString *error = nullptr);
    // Wider than maxWidth: fitted into maxWidth x maxWidth, or scaled to maxWidth wide.
    static QImage limited(const QImage &image, int maxWidth, bool fitSquare = true);

    // Writes the prepared picture to target. False with the German reason in error
    // when the picture is refused or cannot be written.
    static bool prepare(const QString &source, const QString &target, const Options &options, QString &error);
};
