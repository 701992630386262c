#include "common/outsidetext.h"

#include "common/shownerror.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QTextDocument>

namespace {
// A word longer than this (paths, addresses, driver texts) would set the label's width:
// it gets places to break at, after its separators or every kWordPiece characters.
constexpr int kLongWord = 50;
constexpr int kWordPiece = 40;
const QChar kBreak(0x200B); // zero width space
// Room in a label for the cause, in a caption for a name or number.
constexpr int kLabelLength = 160;
constexpr int kCaptionLength = 24;

bool isBlank(QChar c)
{
    return c.isSpace() && c != QChar::Nbsp;
}

// The characters of one word of the text, each with its tags and entities kept whole.
QStringList wordUnits(const QString &text, int &at, bool rich)
{
    QStringList units;
    QString pending; // tags before the next character
    while (at < text.size() && !isBlank(text.at(at))) {
        int end = at + 1;
        if (rich && text.at(at) == QLatin1Char('<')) {
            end = text.indexOf(QLatin1Char('>'), at);
            end = end < 0 ? text.size() : end + 1;
            pending += text.mid(at, end - at);
            at = end;
            continue;
        }
        if (rich && text.at(at) == QLatin1Char('&')) {
            const int semicolon = text.indexOf(QLatin1Char(';'), at);
            if (semicolon > at && semicolon - at <= 10)
                end = semicolon + 1;
        } else if (text.at(at).isHighSurrogate() && end < text.size()) {
            ++end;
        }
        units << pending + text.mid(at, end - at);
        pending.clear();
        at = end;
    }
    if (!pending.isEmpty())
        units << pending;
    return units;
}

// Keeps a word-wrapping label as tall as its text needs at its width: a layout grants such
// a label only one line of its own accord, and the dialog grows to what its labels need.
class FittedHeight : public QObject
{
public:
    explicit FittedHeight(QLabel *label)
        : QObject(label)
    {
        label->installEventFilter(this);
    }

    static void fit(QLabel *label, int width)
    {
        const int height = label->heightForWidth(width);
        if (height > 0 && height != label->minimumHeight())
            label->setMinimumHeight(height);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            fit(static_cast<QLabel *>(watched), static_cast<QResizeEvent *>(event)->size().width());
        return false;
    }
};

// The frame with its %1 … %9 replaced in one pass, so a quoted "%2" stays as it is.
QString filled(const QString &frame, const QStringList &parts)
{
    QString result;
    for (int i = 0; i < frame.size(); ++i) {
        const int number = i + 1 < frame.size() && frame.at(i) == QLatin1Char('%') ? frame.at(i + 1).digitValue() : -1;
        if (number >= 1 && number <= parts.size()) {
            result += parts.at(number - 1);
            ++i;
        } else {
            result += frame.at(i);
        }
    }
    return result;
}

QString shownParts(const QWidget *widget, const QString &frame, const QStringList &outside, int length,
                   bool caption)
{
    const QString where = QLatin1String(widget->window()->metaObject()->className()) + QLatin1Char(' ')
        + widget->objectName();
    QStringList parts;
    for (const QString &text : outside) {
        QString part = shownOutsideText(text, where, length);
        // A caption reads '&' as the mark of its shortcut key.
        if (caption)
            part.replace(QLatin1Char('&'), QStringLiteral("&&"));
        parts << part;
    }
    return filled(frame, parts);
}
} // namespace

QString wrappableText(const QString &text, bool rich)
{
    QString result;
    int at = 0;
    while (at < text.size()) {
        if (isBlank(text.at(at))) {
            result += text.at(at++);
            continue;
        }
        const QStringList units = wordUnits(text, at, rich);
        if (units.size() <= kLongWord) {
            result += units.join(QString());
            continue;
        }
        int piece = 0;
        for (int i = 0; i < units.size(); ++i) {
            result += units.at(i);
            ++piece;
            const QChar last = units.at(i).back();
            const bool separator = QStringLiteral("/\\.,;:_-?&=@+").contains(last);
            if (i + 1 < units.size() && (piece >= kWordPiece || (separator && piece >= kWordPiece / 4))) {
                result += kBreak;
                piece = 0;
            }
        }
    }
    return result;
}

void setOutsideText(QLabel *label, const QString &frame, const QStringList &outside)
{
    // Outside text never passes for markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(wrappableText(shownParts(label, frame, outside, kLabelLength, false), false));
    if (!label->findChild<FittedHeight *>(QString(), Qt::FindDirectChildrenOnly))
        new FittedHeight(label);
    // A label laid out already gets no resize when only its text changes.
    if (label->isVisible())
        FittedHeight::fit(label, label->width());
}

void setOutsideText(QAbstractButton *button, const QString &frame, const QStringList &outside)
{
    button->setText(shownParts(button, frame, outside, kCaptionLength, true));
}

QString plainToolTip(const QString &heading, const QString &body)
{
    QString tip;
    if (!heading.trimmed().isEmpty())
        tip = QStringLiteral("<b>") + wrappableText(heading.trimmed(), false).toHtmlEscaped() + QStringLiteral("</b>");
    if (!body.trimmed().isEmpty())
        tip += Qt::convertFromPlainText(wrappableText(body.trimmed(), false), Qt::WhiteSpaceNormal);
    return tip;
}
