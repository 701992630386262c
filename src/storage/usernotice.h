#pragma once

#include <QString>

#include <functional>

// Shows the storage layer's few messages to the user (start-up notices, the
// clean-up result). Tests and windowless runs install a handler of their own.
class UserNotice
{
public:
    enum Kind { Information = 0, Warning = 1 };
    using Handler = std::function<void(int kind, const QString &text)>;

    UserNotice() = delete;

    static void show(int kind, const QString &text);
    // An empty handler restores the message box.
    static void setHandler(const Handler &handler);
};
