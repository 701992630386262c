#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QString>


// The named child widget of a form; a missing one ends the test at once, since every
// later check on it would only crash.
template<typename T>
T *requireChild(const QObject *parent, const QString &name)
{
    T *widget = parent->findChild<T *>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

// The text of a message box; any other dialog by its class and title, so a
// test that meets a dialog it did not expect names it in its failure.
inline QString dialogSummary(const QDialog *dialog)
{
    if (const auto *content = dialog->findChild<QLabel *>(QStringLiteral("ContentLabel")))
        return content->text();
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(dialog->metaObject()->className()), dialog->windowTitle());
}
