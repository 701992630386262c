#pragma once

#include <QString>
#include <QUrl>

// A URL as it may stand in the log: without user info, query and fragment,
// which may carry tokens, passwords or personal data.
QString loggableUrl(const QUrl &url);
QString loggableUrl(const QString &url);
