#pragma once

#include <QString>

// A database driver's or a peer's error text as a message or question box shows it:
// a short text of a few lines stays whole; a longer one is cut to its first line and a
// readable length, on a word boundary where possible, and ended with "…", so the
// sentence around it and the box's buttons stay in view. A shortened text goes to the
// log whole, its web addresses without the parts that may carry secrets.
QString shownError(const QString &error);
