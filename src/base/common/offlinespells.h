#pragma once

#include "common/requestwatch.h"

#include <QSet>
#include <QString>

// A worker tells the user once that a host cannot be reached, not at every retry: a spell
// begins with a failure that found no connection and lasts until a request gets an answer
// again. Each key (a worker, a shop interface) has spells of its own.
class OfflineSpells
{
public:
    // A failure found no connection: true when it begins a spell and is to be told, false
    // while the spell lasts.
    bool begins(const QString &key = QString());
    // After a run that did not fail for want of a connection: when one of the requests the
    // probe watched got an answer, the spell is over.
    void follow(const RequestWatch::NoConnectionProbe &probe, const QString &key = QString());
    bool lasts(const QString &key = QString()) const { return m_keys.contains(key); }

private:
    QSet<QString> m_keys;
};
