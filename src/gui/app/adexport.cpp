#include "app/adexport.h"

#include "common/dialogrunner.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "adlist/adlistitem.h"
#include "adlist/itemlistwidget.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QSettings>

AdExport::AdExport(Dbfunc *db, Exporter exporter)
    : m_db(db)
    , m_export(std::move(exporter))
    , m_askFile([](QWidget *parent, const QString &title, const QString &startPath, const QString &filters) {
        // Run through the dialog runner, so a test can answer it like any other dialog.
        QFileDialog dialog(parent, title, startPath, filters);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (DialogRunner::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    })
{
}

QString AdExport::fileFilters()
{
    return QCoreApplication::translate(
        "AdExport", "CSV Datei (*.csv);;JSON Datei (*.json);;Text Datei (*.txt);;Alle Dateien (*)");
}

QList<int> AdExport::selectedIds(const ItemListWidget *list)
{
    QList<int> ids;
    if (list)
        for (const AdListItem *item : list->selectedItems())
            ids << item->data(0, kAdIdRole).toInt();
    return ids;
}

QList<int> AdExport::selectedIds(const QListWidget *list)
{
    QList<int> ids;
    if (list)
        for (const QListWidgetItem *item : list->selectedItems())
            ids << item->data(kConversationIdRole).toInt();
    return ids;
}

bool AdExport::run(QWidget *parent, const ItemListWidget *ads, const QListWidget *conversations)
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QString startPath = settings.value(QLatin1String(kPathKey), m_db->getCurrentDataDir()).toString();
    const QString file =
        m_askFile(parent, QCoreApplication::translate("AdExport", "Anzeigen exportieren"), startPath, fileFilters());
    if (file.isEmpty())
        return false;
    settings.setValue(QLatin1String(kPathKey), file);

    const bool messages = conversations != nullptr;
    const QList<int> ids = messages ? selectedIds(conversations) : selectedIds(ads);
    QString result;
    const bool ok = m_export && m_export(m_db, kFormatCsv, file, ids, result, messages);
    Statics::showMessage(parent, result, ok ? 0 : 1);
    return ok;
}
