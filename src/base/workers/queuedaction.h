#pragma once

#include <QVariant>

class Dbfunc;

// The pause (10), resume (11) and end (55) that wait in an ad's canextend until the
// listing worker carries them out.
namespace QueuedAction {

// Takes the queued action for carrying out, clearing it only while it is still queued as
// read: another worker or workstation may have started it since. True when taken.
bool take(Dbfunc *db, const QVariant &adId, int queued);

// Queues the action again after the program's end cut it short, so the next start runs
// it; an action queued for the ad meanwhile stays.
bool putBack(Dbfunc *db, const QVariant &adId, int queued);

} // namespace QueuedAction
