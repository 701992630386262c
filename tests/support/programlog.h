#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// Everything the program logged into `folder`: its log file is named by the day it was opened,
// so a run that passes midnight goes on writing into the file of the day before, and the day's
// name alone would miss it. The days follow each other in name order.
inline QString programLog(const QString &folder)
{
    QString text;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("Adverdo_*.log")}, QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}
