#pragma once

#include <QString>

class QNetworkReply;

// What the user reads of a failed request: a service that could not be reached at all
// (no name, no connection, no answer in time) names its host and the likely cause; any
// other failure keeps Qt's own text.
QString networkErrorText(const QNetworkReply *reply);
