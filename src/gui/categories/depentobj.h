#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;

// The record of one dependent selection list of an attribute form: for each
// value of the parent list, the entries of the child list written as
// label "||" value, the first being "Bitte wählen" with an empty value.
// Made without parent and never shown; the chooser frees it with its form.
class DepentObj : public QWidget
{
    Q_OBJECT
public:
    DepentObj() = default;

    QPointer<QComboBox> parentBox;
    QPointer<QComboBox> child;
    QMap<QString, QStringList> values;
};
