#pragma once

#include <QString>

class QWidget;

// Stand-in for the common message dialog until the dialogs use it directly:
// kind 0 information, 1 warning ("Warnung"), 2 error ("Fehlerhinweis"); window-modal.
void showDialogMessage(QWidget *parent, const QString &text, int kind);
