#pragma once

#include <QString>
#include <QtGlobal>

class QMessageLogContext;

// The process's message handler once the log is set up (Statics::InitLogger):
// writes every Qt message of every thread as one line into the log file, masked as
// loggableText() masks it.
void MyMessageOutput(QtMsgType type, const QMessageLogContext &context, const QString &message);
