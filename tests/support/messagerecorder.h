#pragma once

#include "common/dialogrunner.h"
#include "widgetlookup.h"

#include <QDialog>
#include <QLabel>
#include <QList>
#include <QString>
#include <QStringList>

// Answers every message box while it lives and records its text and kind
// (0 information, 1 warning, 2 error), so a test never blocks on a modal.
class MessageRecorder
{
public:
    MessageRecorder()
    {
        DialogRunner::clear();
        DialogRunner::setHandler([this](QDialog *dialog) {
            const QLabel *header = dialog->findChild<QLabel *>(QStringLiteral("HeaderLabel"));
            const QString head = header ? header->text() : QString();
            messages << boxText(dialog);
            kinds << (head.contains(QLatin1String("Fehlerhinweis")) ? 2 : head.contains(QLatin1String("Warnung")) ? 1
                                                                                                                : 0);
            return int(QDialog::Accepted);
        });
    }
    ~MessageRecorder() { DialogRunner::clear(); }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList messages;
    QList<int> kinds;
};
