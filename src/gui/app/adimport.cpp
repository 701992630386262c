#include "app/adimport.h"

#include "common/dialogrunner.h"
#include "csvimport/csvimport.h"

#include <QCoreApplication>
#include <QPointer>

bool AdImport::run(QWidget *parent, int folderId, const std::function<void(CsvImport *)> &wire,
                   const std::function<void()> &reload, const std::function<void()> &refreshActions)
{
    qApp->setProperty("windowIsOpen", 1);
    if (refreshActions)
        refreshActions();

    QPointer<CsvImport> dialog = new CsvImport(folderId, parent);
    if (wire)
        wire(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    const int result = DialogRunner::exec(dialog);
    // A cancelled run keeps the rows it committed: the list shows them as well.
    const bool changed = dialog && dialog->adsChanged();
    if (dialog)
        dialog->deleteLater();
    const bool imported = result == QDialog::Accepted;
    if ((imported || changed) && reload)
        reload();

    qApp->setProperty("windowIsOpen", 0);
    if (refreshActions)
        refreshActions();
    return imported;
}
