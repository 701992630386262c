#pragma once

#include <QStringList>

class QAbstractButton;
class QLabel;

// Texts from outside the program quoted in a dialog: a driver's or peer's answer, a
// connection string, a path, a name or id a marketplace or shop sent. frame is the
// German sentence around them; its %1, %2 … (up to %9) take the outside texts, each
// shortened to a readable length with "…" and written to the log whole (shownOutsideText).
// The label shows plain text and wraps, also inside long words at the break places of
// wrappableText, so a long text never widens its dialog.
void setOutsideText(QLabel *label, const QString &frame, const QStringList &outside);

// The same for a check box's or button's caption, which cannot wrap: the outside texts are
// cut shorter.
void setOutsideText(QAbstractButton *button, const QString &frame, const QStringList &outside);

// The text with break places (zero width spaces) in its long words, after their separators
// or every few characters, so that a word-wrapping label can wrap paths, addresses and
// connection strings; short words stay as they are. In rich text, tags and entities stay whole.
QString wrappableText(const QString &text, bool rich);

// A tooltip that reads the texts whole: `heading` in bold above `body`, both plain text (a
// row's title and the text it cuts) escaped, their line breaks kept and long words given
// places to break, as the tooltip wraps rich text. Empty when both are.
QString plainToolTip(const QString &heading, const QString &body);
