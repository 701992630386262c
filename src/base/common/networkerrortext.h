#pragma once

#include <QString>

class QNetworkReply;

// What the user reads of a failed request: a service that could not be reached at all
// (no name, no connection, no answer in time) names its host and the likely cause; any
// other failure keeps Qt's own text.
QString networkErrorText(const QNetworkReply *reply);

// Whether the finished reply found no connection at all: no name, refused, unreachable,
// closed or no answer in time. A peer that answered, even with an error status, does not count.
bool metNoConnection(const QNetworkReply *reply);
