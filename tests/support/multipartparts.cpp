#include "multipartparts.h"

namespace {
QString dispositionValue(const QByteArray &disposition, const QByteArray &key)
{
    const QByteArray marker = "; " + key + "=\"";
    const int start = disposition.indexOf(marker);
    if (start < 0)
        return QString();
    const int from = start + marker.size();
    return QString::fromUtf8(disposition.mid(from, disposition.indexOf('"', from) - from));
}
} // namespace

QString MultipartPart::name() const
{
    return dispositionValue(header("Content-Disposition"), "name");
}

QString MultipartPart::fileName() const
{
    return dispositionValue(header("Content-Disposition"), "filename");
}

QList<MultipartPart> multipartParts(const RecordedRequest &request)
{
    QByteArray boundary = request.header("Content-Type");
    boundary = boundary.mid(boundary.indexOf("boundary=") + 9);
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    QList<MultipartPart> parts;
    int at = request.body.indexOf(delimiter);
    while (at >= 0) {
        const int start = at + delimiter.size();
        if (request.body.mid(start, 2) == "--")
            break;
        const int next = request.body.indexOf("\r\n" + delimiter, start);
        if (next < 0)
            break;
        const QByteArray raw = request.body.mid(start + 2, next - start - 2);
        const int split = raw.indexOf("\r\n\r\n");
        MultipartPart part;
        for (const QByteArray &line : raw.left(split).split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                part.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        part.body = raw.mid(split + 4);
        parts << part;
        at = next + 2;
    }
    return parts;
}
