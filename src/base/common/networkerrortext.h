#pragma once

#include <QString>

class QNetworkReply;

// Whether the finished reply found no connection at all: no name, refused, unreachable,
// closed or no answer in time. A peer that answered, even with an error status, does not count,
// nor does a request marked to go out once that left (see SendOnce).
bool metNoConnection(const QNetworkReply *reply);
