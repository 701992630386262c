#include "common/statics.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTextDocument>

#include <algorithm>

namespace {

const QString Separator = QStringLiteral("||");
const QString Close = QStringLiteral("]");

// Rules are one per line; CR LF, CR and LF endings all work.
QStringList ruleLines(const QString &rules)
{
    const QChar cut = rules.contains(QLatin1Char('\r')) ? QLatin1Char('\r') : QLatin1Char('\n');
    QStringList lines;
    for (QString piece : rules.split(cut)) {
        piece.remove(QLatin1Char('\n'));
        if (!piece.trimmed().isEmpty())
            lines.append(piece);
    }
    return lines;
}

// "\r" and "\n" written in a rule stand for the control characters.
QString unfold(QString text)
{
    text.replace(QStringLiteral("\\r"), QStringLiteral("\r"));
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return text;
}

bool hasArguments(const QString &line, const QString &name)
{
    return line.contains(name) && line.contains(Close) && line.contains(Separator);
}

// The line becomes the directive's bracket content, split at "||". Returns
// false when the part at skuIndex names another article.
bool takeArguments(QString &line, const QString &name, int skuIndex, const QString &sku, QStringList &parts)
{
    line = Statics::getstr(line, name, Close);
    parts = line.split(Separator);
    return parts.size() <= skuIndex || parts.at(skuIndex) == sku;
}

enum class Arguments { Absent, OtherSku, Read };

// For the directives written name[a||b] or name[a||b||sku].
Arguments readPair(QString &line, const QString &name, const QString &sku, QStringList &parts)
{
    if (!hasArguments(line, name))
        return Arguments::Absent;
    if (!takeArguments(line, name, 2, sku, parts))
        return Arguments::OtherSku;
    return parts.size() >= 2 ? Arguments::Read : Arguments::Absent;
}

// REPLACE[a||b||sku] and REPLACE2[...]: false when the rest of the line is skipped.
bool applyReplace(QString &text, QString &line, const QString &name, const QString &sku)
{
    QStringList parts;
    const Arguments arguments = readPair(line, name, sku, parts);
    // An empty search text would put the replacement between every character.
    if (arguments == Arguments::Read && !parts.at(0).isEmpty())
        text.replace(parts.at(0), unfold(parts.at(1)), Qt::CaseInsensitive);
    return arguments != Arguments::OtherSku;
}

void removeHtml(QString &text)
{
    text.replace(QStringLiteral("</p>"), QStringLiteral("</p>MAKEBREAK"));
    QTextDocument document;
    document.setHtml(text);
    text = document.toPlainText();
    text.replace(QStringLiteral("MAKEBREAK"), QStringLiteral("\n"));
}

// Deletes every tag that begins with the prefix, attributes and all.
void removeTagsStarting(QString &text, const QString &prefix)
{
    for (;;) {
        const int open = text.indexOf(prefix);
        if (open < 0)
            return;
        const int close = text.indexOf(QLatin1Char('>'), open + prefix.size());
        if (close < 0)
            return;
        text.remove(text.mid(open, close - open + 1));
    }
}

void fixTable(QString &text)
{
    for (const char *tag : {"</caption>", "<caption>", "<tr>", "<td>"})
        text.remove(QLatin1String(tag));
    text.replace(QStringLiteral("</td>"), QStringLiteral(" "));
    text.replace(QStringLiteral("</tr>"), QStringLiteral("\n"));
    removeTagsStarting(text, QStringLiteral("<td"));
    removeTagsStarting(text, QStringLiteral("<tr"));
}

bool applyRegularExpression(QString &text, QString &line, const QString &sku)
{
    QStringList parts;
    const Arguments arguments = readPair(line, QStringLiteral("REGULAREXP["), sku, parts);
    if (arguments == Arguments::Read) {
        const QRegularExpression expression(parts.at(0));
        if (expression.isValid())
            text.replace(expression, unfold(parts.at(1)));
        else
            qWarning() << "QRegularExpression fails" << parts.at(0) << expression.errorString();
    }
    return arguments != Arguments::OtherSku;
}

bool applyRemove(QString &text, QString &line, const QString &sku)
{
    QStringList parts;
    const Arguments arguments = readPair(line, QStringLiteral("REMOVE["), sku, parts);
    if (arguments == Arguments::Read) {
        const QString between = Statics::getstr(text, parts.at(0), parts.at(1));
        if (!between.isEmpty())
            text.remove(parts.at(0) + between + parts.at(1));
    }
    return arguments != Arguments::OtherSku;
}

void applyAdd(QString &text, const QString &line)
{
    const QString name = QStringLiteral("ADD[");
    if (!line.contains(name) || !line.contains(Close))
        return;
    QString argument = line.mid(line.indexOf(name) + name.size());
    const int last = argument.lastIndexOf(Close);
    if (last >= 0)
        argument.truncate(last);
    text += QLatin1Char('\r') + unfold(argument);
}

bool applyInsert(QString &text, const QString &line, const QString &sku)
{
    const QString name = QStringLiteral("INSERT[");
    if (!line.contains(name) || !line.contains(Close))
        return true;
    QString inserted = Statics::getstr(line, name, Close);
    int position = 0;
    if (inserted.contains(Separator)) {
        const QStringList parts = inserted.split(Separator);
        if (parts.size() >= 3 && parts.at(2) != sku)
            return false;
        position = parts.at(0).toInt();
        inserted = parts.at(1);
    }
    inserted = unfold(inserted);
    if (position == 0) {
        text = inserted + QLatin1Char('\r') + text;
        return true;
    }
    QString lineBreak;
    if (text.split(QLatin1Char('\r')).size() > text.split(QLatin1Char('\n')).size())
        lineBreak = QStringLiteral("\r");
    else if (text.contains(QLatin1Char('\n')))
        lineBreak = QStringLiteral("\n");
    else
        return true;
    QStringList pieces = text.split(lineBreak);
    if (position < pieces.size()) {
        pieces.insert(std::max(position, 0), inserted);
        text = pieces.join(lineBreak);
    }
    return true;
}

void applyMaxLength(QString &text, QString &line, const QString &sku)
{
    const QString name = QStringLiteral("MAXLENGTH[");
    if (!line.contains(name) || !line.contains(Close))
        return;
    QStringList parts;
    if (!takeArguments(line, name, 1, sku, parts))
        return;
    // A length that is not a number is a typing error, not an order to empty the text.
    bool isNumber = false;
    const int length = parts.at(0).toInt(&isNumber);
    if (isNumber && length >= 0 && length < text.size())
        text.truncate(length);
}

} // namespace

void Statics::FixIt(QString &text, const QString &sku, QString rules)
{
    for (QString line : ruleLines(rules)) {
        if (line.contains(QLatin1String("REMOVEHTML[]")))
            removeHtml(text);
        if (line.contains(QLatin1String("FIXTABLE[]")))
            fixTable(text);
        if (!applyReplace(text, line, QStringLiteral("REPLACE["), sku))
            continue;
        if (!applyRegularExpression(text, line, sku))
            continue;
        if (!applyRemove(text, line, sku))
            continue;
        applyAdd(text, line);
        if (!applyInsert(text, line, sku))
            continue;
        applyMaxLength(text, line, sku);
    }
}

void Statics::FixItRep(QString &text, const QString &sku, QString rules)
{
    for (QString line : ruleLines(rules))
        applyReplace(text, line, QStringLiteral("REPLACE2["), sku);
}
