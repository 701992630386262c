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

// The text a message box shows, without the invisible break places of its long words.
inline QString boxText(const QDialog *box)
{
    const auto *label = box->findChild<QLabel *>(QStringLiteral("ContentLabel"));
    return label ? label->text().remove(QChar(0x200B)) : QString();
}

// The text of a message box; any other dialog by its class and title, so a
// test that meets a dialog it did not expect names it in its failure.
inline QString dialogSummary(const QDialog *dialog)
{
    if (dialog->findChild<QLabel *>(QStringLiteral("ContentLabel")))
        return boxText(dialog);
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(dialog->metaObject()->className()), dialog->windowTitle());
}
