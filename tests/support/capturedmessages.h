#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A dialog whose message boxes are recorded instead of shown, so a test never
// blocks on a modal; the dialog routes its messages through showMessage(text, kind).
template<typename Dialog>
class CapturedMessages : public Dialog
{
public:
    using Dialog::Dialog;
    QStringList messages;
    QList<int> kinds;

protected:
    void showMessage(const QString &text, int kind) override
    {
        messages << text;
        kinds << kind;
    }
};
