#include "common/shownerror.h"

#include "common/loggableurl.h"
#include "common/secretvalues.h"

#include <QDebug>
#include <QRegularExpression>

namespace {
// About two lines of a box: room for the cause, not for a quoted statement.
constexpr int kShownLength = 160;
constexpr int kShownLines = 3;

QString shortened(const QString &text, int length, const QString &logLine)
{
    // Shown, a peer's text keeps no secret the program knows, as the log keeps none.
    const QString trimmed = SecretValues::mask(text.trimmed());
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
    // A peer's few short messages, one a line, all stay.
    if (trimmed.size() <= length && trimmed.count(lineBreak) < kShownLines)
        return trimmed;
    const int lineEnd = trimmed.indexOf(lineBreak);
    QString shown = (lineEnd < 0 ? trimmed : trimmed.left(lineEnd)).trimmed();
    if (shown.size() > length) {
        int end = length;
        // Never split a surrogate pair.
        if (shown.at(end - 1).isHighSurrogate())
            --end;
        // A blank this far into the text is a good place to cut; one earlier would lose too much.
        const int blank = shown.lastIndexOf(QLatin1Char(' '), end);
        if (blank >= length * 2 / 3)
            end = blank;
        shown = shown.left(end).trimmed();
    }
    qWarning().noquote() << logLine << loggableText(trimmed);
    return shown + QChar(0x2026);
}
}

QString shownError(const QString &error)
{
    return shortened(error, kShownLength, QStringLiteral("Error shown shortened, in full:"));
}

QString shownOutsideText(const QString &text, const QString &where, int length)
{
    return shortened(text, length, QStringLiteral("Text shown shortened in %1, in full:").arg(where));
}
