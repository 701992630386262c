// The network database page of the settings dialog and the data transfer.
#include "settings/setup.h"

#include "ui_setup.h"

#include "common/shownerror.h"
#include "settings/datatransfer.h"
#include "storage/dbfunc.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>

namespace {
const char *const kFormerHostedIp = "192.0.2.47";
const char *const kFormerHostedHost = "mysql.adverdo-cloud.de";
const char *const kHostedHost = "mysql.adverdo.de";
} // namespace

QString Setup::replaceFormerHostedHost(const QString &host)
{
    if (host == QLatin1String(kFormerHostedIp) || host == QLatin1String(kFormerHostedHost))
        return QLatin1String(kHostedHost);
    return host;
}

bool Setup::testMySql(QString &error)
{
    if (ui->MySQLDatabaseName->text().toLower() == QLatin1String("mysql")) {
        error = tr("Der Datenbankname darf nicht MySQL lauten, hierbei handelt es sich um eine Systemdatenbank. "
                   "Lege eine eigene Datenbank an");
        return false;
    }
    const QString name = QStringLiteral("connectionTest");
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase test = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    ui->MySQLHostName->setText(replaceFormerHostedHost(ui->MySQLHostName->text()));
    test.setHostName(ui->MySQLHostName->text());
    test.setDatabaseName(ui->MySQLDatabaseName->text());
    test.setUserName(ui->MySQLUsername->text());
    test.setPassword(ui->MySQLPassword->text());
    test.setPort(ui->MySQLPort->value());
    if (test.open())
        return true;
    error = tr("Es konnte keine Verbindung hergestellt werden: %1")
                .arg(shownError(Dbfunc::failureCause(test.lastError().text())));
    return false;
}

void Setup::on_MySQLTest_clicked()
{
    QString error;
    if (testMySql(error))
        showMessage(tr("Die Verbindung wurde erfolgreich hergestellt"), 0);
    else
        showMessage(error, 1);
}

void Setup::on_MySQLActive_stateChanged(int)
{
    const bool active = ui->MySQLActive->isChecked();
    for (QWidget *widget : {static_cast<QWidget *>(ui->UseNet), static_cast<QWidget *>(ui->MySQLSyncWorkstation),
                            static_cast<QWidget *>(ui->MySQLDatabaseName), static_cast<QWidget *>(ui->MySQLPort),
                            static_cast<QWidget *>(ui->MySQLUsername), static_cast<QWidget *>(ui->MySQLPassword),
                            static_cast<QWidget *>(ui->MySQLHostName), static_cast<QWidget *>(ui->MySQLTest)})
        widget->setEnabled(active);
    ui->MySQLImagePathSelect->setEnabled(active && ui->UseNet->isChecked());
    ui->MySQLUploadLocalData->setEnabled(active && db->isMysql);
    ui->MySQLDownloadToLocal->setEnabled(active && db->isMysql);
}

void Setup::on_MySQLImagePathSelect_clicked()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Bildpfad auswählen"), ui->MySQLImagePath->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty())
        ui->MySQLImagePath->setText(folder);
}

void Setup::on_BookMySql_clicked()
{
    QDesktopServices::openUrl(QUrl(qApp->property("helpurl").toString() + QStringLiteral("/mysql-datenbank-mieten/")));
}

void Setup::on_MySQLDownloadToLocal_clicked()
{
    transferData(ui->MySQLDownloadToLocal, true);
}

void Setup::on_MySQLUploadLocalData_clicked()
{
    transferData(ui->MySQLUploadLocalData, false);
}

void Setup::transferData(QPushButton *button, bool toLocal)
{
    button->setAccessibleDescription(button->text());
    const QString question = toLocal
        ? tr("Beachte, dass alle Daten in der lokalen Datenbank überschrieben werden. Der Vorgang kann nicht "
             "rückgängig gemacht werden, bist Du sicher?")
        : tr("Beachte, dass alle Daten in der MySQL Datenbank überschrieben werden. Der Vorgang kann nicht "
             "rückgängig gemacht werden, bist Du sicher?");
    if (!askQuestion(tr("Datenübertragung"), question))
        return;

    qApp->setProperty("datatransfer", 1);
    ui->tabWidget->setEnabled(false);
    ui->buttonBox->setEnabled(false);

    DataTransfer transfer(db, toLocal ? DataTransfer::MysqlToLocal : DataTransfer::LocalToMysql);
    connect(&transfer, &DataTransfer::progress, this,
            [this, button](const QString &table, int number, int count, int row, int rowCount) {
                if (ui->progressBar->isHidden()) {
                    ui->progressBar->setMaximum(count);
                    ui->progressBar->setValue(0);
                    ui->progressBar->show();
                }
                ui->progressBar->setValue(number);
                if (row == 0)
                    button->setText(tr("Übertrage Tabelle - %1 - (%2/%3)").arg(table).arg(number).arg(count));
                else
                    button->setText(tr("Übertrage Tabelle - %1 - (%2/%3) - Daten (%4/%5)")
                                        .arg(table)
                                        .arg(number)
                                        .arg(count)
                                        .arg(row)
                                        .arg(rowCount));
                QApplication::processEvents();
            });
    const DataTransfer::Result result = transfer.run();

    qApp->setProperty("datatransfer", QVariant());
    ui->tabWidget->setEnabled(true);
    ui->buttonBox->setEnabled(true);
    button->setText(button->accessibleDescription());
    ui->progressBar->hide();

    switch (result) {
    case DataTransfer::LocalOpenFailed:
        showMessage(tr("Kann die lokale Datenbank nicht öffnen"), 2);
        return;
    case DataTransfer::LogFileFailed:
        showMessage(tr("Die Protokolldatei kann nicht erstellt werden"), 2);
        return;
    case DataTransfer::InsertFailed:
        showMessage(tr("Übertragungsfehler: %1").arg(shownError(transfer.errorText())), 2);
        return;
    case DataTransfer::Done:
        break;
    }
    QString done = toLocal ? tr("Übertragung abgeschlossen, entferne den Aktiv Haken und starte neu")
                           : tr("Übertragung abgeschlossen, bitte neu starten");
    if (!transfer.skippedTables().isEmpty())
        done += QStringLiteral("\n\n") + tr("Nicht übertragene Tabellen: %1").arg(transfer.skippedTables().join(QStringLiteral(", ")));
    if (!transfer.skippedRows().isEmpty())
        done += QStringLiteral("\n\n") + tr("Ausgelassene Datensätze: %1").arg(transfer.skippedRows().size());
    if (!transfer.picturesNote().isEmpty())
        done += QStringLiteral("\n\n") + transfer.picturesNote();
    showMessage(done, transfer.skippedTables().isEmpty() && transfer.skippedRows().isEmpty() ? 0 : 1);
}
