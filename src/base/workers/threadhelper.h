#pragma once

// The wait step of the worker loops: waits whole seconds, ends early on shutdown
// (application property AppDown = 1) or when the worker's wake flag is set, and
// delivers the thread's queued calls once a second.
class ThreadHelper
{
public:
    ThreadHelper() = delete;

    // The wake flag belongs to the calling worker and is set by its wake slot,
    // which the event processing here delivers on the same thread.
    static void WaitSeconds(int seconds, bool &stop, bool &wake);
    // The shutdown marker as the workers see it; follows the AppDown property.
    static bool isAppDown();
};
