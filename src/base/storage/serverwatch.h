#pragma once

#include <QString>

#include <chrono>

class QSqlDatabase;

// The network edition's server may stop answering without closing its connections (a machine
// that hangs, a server process stopped, a network that drops packets): a statement then waits in
// the driver for as long as that lasts. The window's thread must not. While the watch runs, each
// statement of the window's thread on the server is watched: one still running after
// kSuspectMs makes the watch ask the server on a connection of its own. A server that answers
// is only slow, and the statement runs on. One that does not answer within kAnswerMs is taken as
// gone: the statement's connection is cut, so the statement fails at once, and the window's
// thread neither runs statements nor opens connections until the server answers the watch again.
// Workers are not watched: their connections give up after kServerAnswerSeconds.
namespace ServerWatch {

constexpr int kSuspectMs = 20;
constexpr int kAnswerMs = 50;
// A slow statement of the window is asked after again this often.
constexpr int kRecheckMs = 500;
// How often the watch asks a server taken as gone.
constexpr int kRetryMs = 500;
// The watch's own connection waits at most this long for the server, so the end never waits
// long for it.
constexpr int kOwnTimeoutSeconds = 1;

// Begins watching the server the application's connection settings name; a running watch
// follows changed settings. Called on the window's thread once the main database is open.
void start();
// Ends the watch and its connection.
void stop();
bool running();
// False while the server is taken as gone.
bool answering();
// Asks the server now and waits at most kAnswerMs: true when it answered. For a connection the
// window's thread is about to open, which would otherwise wait for the server's greeting.
bool answersNow();
// The error a statement cut by the watch, or refused while the server is gone, fails with:
// "Datenbankserver nicht erreichbar" in the seller's words.
QString goneText();

// The longest a watched statement took since the watch started or the last reset, in ms: the
// most the window's thread waited for the server in one statement.
int longestStatementMs();
void resetLongestStatement();

// The socket of an open server connection, or -1.
int socketOf(const QSqlDatabase &db);
// False when the server closed the open connection `db` while it sat idle (a restart, its idle
// time-out): a statement sent on it would fail with its answer lost, not knowing whether it ran.
bool idleConnectionAlive(const QSqlDatabase &db);

// Watches one statement on the open server connection `db` while the scope lives. Does
// nothing where the watch does not run or the connection has no socket.
class Statement
{
public:
    explicit Statement(const QSqlDatabase &db);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    // The watch cut the connection: the statement failed for that, or ran without its answer read.
    bool cut() const;

private:
    int m_id = 0;
    std::chrono::steady_clock::time_point m_began;
};

} // namespace ServerWatch
