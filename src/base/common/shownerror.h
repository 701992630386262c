#pragma once

#include <QString>

// A database driver's or a peer's error text as a message or question box shows it:
// a short text of a few lines stays whole; a longer one is cut to its first line and a
// readable length, on a word boundary where possible, and ended with "…", so the
// sentence around it and the box's buttons stay in view. A shortened text goes to the
// log whole, masked by the log's rule (loggableText). Either way every secret the program
// knows (SecretValues) is masked in what is shown.
QString shownError(const QString &error);

// The same rule for any outside text a window quotes (a driver's answer, a connection
// string, a path, a name or id a peer sent), cut to at most length characters; the log
// line names where it stood.
QString shownOutsideText(const QString &text, const QString &where, int length);
