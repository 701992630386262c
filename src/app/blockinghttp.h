#pragma once

#include <QByteArray>
#include <QString>

// One blocking request in a local event loop of the calling thread: a POST of
// `body` with `contentType` when the body is not empty, else a GET. Returns the
// reply body (also for HTTP error statuses), or an empty text on a network
// error or when `timeoutMs` runs out first. Stands in for the common HTTP
// helpers (Statics::HttpGet / HttpGetJson) until these callers use them.
QString blockingHttpRequest(const QString &url, const QByteArray &body, const QByteArray &contentType, int timeoutMs);
