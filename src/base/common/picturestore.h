#pragma once

#include "common/decodebudget.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QImage;
class RefusedPictures;

// Pictures that come from the network are judged before anything of them is stored: their
// header before they are decoded (a few hundred kilobytes can claim a size whose decoding takes
// gigabytes), their data for being cut short, and whether they are a picture at all (a missing
// picture is answered with an error page as often as with an error code). Every road that
// stores a picture from the network goes through download() or store(), so none forgets it.
namespace PictureStore {

// The format of bytes that PictureCheck takes as a picture ("jpeg", "png", ...), empty for
// anything else; `reason` then receives the German reason. A JPEG is decoded only at an eighth,
// which still reads all its data as a full decode does. `held` is the bytes' reservation in the
// files' share of the decode budget where the caller made one; otherwise they are counted there.
[[nodiscard]] QByteArray format(const QByteArray &bytes, QString *reason = nullptr,
                                DecodeBudget::Held held = DecodeBudget::Held());
// As format(), `decoded` receiving the picture for its thumbnail, at exactly the size the whole
// picture's thumbnail has (before the turn by `orientation`); a JPEG decoded at the smallest
// eighths not below it, scaled the rest of the way.
[[nodiscard]] QByteArray thumbnailFormat(const QByteArray &bytes, QImage *decoded, int orientation,
                                         QString *reason = nullptr, DecodeBudget::Held held = DecodeBudget::Held());
// The name with the extension of the format: kept as it is when its extension already names
// the format (in any case, "jpg" or "jpeg"), otherwise the extension replaced or added.
QString nameForFormat(const QString &name, const QByteArray &format);

// How a stored picture is named: with the extension of its real format, or exactly as asked
// (where other code finds the file by that name).
enum class Naming { ByFormat, Kept };

struct Stored
{
    QString file;            // the name stored in the folder; empty when nothing was
    bool refused = false;    // the bytes were no fit picture, or the answer larger than a picture may be
    bool remembered = false; // refused earlier in this run: neither fetched nor told again
    bool ok() const { return !file.isEmpty(); }
};

// Writes the bytes that came from `source` as the picture `fileName` into `folder` (which ends
// with a separator) once they are judged fit, whole or not at all, replacing a file of that
// name. A refusal writes nothing, is logged and noted in `refused` (when given) with its
// German reason.
Stored store(const QByteArray &bytes, const QString &source, const QString &folder, const QString &fileName,
             Naming naming, RefusedPictures *refused);

// Fetches a picture's bytes: false when the download failed. Bytes larger than a picture may be
// are refused when they are stored.
using Fetch = std::function<bool(const QString &url, QByteArray *bytes)>;
// How a fetch that knows the picture limit ended: an answer found larger than
// PictureCheck::kMaxBytes (and so not kept whole) is no failure but a refusal.
enum class Fetched { Ok, Failed, TooLarge };
using SizedFetch = std::function<Fetched(const QString &url, QByteArray *bytes)>;
// A plain download as Statics::DownloadURL makes it: redirects followed, the answer bounded
// by the picture limit. Made on a picture thread (PictureLoader::run), it ends at the program's end.
SizedFetch plainFetch(const QString &referrer = QString(), int timeoutSeconds = 120);

// Downloads `url` through `fetch` (a plain download when none is given) and stores it as
// store() does; the answer counts in the files' share of the decode budget from its arrival. An address refused before in this program's run (RefusedPictures::isRemembered)
// is neither fetched nor noted again: it comes back refused and remembered. A refused picture,
// an answer larger than a picture may be included, is noted with its German reason and
// remembered. A failed download is logged; it is neither stored nor refused nor remembered.
Stored download(const QString &url, const QString &folder, const QString &fileName, Naming naming,
                RefusedPictures *refused, const Fetch &fetch = Fetch());
Stored download(const QString &url, const QString &folder, const QString &fileName, Naming naming,
                RefusedPictures *refused, const SizedFetch &fetch);

} // namespace PictureStore
