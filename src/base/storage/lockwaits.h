#pragma once

class QSqlDatabase;

// The busy time-out of the program's SQLite connections, waited the way SQLite's own waits:
// while a connection waits for another's lock it counts as waiting, so a writer of many rows
// can leave the lock free between two of its units until the waiting one got it.
//
// Every wait for a lock is bounded twice: by the allowance of the calling thread (the time a
// statement or a unit of work may spend waiting in all) and by the program's end, after which
// waits get a short grace to finish and then give up.
namespace LockWaits {

// Replaces the busy time-out of an open SQLite connection; other drivers are left alone.
// Without an allowance in force a statement waits at most `timeoutMs`.
void installOn(const QSqlDatabase &db, int timeoutMs);
// Connections of this process that wait for a lock right now.
int waiting();

// How long a wait may still go on once the program's end has begun: a lock of the program's
// own connections passes well within it; another process's long hold does not keep the end.
constexpr int kEndGraceMs = 1500;

// True once the program's end began more than kEndGraceMs ago: no wait goes on.
bool endCame();

// The waiting the statements of the calling thread may do while the scope lives, in ms: the
// busy handler and pause() count what they sleep against it. Scopes nest; the inner one is in
// force until it ends, never allows more than the outer one has left, and what it waited counts
// against the outer one too: a caller's short allowance bounds every statement it runs, whatever
// these ask for. On a thread with a budget per turn that budget is the outermost scope.
class Allowance
{
public:
    explicit Allowance(int ms);
    ~Allowance();
    Allowance(const Allowance &) = delete;
    Allowance &operator=(const Allowance &) = delete;

    int left() const;

private:
    friend void budgetPerTurn(int ms);
    friend void refillTurn();
    int m_left;
    int m_given = 0; // m_left as the scope began
    Allowance *m_outer;
};

// Sleeps up to `ms`, counted against the allowance in force; false, without sleeping, when
// nothing of it is left or the end came.
bool pause(int ms);

// The window's thread waits for locks only briefly: what its statements may wait in all is
// `ms` per turn of its event loop, refilled each time the loop wakes, so a file held by
// another process costs the window a short delay per action and never a frozen screen.
// Called on the thread whose loop it is; statements outside any scope of their own
// (also those run outside the helpers) count against it as well.
void budgetPerTurn(int ms);
// Ends the budget of the calling thread once each who asked for it ended it: the thread
// waits as any other again.
void endTurnBudget();
// Tests of other things than a held file run their own statements on the window's thread: with
// a floor set, every budget per turn is at least `ms` (0: as asked).
void setTurnBudgetFloor(int ms);
int turnBudgetFloor();
// Gives the calling thread's turn its whole budget again, unless a statement's scope is open.
void refillTurn();
// A statement of the calling thread was refused because another program holds the file. A hold
// that outlasted one turn's wait mostly outlasts the next ones too: for a while the turns of a
// thread with a budget wait only briefly, so each of the seller's actions during a long hold
// costs the window a few ms rather than the whole budget; a moment without refusals restores it.
void heldElsewhere();
constexpr int kHeldElsewhereTurnMs = 10;
constexpr int kHeldElsewhereForMs = 2000;
// Whether the calling thread waits within a budget per turn.
bool onTurnBudget();
// `ms`, or less where the allowance in force on the calling thread (a caller's, the window's
// turn) has less left.
int bound(int ms);
// The most the calling thread waited for locks within one turn of its loop since the budget
// began or the last reset, the turn still running included; 0 without a budget.
int longestTurnWait();
void resetLongestTurnWait();

} // namespace LockWaits
