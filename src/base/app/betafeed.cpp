#include "app/betafeed.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QStringList>

BetaFeed BetaFeed::parse(const QString &feed)
{
    BetaFeed result;
    result.m_currentBeta = Statics::getstr(feed, QStringLiteral("<currentbeta>"), QStringLiteral("</"));
    const QString open = QStringLiteral("<item>");
    const QString close = QStringLiteral("</item>");
    QString rest = feed;
    while (rest.contains(open) && rest.contains(close)) {
        const QString item = Statics::getstr(rest, open, close);
        const int start = rest.indexOf(open);
        const int end = rest.indexOf(close, start + open.size());
        if (end < 0)
            break;
        Note note;
        note.date = Statics::getstr(item, QStringLiteral("<pubDateF>"), QStringLiteral("</pubDateF>"));
        note.title = Statics::getstr(item, QStringLiteral("<title><![CDATA["), QStringLiteral("]]>"));
        note.text = Statics::getstr(item, QStringLiteral("<description><![CDATA["), QStringLiteral("]]>"));
        result.m_notes << note;
        rest = rest.mid(end + close.size());
    }
    return result;
}

QString BetaFeed::notesHtml(const QDate &today) const
{
    const char *names[] = {QT_TRANSLATE_NOOP("BetaFeed", "Heute, %1"), QT_TRANSLATE_NOOP("BetaFeed", "Gestern, %1"),
                           QT_TRANSLATE_NOOP("BetaFeed", "Vorgestern, %1")};
    QStringList parts;
    for (const Note &note : m_notes) {
        QString date = note.date;
        for (int back = 0; back < 3; ++back) {
            if (date.contains(today.addDays(-back).toString(QStringLiteral("dd.MM.yyyy")))) {
                const int blank = date.indexOf(QLatin1Char(' '));
                date = QCoreApplication::translate("BetaFeed", names[back])
                           .arg(blank < 0 ? QString() : date.mid(blank + 1));
                break;
            }
        }
        // The text is the feed's own HTML; title and date are plain text.
        parts << QStringLiteral("<h3>") + note.title.toHtmlEscaped() + QStringLiteral(" - ") + date.toHtmlEscaped()
                     + QStringLiteral("</h3>")
                     + QStringLiteral("<p>") + note.text + QStringLiteral("</p>");
    }
    return parts.join(QStringLiteral("\r\n"));
}
