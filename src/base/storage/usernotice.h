#pragma once

#include <QString>

#include <functional>

// The storage layer's few messages to the user (start-up notices, the clean-up
// result). Storage never opens a window: the program installs a handler at
// start-up that shows them in its message dialog; without one they are logged.
class UserNotice
{
public:
    enum Kind { Information = 0, Warning = 1 };
    using Handler = std::function<void(int kind, const QString &text)>;

    UserNotice() = delete;

    static void show(int kind, const QString &text);
    // An empty handler sends the notices to the log again.
    static void setHandler(const Handler &handler);
};
