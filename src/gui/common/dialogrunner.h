#pragma once

#include <QList>

#include <functional>

class QDialog;

// Runs modal dialogs. Tests install a handler that answers in place of the
// user, so no modal loop ever blocks them.
class DialogRunner
{
public:
    using Handler = std::function<int(QDialog *)>;

    DialogRunner() = delete;

    // Runs the dialog modally (or hands it to the test handler) and returns its result.
    // A dialog with delete-on-close is gone when this returns.
    static int exec(QDialog *dialog);

    // The next dialog gets this answer without being shown.
    static void setNextAnswer(int answer);
    // Every dialog is handed to this handler until it is cleared.
    static void setHandler(const Handler &handler);
    static void clear();

    // The dialogs running now (shown, or with the test handler), the innermost last.
    static QList<QDialog *> running();
};
