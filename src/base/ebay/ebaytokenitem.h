#pragma once

#include <QDateTime>
#include <QString>

// The outcome of a token fetch: the user's auth token and when it runs out.
class EbayTokenItem
{
public:
    QDateTime expiry;
    QString token;
    bool failed = false;
    QString errorText;
};
