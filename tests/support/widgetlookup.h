#pragma once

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
