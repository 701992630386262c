#include "marketplaces/listingprep.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDateTime>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QTextDocument>

namespace ListingPrep {

QString plainFromHtml(QString html)
{
    html.replace(QLatin1String("<ul>"), QLatin1String("[ul]"));
    html.replace(QLatin1String("</ul>"), QLatin1String("[/ul]"));
    html.replace(QLatin1String("<li>"), QLatin1String("[li]"));
    html.replace(QLatin1String("</li>"), QLatin1String("[/li]"));
    if (html.contains(QLatin1String("<a")) && html.contains(QLatin1String("</a>"))) {
        // Only the first link keeps its address; the marketplaces show no links.
        const int start = html.indexOf(QLatin1String("<a "));
        const int end = start < 0 ? -1 : html.indexOf(QLatin1String("</a>"), start);
        if (end >= 0) {
            const QString element = html.mid(start, end + 4 - start);
            QString address;
            const int href = element.indexOf(QLatin1String("href="));
            const int open = href < 0 ? -1 : element.indexOf(QLatin1Char('"'), href + 5);
            const int close = open < 0 ? -1 : element.indexOf(QLatin1Char('"'), open + 1);
            if (close >= 0)
                address = element.mid(open + 1, close - open - 1);
            html.replace(element, address);
        }
    }
    // The other links keep only their text. Dropping their tags changes no text and keeps the
    // document from asking for link colours, which only a GUI application has.
    static const QRegularExpression linkTag(QStringLiteral("<a\\b[^>]*>|</a\\s*>"),
                                            QRegularExpression::CaseInsensitiveOption);
    html.remove(linkTag);
    QTextDocument document;
    document.setHtml(html);
    QString text = document.toPlainText();
    text.replace(QLatin1String("[ul]"), QLatin1String("\n\n"));
    text.replace(QLatin1String("[/ul]"), QLatin1String("\n\n"));
    text.replace(QLatin1String("[li]"), QLatin1String("\n"));
    text.replace(QLatin1String("[/li]"), QLatin1String("\n"));
    return text;
}

QImage uprightPicture(const QString &path, bool onWhite)
{
    const int orientation = Statics::GetExifOrientation(path);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setQuality(97);
    QImage picture = reader.read();
    if (picture.isNull())
        return picture;
    if (onWhite) {
        QImage flat(picture.size(), QImage::Format_ARGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, picture);
        picture = flat;
    }
    return Statics::TurnByExifOrientation(picture, orientation);
}

QImage limitedWidth(const QImage &image, int maxWidth)
{
    if (image.width() <= maxWidth)
        return image;
    return image.scaled(maxWidth, maxWidth, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QString tempPicturePath(Dbfunc *db)
{
    return db->getImageTempPath() + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))
        + QLatin1String(".jpg");
}

} // namespace ListingPrep
