#include "common/shownerror.h"

#include "common/loggableurl.h"

#include <QDebug>
#include <QRegularExpression>

namespace {
// About two lines of a box: room for the cause, not for a quoted statement.
constexpr int kShownLength = 160;
constexpr int kShownLines = 3;
// A blank this far into the text is a good place to cut; one earlier would lose too much.
constexpr int kLeastCut = kShownLength * 2 / 3;

QString withoutSecrets(QString text)
{
    static const QRegularExpression address(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://\\S+"));
    QString result;
    int from = 0;
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += text.mid(from, match.capturedStart() - from) + loggableUrl(match.captured());
        from = match.capturedEnd();
    }
    return result + text.mid(from);
}
}

QString shownError(const QString &error)
{
    const QString trimmed = error.trimmed();
    static const QRegularExpression lineBreak(QStringLiteral("[\r\n]+"));
    // A peer's few short messages, one a line, all stay.
    if (trimmed.size() <= kShownLength && trimmed.count(lineBreak) < kShownLines)
        return trimmed;
    const int lineEnd = trimmed.indexOf(lineBreak);
    QString shown = (lineEnd < 0 ? trimmed : trimmed.left(lineEnd)).trimmed();
    if (shown.size() > kShownLength) {
        int end = kShownLength;
        // Never split a surrogate pair.
        if (shown.at(end - 1).isHighSurrogate())
            --end;
        const int blank = shown.lastIndexOf(QLatin1Char(' '), end);
        if (blank >= kLeastCut)
            end = blank;
        shown = shown.left(end).trimmed();
    }
    qWarning().noquote() << "Error shown shortened, in full:" << withoutSecrets(trimmed);
    return shown + QChar(0x2026);
}
