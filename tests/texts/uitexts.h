#pragma once

#include <QString>
#include <QVector>

// The German texts the seller reads, as the text checks take them from the sources: every
// <string> of the forms and every text passed to tr(), translate(), ui() and the QT_*_NOOP
// markers (adjacent literals joined, escapes decoded). Comments, character literals and raw
// strings are no texts; Qt's own contexts carry Qt's English source texts and are left out.
namespace UiTexts {

struct Text
{
    QString where; // file:line
    QString text;
};

// The texts of a source root's src/ and forms/.
QVector<Text> sellerTexts(const QString &root);

} // namespace UiTexts
