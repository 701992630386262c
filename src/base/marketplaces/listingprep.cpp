#include "marketplaces/listingprep.h"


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

} // namespace ListingPrep
