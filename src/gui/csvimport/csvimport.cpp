#include "csvimport/csvimport.h"
#include "ui_csvimport.h"

#include "common/replybody.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "csvimport/csvimportrun.h"
#include "csvimport/reader.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QComboBox>
#include <QDebug>
#include <QEventLoop>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QTimer>
#include <QSqlDatabase>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextStream>
#include <QUrl>
#include <QtConcurrent>

#include <exception>

namespace {

const QString kTab = QStringLiteral("{TAB}");
constexpr int kPreviewRows = 20;
constexpr int kPreviewCellLength = 255;

QSettings programSettings()
{
    return QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
}

// Columns the key box leaves out; the mapping boxes leave these out and many more.
const QSet<QString> &notKeys()
{
    static const QSet<QString> columns = {"folder",   "state",      "marktdestate", "quokastate",
                                          "is_edit",  "parentad",   "hasonline",    "hasonlinesince"};
    return columns;
}

const QSet<QString> &notMapped()
{
    static const QSet<QString> columns = {
        "quokawatchcount", "quokaviewcount", "kalaydoviewcount", "marktdeviewcount", "watchcount", "viewcount",
        "starttime", "enddate", "marktdestarttime", "marktdeenddate", "quokastarttime", "quokaenddate",
        "kalaydostarttime", "kalaydoenddate", "folder", "folderactive", "paypal", "itemid", "marktdeid", "quokaid",
        "marktdecattext", "kalaydocattext", "quokacattext", "category", "state", "marktdestate", "quokastate",
        "quokaidmod", "is_edit", "parentad", "kalaydoid", "kalaydostate", "hasonline", "company", "hasonlinesince",
        "totalwatchcount", "totalviewcount", "do_update", "folderold", "seourl", "messagecount", "messageunread",
        "shippingprovided", "features", "external_hash", "external_change", "image_thumb", "questionsend",
        "galleryImageIndex", "questionsenddate", "keywords", "readin", "questionsfromac", "lasterror", "doupdate",
        "do_update_ebay", "do_update_marktde", "do_update_kalaydo", "do_update_quoka", "sales_on",
        "sales_datetime", "sales_price"};
    return columns;
}

// The label a mapping box shows for a column; the bare name where there is none.
QString columnLabel(const QString &column)
{
    const QString marktDe = PlatformId::marktDe();
    static const QHash<QString, const char *> labels = {
        {"id", QT_TRANSLATE_NOOP("CsvImport", "id - Interne Datenbank ID (nur aktualisierend)")},
        {"canextend", QT_TRANSLATE_NOOP("CsvImport", "canextend - Internes Verlängerungsfeld")},
        {"account", QT_TRANSLATE_NOOP("CsvImport", "account - Konto ID eBay Kleinanzeigen")},
        {"account_marktde", QT_TRANSLATE_NOOP("CsvImport", "account_marktde - Konto ID %1")},
        {"account_kalaydo", QT_TRANSLATE_NOOP("CsvImport", "account_kalaydo - Konto ID kalaydo")},
        {"account_quoka", QT_TRANSLATE_NOOP("CsvImport", "account_quoka - Konto ID Quoka")},
        {"marktdecatid", QT_TRANSLATE_NOOP("CsvImport", "marktdecatid - Kategoriennummer %1")},
        {"kalaydocatid", QT_TRANSLATE_NOOP("CsvImport", "kalaydocatid - Kategoriennummer kalaydo")},
        {"quokacatid", QT_TRANSLATE_NOOP("CsvImport", "quokacatid - Kategoriennummer Quoka")},
        {"categoryid", QT_TRANSLATE_NOOP("CsvImport", "categoryid - Kategoriennummer eBay Kleinanzeigen")},
        {"marktdecatattr", QT_TRANSLATE_NOOP("CsvImport", "marktdecatattr - Attribute %1")},
        {"kalaydocatattr", QT_TRANSLATE_NOOP("CsvImport", "kalaydocatattr - Attribute kalaydo")},
        {"quokacatattr", QT_TRANSLATE_NOOP("CsvImport", "quokacatattr - Attribute Quoka")},
        {"attribute", QT_TRANSLATE_NOOP("CsvImport", "attribute - Attribute eBay Kleinanzeigen")},
        {"marktde_active", QT_TRANSLATE_NOOP("CsvImport", "marktde_active - Plattform %1 aktiv")},
        {"kalaydo_active", QT_TRANSLATE_NOOP("CsvImport", "kalaydo_active - Plattform kalaydo aktiv")},
        {"quoka_active", QT_TRANSLATE_NOOP("CsvImport", "quoka_active - Plattform Quoka aktiv")},
        {"ebay_active", QT_TRANSLATE_NOOP("CsvImport", "ebay_active - Plattform eBay Kleinanzeigen aktiv")},
        {"title", QT_TRANSLATE_NOOP("CsvImport", "title - Anzeigentitel")},
        {"price", QT_TRANSLATE_NOOP("CsvImport", "price - Preis (Ganzzahl)")},
        {"sku", QT_TRANSLATE_NOOP("CsvImport", "sku - Eigene Artikelnummer (wird nicht übertragen)")},
        {"adtype", QT_TRANSLATE_NOOP("CsvImport", "adtype - Anzeigentyp (0=Angebot, 1=Gesuch)")},
        {"pricetype", QT_TRANSLATE_NOOP("CsvImport", "pricetype - Preistyp (0=Fest, 1=VB, 2=Verschenken)")},
        {"postalcode", QT_TRANSLATE_NOOP("CsvImport", "postalcode - Standort/Postleitzahl")},
        {"street", QT_TRANSLATE_NOOP("CsvImport", "street - Standort/Straße")},
        {"myname", QT_TRANSLATE_NOOP("CsvImport", "myname - Kontakt-Name")},
        {"myphone", QT_TRANSLATE_NOOP("CsvImport", "myphone - Kontakt-Telefon")},
        {"desc", QT_TRANSLATE_NOOP("CsvImport", "desc - Beschreibung")},
        {"marker", QT_TRANSLATE_NOOP("CsvImport", "marker - Farbliche Markierung")},
        {"planning", QT_TRANSLATE_NOOP("CsvImport", "planning - Startzeitplanung (yyyy-MM-dd HH:mm:ss)")},
        {"notes", QT_TRANSLATE_NOOP("CsvImport", "notes - Interne Notizen")},
        {"externalid", QT_TRANSLATE_NOOP("CsvImport", "Externe ID - In Verbindung mit Schnittstellen")},
        {"disableextend", QT_TRANSLATE_NOOP("CsvImport", "disableextend - Anzeige nicht autom. verlängern = 1")},
        {"quantity", QT_TRANSLATE_NOOP("CsvImport", "quantity - Verfügbare Menge")},
        {"currency", QT_TRANSLATE_NOOP("CsvImport", "currency - Währung (shpock)")},
        {"facebookcategory", QT_TRANSLATE_NOOP("CsvImport", "facebookcategory - Kategorienbezeichnung Facebook")},
        {"autoresponder", QT_TRANSLATE_NOOP("CsvImport", "autoresponder - Text für automatische Antwort")},
        {"shopurl", QT_TRANSLATE_NOOP("CsvImport", "shopurl - Vollständige URL zum Angebot")},
    };
    const auto found = labels.constFind(column);
    if (found == labels.constEnd())
        return column;
    QString label = QCoreApplication::translate("CsvImport", found.value());
    if (label.contains(QLatin1String("%1")))
        label = label.arg(marktDe);
    return label;
}

void selectByData(QComboBox *box, const QVariant &data)
{
    const int index = box->findData(data);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

CsvImport::CsvImport(int folderId, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::CsvImport>())
    , targetFolderId(targetFolder(folderId))
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_2);
    const QString buttonText = QPushButton().palette().color(QPalette::ButtonText).name();
    const QFontMetrics metrics(font());
    const QSize buttonSize(metrics.horizontalAdvance(tr("Wähle bitte eine Datei aus")),
                           metrics.boundingRect(QStringLiteral("W")).height() + 8);
    for (QWidget *button : {static_cast<QWidget *>(ui->toolButton), static_cast<QWidget *>(ui->toolButtonURL)}) {
        button->setStyleSheet(QStringLiteral("color: ") + buttonText);
        button->setMinimumSize(buttonSize);
    }

    ui->progressBar->hide();
    ui->progressBar->setValue(0);
    readSettings();

    db = std::make_unique<Dbfunc>(true, QStringLiteral("CsvImport"));
    cancelRequested = std::make_shared<std::atomic<bool>>(false);
    qRegisterMetaType<NewsItem>("NewsItem");

    ui->TextClose->setText(QStringLiteral("\""));
    ui->Preview->setColumnCount(0);
    ui->FileToImport->setEnabled(false);
    ui->FirstHeaders->setChecked(true);
    ui->RemoveHtml->setChecked(true);

    loadAccounts();
    ui->ImportModus->addItem(tr("Alle als neue Anzeige anlegen"), 0);
    ui->ImportModus->addItem(tr("Anzeigen aktualisieren, nichts neu anlegen"), 1);
    ui->ImportModus->addItem(tr("Anzeigen aktualisieren, neue anlegen"), 2);
    ui->ImportModus->setCurrentIndex(0);
    // Only a help: unread, the address field stays empty.
    const OptionRead lastUrl =
        unreadAtOpen.isEmpty() ? db->getOption(QStringLiteral("lastimporturl")) : OptionRead::failed(unreadAtOpen);
    ui->URLField->setText(lastUrl.ok() ? lastUrl.valueOr(QString()) : QString());

    SetEnabledAll(false);
    ui->URLField->setEnabled(unreadAtOpen.isEmpty());
    if (!unreadAtOpen.isEmpty()) {
        ui->toolButton->setEnabled(false);
        ui->toolButtonURL->setEnabled(false);
        const QString reason = unreadAtOpen;
        QTimer::singleShot(0, this, [this, reason] {
            Statics::showMessage(this,
                                 tr("Die Konten können gerade nicht gelesen werden (%1). Bitte schließe das Fenster und "
                                    "versuche es gleich noch einmal.")
                                     .arg(shownError(Dbfunc::failureCause(reason))),
                                 1);
        });
    }
    if (parent) {
        const int side = parent->height() / 3 * 2;
        setMinimumSize(side, side);
    }
}

CsvImport::~CsvImport()
{
    if (running) {
        // The run may wait for an answer from this thread: it gets one (stop) while we wait.
        destroying = true;
        cancelRequested->store(true);
        runWatcher->disconnect(this);
        QEventLoop loop;
        connect(runWatcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        if (!runWatcher->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    delete fileDialog;
    mappingBoxes.clear();
}

int CsvImport::targetFolder(int folderId)
{
    return folderId < 1 && folderId != kTemplatesFolder ? kTemplatesFolder : folderId;
}

void CsvImport::loadAccounts()
{
    const DbRead<DbRows> accounts =
        db->select(QStringLiteral("SELECT * FROM accounts ORDER BY platform, accountname, username ASC"));
    if (!accounts.ok()) {
        qWarning().noquote() << "Accounts for the import could not be read:" << accounts.error();
        unreadAtOpen = accounts.error().isEmpty() ? QStringLiteral("?") : accounts.error();
        return;
    }
    ui->AccountImport->clear();
    ui->AccountImport->addItem(tr("Ohne Kontenzuordnung"), QStringLiteral("0"));
    for (const auto &account : accounts.value()) {
        QString name = account.value(QStringLiteral("accountname")).toString();
        if (name.trimmed().isEmpty())
            name = account.value(QStringLiteral("username")).toString();
        ui->AccountImport->addItem(account.value(QStringLiteral("platform")).toString() + QStringLiteral(": ") + name,
                                   account.value(QStringLiteral("id")).toString());
    }
}

// ---- choosing a file ----

void CsvImport::on_toolButton_clicked()
{
    if (!fileDialog)
        fileDialog = new QFileDialog(this, tr("CSV Datei laden"), QString(),
                                     tr("CSV oder Text Datei") + QStringLiteral(" (*.csv *.txt);;")
                                         + tr("Alle Dateien (*.*)"));
    const OptionRead lastFolder = db->getOption(QStringLiteral("lastImportFolder"));
    fileDialog->setDirectory(lastFolder.ok() ? lastFolder.valueOr(db->getCurrentDataDir()) : db->getCurrentDataDir());
    fileDialog->open(this, SLOT(onOpenFile(QString)));
}

void CsvImport::on_toolButtonURL_clicked()
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->URLField), static_cast<QWidget *>(ui->toolButtonURL),
                            static_cast<QWidget *>(ui->toolButton)})
        widget->setEnabled(false);
    QCoreApplication::processEvents();

    const QString url = ui->URLField->text();
    const QString file = CsvImportRun::fetchedFilePath(db->getCurrentDataDir(), url);
    QString failure;
    if (Statics::DownloadURL(url, file, true, QStringLiteral("Adverdo FileDownload"), 120, ReplyBody::kFileLimit,
                             &failure)) {
        ui->FileToImport->setText(file);
        onOpenFile(file);
    } else {
        QString text = tr("Die angegebene URL scheint nicht gültig zu sein");
        if (!failure.isEmpty())
            text += QStringLiteral(" (") + failure + QLatin1Char(')');
        Statics::showMessage(this, text, 1);
    }

    for (QWidget *widget : {static_cast<QWidget *>(ui->URLField), static_cast<QWidget *>(ui->toolButtonURL),
                            static_cast<QWidget *>(ui->toolButton)})
        widget->setEnabled(true);
}

void CsvImport::onOpenFile(const QString &path)
{
    if (fileDialog)
        fileDialog->close();
    if (path.contains(QLatin1String("TranslationExample_en.ts"))) {
        doTranslateFile(path);
        return;
    }
    if (path.isEmpty())
        return;
    if (!db->setOption(QStringLiteral("lastImportFolder"), QFileInfo(path).absolutePath()))
        qWarning().noquote() << "Import folder not remembered:" << db->lastError;

    QFile file(path);
    if (!file.exists()) {
        Statics::showMessage(this, tr("Datei konnte nicht gefunden werden"), 2);
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Statics::showMessage(this, tr("Die Datei konnte nicht geöffnet werden"), 2);
        return;
    }
    opening = true;
    ui->FileToImport->setText(path);
    mappingBoxes.clear();
    assignment.clear();

    // The separator is whichever of comma, semicolon and tab comes first in the first line.
    QTextStream stream(&file);
    stream.setCodec(QTextCodec::codecForName("UTF-8"));
    const QString firstLine = stream.readLine();
    file.close();
    const auto position = [&firstLine](QChar c) {
        const int at = firstLine.indexOf(c);
        return at < 0 ? 100000 : at;
    };
    const int comma = position(QLatin1Char(','));
    const int semicolon = position(QLatin1Char(';'));
    const int tab = position(QLatin1Char('\t'));
    if (comma < semicolon && comma < tab)
        ui->Separator->setCurrentText(QStringLiteral(","));
    else if (semicolon < comma && semicolon < tab)
        ui->Separator->setCurrentText(QStringLiteral(";"));
    else if (tab < comma && tab < semicolon)
        ui->Separator->setCurrentText(kTab);

    const bool loaded = LoadFileSettings(false);
    if (!loaded)
        autoAssign = Statics::showQuestionDialog(this, tr("Gleichnamige Felder"),
                                                 tr("Sollen gleichnamige Felder automatisch zugewiesen werden?"));
    opening = false;
    MakePreview();
    if (loaded)
        LoadFileSettings(true);
}

// ---- preview and mapping ----

QString CsvImport::separator() const
{
    QString text = ui->Separator->currentText();
    return text.replace(kTab, QStringLiteral("\t"));
}

DbRead<QStringList> CsvImport::itemColumns()
{
    QStringList columns;
    const bool mysql = db->isMysql;
    const DbRead<DbRows> rows =
        db->select(mysql ? QStringLiteral("SHOW COLUMNS FROM items") : QStringLiteral("PRAGMA table_info(items)"));
    if (!rows.ok())
        return rows.failedAs<QStringList>();
    for (const auto &row : rows.value())
        columns << row.value(mysql ? QStringLiteral("Field") : QStringLiteral("name")).toString();
    return DbRead<QStringList>::read(columns);
}

void CsvImport::MakePreview()
{
    if (opening || ui->FileToImport->text().isEmpty())
        return;
    // Read before anything is cleared: unread, the preview and the assignment stay as they were.
    const DbRead<QStringList> itemColumnsRead = itemColumns();
    if (!itemColumnsRead.ok()) {
        Statics::showMessage(this,
                             tr("Die Spalten der Anzeigen können gerade nicht gelesen werden (%1). Bitte versuche es "
                                "gleich noch einmal.")
                                 .arg(shownError(Dbfunc::failureCause(itemColumnsRead.error()))),
                             1);
        return;
    }
    rememberAssignment();
    ui->Preview->clear();
    QList<QStringList> rows;
    try {
        QtCSV::Reader::Table table = QtCSV::Reader::readTable(ui->FileToImport->text(), separator(),
                                                              ui->TextClose->text());
        rows = std::move(table.rows);
        // The preview says how the file's bytes were read, so garbled umlauts don't go unnoticed.
        ui->label_3->setText(table.status.charset.isEmpty()
                                 ? tr("Vorschau")
                                 : tr("Vorschau (Zeichensatz: %1)").arg(table.status.charset));
    } catch (const std::exception &) {
        Statics::showMessage(this, tr("Die Datei konnte nicht geladen werden, ein schwerer Fehler ist aufgetreten :("),
                             2);
        return;
    }

    const bool firstHeaders = ui->FirstHeaders->isChecked();
    QStringList headers;
    if (!rows.isEmpty()) {
        if (firstHeaders) {
            headers = rows.first();
        } else {
            for (int i = 0; i < rows.first().size(); ++i)
                headers << QString::number(i);
        }
    }
    ui->Preview->setColumnCount(headers.size());
    ui->Preview->setHeaderLabels(headers);
    QList<QTreeWidgetItem *> items;
    for (int i = firstHeaders ? 1 : 0; i < rows.size() && items.size() < kPreviewRows; ++i) {
        QStringList cells;
        for (QString cell : rows.at(i)) {
            cell.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells << cell.trimmed().left(kPreviewCellLength);
        }
        items << new QTreeWidgetItem(cells);
    }
    ui->Preview->addTopLevelItems(items);

    mappingBoxes.clear();
    removeW(ui->itemshere);
    const QStringList &columns = itemColumnsRead.value();
    ui->UpdateField->clear();
    for (const QString &column : columns) {
        if (!notKeys().contains(column))
            ui->UpdateField->addItem(column, column);
    }
    QHash<QString, int> seen;
    for (int index = 0; index < headers.size(); ++index) {
        const QString kept = assignment.value({headers.at(index), seen[headers.at(index)]++});
        auto *label = new QLabel(headers.at(index), this);
        label->setTextFormat(Qt::PlainText); // the file's own text
        auto *box = new QComboBox(this);
        mappingBoxes << box;
        box->addItem(tr("- Keine Zuweisung -"), QString(QLatin1String("")));
        for (const QString &column : columns) {
            if (notMapped().contains(column))
                continue;
            box->addItem(columnLabel(column), column);
            if (kept.isEmpty() ? autoAssign && column == headers.at(index) : column == kept)
                box->setCurrentIndex(box->count() - 1);
        }
        box->setProperty("column", index);
        ui->itemshere->addRow(label, box);
    }
    SetEnabledAll(true);
}

// A change of the reading options builds the boxes anew; a column whose header is still
// there keeps what it was assigned. Headers gone meanwhile are kept for a change back.
void CsvImport::rememberAssignment()
{
    const QTreeWidgetItem *header = ui->Preview->headerItem();
    QHash<QString, int> seen;
    for (const QComboBox *box : qAsConst(mappingBoxes)) {
        const int column = box->property("column").toInt();
        const QString text = header && column < ui->Preview->columnCount() ? header->text(column) : QString();
        const QPair<QString, int> key(text, seen[text]++);
        if (box->currentIndex() > 0)
            assignment.insert(key, box->currentData().toString());
        else
            assignment.remove(key);
    }
}

void CsvImport::SetEnabledAll(bool enabled)
{
    enabled = enabled && unreadAtOpen.isEmpty();
    for (QWidget *widget : std::initializer_list<QWidget *>{
             ui->URLField, ui->AccountImport, ui->ImportModus, ui->Separator, ui->FirstHeaders, ui->RemoveHtml,
             ui->TextClose, ui->Preview, ui->buttonBox->button(QDialogButtonBox::Ok), ui->UpdateField,
             ui->scrollArea})
        widget->setEnabled(enabled);
    if (enabled && ui->ImportModus->currentIndex() == 0)
        ui->UpdateField->setEnabled(false);
}

void CsvImport::removeW(QLayout *layout)
{
    while (layout->count() > 0) {
        QLayoutItem *item = layout->takeAt(0);
        if (QLayout *nested = item->layout())
            removeW(nested);
        delete item->widget();
        delete item;
    }
}

void CsvImport::on_Separator_currentTextChanged(const QString &) { MakePreview(); }
void CsvImport::on_TextClose_textChanged(const QString &) { MakePreview(); }
void CsvImport::on_FirstHeaders_toggled(bool) { MakePreview(); }
void CsvImport::on_RemoveHtml_toggled(bool) { MakePreview(); }

void CsvImport::on_ImportModus_currentIndexChanged(int index)
{
    ui->UpdateField->setEnabled(index > 0);
}

// ---- settings per file and window ----

QString CsvImport::settingsPrefix() const
{
    return QStringLiteral("Imp_") + QFileInfo(ui->FileToImport->text()).fileName() + QLatin1Char('_');
}

void CsvImport::SaveFileSettings()
{
    QSettings settings = programSettings();
    const QString prefix = settingsPrefix();
    settings.setValue(prefix + QStringLiteral("ImportModus"), ui->ImportModus->currentData().toInt());
    settings.setValue(prefix + QStringLiteral("AccountImport"), ui->AccountImport->currentData().toString());
    settings.setValue(prefix + QStringLiteral("UpdateField"), ui->UpdateField->currentData().toString());
    settings.setValue(prefix + QStringLiteral("Separator"), ui->Separator->currentText());
    settings.setValue(prefix + QStringLiteral("TextClose"), ui->TextClose->text());
    settings.setValue(prefix + QStringLiteral("FirstHeaders"), ui->FirstHeaders->isChecked());
    settings.setValue(prefix + QStringLiteral("RemoveHtml"), ui->RemoveHtml->isChecked());
    QStringList maps;
    for (const QComboBox *box : mappingBoxes) {
        if (box->currentIndex() > 0)
            maps << box->property("column").toString() + QStringLiteral("==") + box->currentData().toString();
    }
    // An empty assignment never replaces the one kept for the file.
    if (!maps.isEmpty())
        settings.setValue(prefix + QStringLiteral("FieldMaps"), maps.join(QStringLiteral("!!!")));
    qDebug().noquote() << QFileInfo(ui->FileToImport->text()).fileName() << "< store settings";
}

bool CsvImport::LoadFileSettings(bool silent)
{
    QSettings settings = programSettings();
    const QString prefix = settingsPrefix();
    const int mode = settings.value(prefix + QStringLiteral("ImportModus"), -1).toInt();
    if (mode <= -1)
        return false;
    if (!silent
        && !Statics::showQuestionDialog(this, tr("Gespeicherte Einstellungen"),
                                        tr("Sollen die zuletzt verwendeten Einstellungen zu dieser Datei geladen "
                                           "werden?")))
        return false;
    selectByData(ui->ImportModus, mode);
    selectByData(ui->AccountImport, settings.value(prefix + QStringLiteral("AccountImport")).toString());
    selectByData(ui->UpdateField, settings.value(prefix + QStringLiteral("UpdateField")).toString());
    ui->Separator->setCurrentText(settings.value(prefix + QStringLiteral("Separator"), ui->Separator->currentText()).toString());
    ui->TextClose->setText(settings.value(prefix + QStringLiteral("TextClose"), ui->TextClose->text()).toString());
    ui->FirstHeaders->setChecked(settings.value(prefix + QStringLiteral("FirstHeaders"), true).toBool());
    ui->RemoveHtml->setChecked(settings.value(prefix + QStringLiteral("RemoveHtml"), true).toBool());

    const QStringList entries = settings.value(prefix + QStringLiteral("FieldMaps")).toString().split(QStringLiteral("!!!"));
    for (QComboBox *box : mappingBoxes) {
        for (const QString &entry : entries) {
            const QStringList parts = entry.split(QStringLiteral("=="));
            if (parts.size() == 2 && box->property("column").toString() == parts.first())
                selectByData(box, parts.last());
        }
    }
    return true;
}

void CsvImport::saveSettings()
{
    programSettings().setValue(QStringLiteral("CsvImport/geometry"), saveGeometry());
}

void CsvImport::readSettings()
{
    restoreGeometry(programSettings().value(QStringLiteral("CsvImport/geometry")).toByteArray());
}

void CsvImport::doTranslateFile(const QString &path)
{
    CsvImportRun::doTranslateFile(path, db->getCurrentDataDir());
}

// ---- the run ----

CsvImportSettings CsvImport::collectSettings() const
{
    CsvImportSettings settings;
    settings.filePath = ui->FileToImport->text();
    settings.separator = separator();
    settings.textDelimiter = ui->TextClose->text();
    settings.firstHeaders = ui->FirstHeaders->isChecked();
    settings.removeHtml = ui->RemoveHtml->isChecked();
    settings.mode = ui->ImportModus->currentData().toInt();
    settings.updateField = ui->UpdateField->currentData().toString();
    settings.accountId = ui->AccountImport->currentIndex() >= 1 ? ui->AccountImport->currentData().toInt() : 0;
    for (const QComboBox *box : mappingBoxes) {
        if (box->currentIndex() >= 1)
            settings.mapping.append({box->property("column").toInt(), box->currentData().toString()});
    }
    settings.targetFolderId = targetFolderId;
    return settings;
}

QString CsvImport::missingAssignment(const CsvImportSettings &settings) const
{
    const QString needed = settings.mode == 0 ? QStringLiteral("title") : settings.updateField;
    for (const auto &column : settings.mapping) {
        if (!needed.isEmpty() && column.second == needed)
            return QString();
    }
    if (settings.mode == 0)
        return tr("Bitte weise eine Spalte dem Titel (title) zu, sonst entstehen leere Anzeigen.");
    return tr("Bitte weise eine Spalte dem Feld zu, über das aktualisiert wird (%1).").arg(settings.updateField);
}

struct CsvImport::RunResult
{
    CsvImportRun::Outcome outcome = CsvImportRun::Outcome::NotStarted;
    CsvImportRun::Counts counts;
};

// Runs on a pool thread with a connection of its own; what it tells the window goes
// queued to this thread, a question waits for its answer.
CsvImport::RunResult CsvImport::runOnThread(const CsvImportSettings &settings)
{
    RunResult result;
    QString connection;
    {
        Dbfunc threadDb(true, QStringLiteral("CsvImport"));
        connection = threadDb.connectionName();
        CsvImportRun run(&threadDb, nullptr);
        connect(&run, &CsvImportRun::changeFolderCount, this, &CsvImport::changeFolderCount);
        connect(&run, &CsvImportRun::sendaddNewsItem, this, &CsvImport::sendaddNewsItem);
        connect(&run, &CsvImportRun::sendNotification, this, &CsvImport::sendNotification);
        const std::shared_ptr<std::atomic<bool>> cancel = cancelRequested;
        CsvImportRun::Callbacks callbacks;
        // The run's texts are plain; a database error in them may quote values of the file.
        // Their blanks stay blanks, so the box can wrap them.
        callbacks.message = [this](const QString &text, int kind) {
            QMetaObject::invokeMethod(
                this,
                [this, text, kind] {
                    if (!destroying)
                        Statics::showMessage(this, Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal), kind);
                },
                Qt::QueuedConnection);
        };
        callbacks.question = [this, cancel](const QString &title, const QString &text) {
            bool yes = true;
            QMetaObject::invokeMethod(
                this,
                [this, cancel, &yes, &title, &text] {
                    // Every question of the run asks whether to stop: a cancelled run stops.
                    yes = cancel->load() || Statics::showQuestionDialog(this, title, Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
                },
                Qt::BlockingQueuedConnection);
            return yes;
        };
        callbacks.progress = [this](int value, int maximum) {
            QMetaObject::invokeMethod(
                this,
                [this, value, maximum] {
                    ui->progressBar->setMaximum(maximum);
                    ui->progressBar->setValue(value);
                },
                Qt::QueuedConnection);
        };
        callbacks.progressText = [this](const QString &text) {
            QMetaObject::invokeMethod(
                this, [this, text] { ui->progressBar->setFormat(text.isEmpty() ? QStringLiteral("%p%") : text); },
                Qt::QueuedConnection);
        };
        callbacks.cancelRequested = [cancel] { return cancel->load(); };
        callbacks.openLog = [this](const QString &path) {
            QMetaObject::invokeMethod(
                this, [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }, Qt::QueuedConnection);
        };
        run.setCallbacks(callbacks);
        result.outcome = run.run(settings);
        result.counts = run.counts();
    }
    QSqlDatabase::removeDatabase(connection);
    return result;
}

void CsvImport::on_buttonBox_accepted()
{
    if (running)
        return;
    const CsvImportSettings settings = collectSettings();
    const QString missing = missingAssignment(settings);
    if (!missing.isEmpty()) {
        Statics::showMessage(this, missing, 1);
        return;
    }
    saveSettings();
    if (!db->setOption(QStringLiteral("lastimporturl"), ui->URLField->text()))
        qWarning().noquote() << "Import address not remembered:" << db->lastError;

    SetEnabledAll(false);
    running = true;
    cancelRequested->store(false);
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    // Another file opened meanwhile would replace the mapping the run is using.
    ui->toolButton->setEnabled(false);
    ui->toolButtonURL->setEnabled(false);
    if (!runWatcher) {
        runWatcher = new QFutureWatcher<RunResult>(this);
        connect(runWatcher, &QFutureWatcherBase::finished, this, &CsvImport::runEnded);
    }
    runWatcher->setFuture(QtConcurrent::run([this, settings] { return runOnThread(settings); }));
}

void CsvImport::runEnded()
{
    const RunResult result = runWatcher->result();
    running = false;
    const CsvImportRun::Counts &counts = result.counts;
    changed = changed || counts.rows() > 0;
    const CsvImportRun::Outcome outcome = result.outcome;
    if (outcome == CsvImportRun::Outcome::NotStarted || outcome == CsvImportRun::Outcome::Aborted) {
        endRun();
        SetEnabledAll(true);
        if (outcome == CsvImportRun::Outcome::NotStarted)
            ui->AccountImport->setFocus();
        return;
    }
    SaveFileSettings();
    endRun();
    // A run that ended early says what went in, so that the rest can follow without doubles.
    if (outcome == CsvImportRun::Outcome::Cancelled || outcome == CsvImportRun::Outcome::Stopped)
        Statics::showMessage(this, CsvImportRun::stopText(counts), 1);
    done(outcome == CsvImportRun::Outcome::Cancelled ? QDialog::Rejected : QDialog::Accepted);
}

void CsvImport::endRun()
{
    ui->progressBar->hide();
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->toolButton->setEnabled(true);
    ui->toolButtonURL->setEnabled(true);
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(true);
}

void CsvImport::on_buttonBox_rejected()
{
    if (running) {
        // The run stops before its next row and ends the dialog itself.
        cancelRequested->store(true);
        ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
        return;
    }
    saveSettings();
    QDialog::reject();
}

void CsvImport::reject()
{
    on_buttonBox_rejected();
}

void CsvImport::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-import"), QString());
}
