#pragma once

#include <QString>

// A database driver's or a peer's error text as a message or question box shows it:
// its first line, cut on a word boundary where possible and ended with "…" when
// anything was left out, so the sentence around it and the box's buttons stay in
// view. A shortened text goes to the log whole, its web addresses without the parts
// that may carry secrets.
QString shownError(const QString &error);
