#pragma once

#include "storage/lockwaits.h"

// Tests run their own statements on the window's thread. Those about other things than a held
// file let every statement there wait as any program's would; while a hold of the file lives,
// the window's real budget per turn is in force, as the seller's window has it.
namespace WindowBudget {

constexpr int kRelaxedMs = 10000;

inline int &holds()
{
    static int count = 0;
    return count;
}

// Called as a test's data folder is made.
inline void relax()
{
    if (holds() == 0)
        LockWaits::setTurnBudgetFloor(kRelaxedMs);
}

// A hold of the file began or ended.
class Real
{
public:
    Real()
    {
        if (holds()++ == 0)
            LockWaits::setTurnBudgetFloor(0);
    }
    ~Real()
    {
        if (--holds() == 0)
            LockWaits::setTurnBudgetFloor(kRelaxedMs);
    }
    Real(const Real &) = delete;
    Real &operator=(const Real &) = delete;
};

} // namespace WindowBudget
