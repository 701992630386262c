#include "csvimport/htmltext.h"

#include <QHash>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

constexpr int kLongestEntity = 32;

bool isAsciiLetter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The character of "&name;" or "&#...;", or a null string where the name means nothing.
QString entityText(const QString &name)
{
    if (name.startsWith(QLatin1Char('#'))) {
        const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
        bool ok = false;
        const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString();
        return QString::fromUcs4(&code, 1);
    }
    static const QHash<QString, QString> common = {
        {QStringLiteral("amp"), QStringLiteral("&")},   {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},    {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},  {QStringLiteral("nbsp"), QStringLiteral(" ")},
        {QStringLiteral("auml"), QStringLiteral("ä")},  {QStringLiteral("ouml"), QStringLiteral("ö")},
        {QStringLiteral("uuml"), QStringLiteral("ü")},  {QStringLiteral("Auml"), QStringLiteral("Ä")},
        {QStringLiteral("Ouml"), QStringLiteral("Ö")},  {QStringLiteral("Uuml"), QStringLiteral("Ü")},
        {QStringLiteral("szlig"), QStringLiteral("ß")}, {QStringLiteral("euro"), QStringLiteral("€")},
    };
    const auto found = common.constFind(name);
    if (found != common.constEnd())
        return found.value();
    // The rarer names as Qt's HTML reader knows them.
    const QString entity = QLatin1Char('&') + name + QLatin1Char(';');
    const QString text = QTextDocumentFragment::fromHtml(entity).toPlainText();
    return text == entity || text.isEmpty() ? QString() : text;
}

// The end of "<...>" starting at `start`, or -1 where the '<' opens no tag.
int tagEnd(const QString &html, int start)
{
    if (start + 1 >= html.size())
        return -1;
    const QChar next = html.at(start + 1);
    if (!isAsciiLetter(next) && next != QLatin1Char('/') && next != QLatin1Char('!') && next != QLatin1Char('?'))
        return -1;
    if (html.midRef(start, 4) == QLatin1String("<!--")) {
        const int end = html.indexOf(QLatin1String("-->"), start + 4);
        return end < 0 ? -1 : end + 2;
    }
    return html.indexOf(QLatin1Char('>'), start + 1);
}

QString tagName(const QString &html, int start, bool *closing)
{
    int i = start + 1;
    *closing = i < html.size() && html.at(i) == QLatin1Char('/');
    if (*closing)
        ++i;
    const int from = i;
    while (i < html.size() && (isAsciiLetter(html.at(i)) || html.at(i).isDigit()))
        ++i;
    return html.mid(from, i - from).toLower();
}

} // namespace

QString plainTextOfHtml(const QString &html)
{
    // Most descriptions hold neither a tag nor an entity: they stay as they are.
    if (!html.isNull() && !html.contains(QLatin1Char('<')) && !html.contains(QLatin1Char('&')))
        return html;
    QString text;
    text.reserve(html.size());
    int breaks = 0; // line breaks of tags, written only where text follows
    const auto put = [&text, &breaks](QChar c) {
        if (breaks > 0) {
            // A line break of the text right after the tag is the tag's own.
            text.append(QString(c == QLatin1Char('\n') ? breaks - 1 : breaks, QLatin1Char('\n')));
            breaks = 0;
        }
        text.append(c);
    };
    const int size = html.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            const int end = tagEnd(html, i);
            if (end >= 0) {
                bool closing = false;
                const QString name = tagName(html, i, &closing);
                i = end;
                if (name == QLatin1String("br") || (closing && name == QLatin1String("p"))) {
                    ++breaks;
                } else if (!closing && (name == QLatin1String("script") || name == QLatin1String("style"))) {
                    const int close = html.indexOf(QLatin1String("</") + name, end, Qt::CaseInsensitive);
                    const int closeEnd = close < 0 ? -1 : html.indexOf(QLatin1Char('>'), close);
                    i = closeEnd < 0 ? size : closeEnd;
                }
                continue;
            }
        } else if (c == QLatin1Char('&')) {
            const int semicolon = html.indexOf(QLatin1Char(';'), i + 1);
            if (semicolon > i + 1 && semicolon - i <= kLongestEntity) {
                const QString name = html.mid(i + 1, semicolon - i - 1);
                const bool plausible = std::all_of(name.cbegin(), name.cend(), [](QChar n) {
                    return isAsciiLetter(n) || n.isDigit() || n == QLatin1Char('#');
                });
                const QString decoded = plausible ? entityText(name) : QString();
                if (!decoded.isEmpty()) {
                    for (const QChar d : decoded)
                        put(d);
                    i = semicolon;
                    continue;
                }
            }
        }
        put(c);
    }
    return text;
}
