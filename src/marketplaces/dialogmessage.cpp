#include "marketplaces/dialogmessage.h"

#include <QCoreApplication>
#include <QMessageBox>

void showDialogMessage(QWidget *parent, const QString &text, int kind)
{
    const char *header = kind == 2 ? "Fehlerhinweis" : kind == 1 ? "Warnung" : "Information";
    QMessageBox box(kind == 2 ? QMessageBox::Critical : kind == 1 ? QMessageBox::Warning : QMessageBox::Information,
                    QCoreApplication::translate("Statics", header), text, QMessageBox::Ok, parent);
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}
