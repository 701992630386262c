#include "adactions/searchandreplace.h"
#include "ui_searchandreplace.h"

#include "common/statics.h"

#include <QCoreApplication>
#include <QSettings>

SearchAndReplace::SearchAndReplace(QStringList ids, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::SearchAndReplace>())
    , m_ids(std::move(ids))
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    // The change runs after the dialog closed; its progress shows in the window's status line.
    ui->progressBar->hide();
    readSettings();
    ui->SearchTextField->setFocus();
}

SearchAndReplace::~SearchAndReplace() = default;

void SearchAndReplace::readSettings()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    const QStringList last = settings.value(QStringLiteral("SearchAndReplace/lastsel")).toStringList();
    for (const SearchReplacer::Field &field : SearchReplacer::fields()) {
        auto *item = new QListWidgetItem(field.entry, ui->FieldSelectList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(last.contains(field.entry) ? Qt::Checked : Qt::Unchecked);
    }
    restoreGeometry(settings.value(QStringLiteral("SearchAndReplace/geometry")).toByteArray());
    ui->splitter->restoreState(settings.value(QStringLiteral("SearchAndReplace/splitter/geometry")).toByteArray());
}

void SearchAndReplace::saveSettings()
{
    QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
    saveSettings(settings);
}

void SearchAndReplace::saveSettings(QSettings &settings)
{
    settings.setValue(QStringLiteral("SearchAndReplace/geometry"), saveGeometry());
    settings.setValue(QStringLiteral("SearchAndReplace/splitter/geometry"), ui->splitter->saveState());
}

void SearchAndReplace::accept()
{
    QStringList ticked;
    for (int i = 0; i < ui->FieldSelectList->count(); ++i) {
        if (ui->FieldSelectList->item(i)->checkState() == Qt::Checked)
            ticked << ui->FieldSelectList->item(i)->text();
    }
    {
        // One write of the settings file: each one waits for the disk.
        QSettings settings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
        saveSettings(settings);
        settings.setValue(QStringLiteral("SearchAndReplace/lastsel"), ticked);
    }

    QStringList columns;
    bool online = false;
    for (const SearchReplacer::Field &field : SearchReplacer::fields()) {
        if (ticked.contains(field.entry)) {
            columns << field.column;
            online = online || field.online;
        }
    }
    if (columns.isEmpty()) {
        Statics::showMessage(this, tr("Du musst mindestens ein Feld auswählen, in dem Inhalte ersetzt werden sollen"), 1);
        return;
    }
    const QString search = ui->SearchTextField->toPlainText();
    const QString replacement = ui->ReplaceTextField->toPlainText();
    if (search.isEmpty() && replacement.isEmpty()) {
        Statics::showMessage(this, tr("Der Suchbegriff und der Ergebnistext können nicht beide leer sein"), 1);
        return;
    }
    // Only an accepted run counts for the launcher.
    onlineFieldsChanged = online;
    m_request.columns = columns;
    m_request.search = search;
    m_request.replacement = replacement;
    m_request.where = ui->AddToBack->isChecked() ? SearchReplacer::Insert::Back : SearchReplacer::Insert::Front;
    m_request.ignoreCase = ui->IgnoreCaseCheckBox->isChecked();
    QDialog::accept();
}

void SearchAndReplace::reject()
{
    saveSettings();
    QDialog::reject();
}

void SearchAndReplace::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-searchreplace"), QString());
}
