#include "editor/additem.h"

#include "categories/categories.h"
#include "common/statics.h"
#include "ui_additem.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPalette>
#include <QTextCursor>

namespace {
const char kModified[] = "modified";

int ebayTitleLimit()
{
    const QVariant value = qApp->property("ebaymaxlegth");
    return value.isValid() ? value.toInt() : 65;
}
}

QString AddItem::setZeroIfEmpty(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("0") : text;
}

void AddItem::setPrice(bool enabled)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->price), static_cast<QWidget *>(ui->pricetype_0),
                            static_cast<QWidget *>(ui->pricetype_1), static_cast<QWidget *>(ui->pricetype_2),
                            static_cast<QWidget *>(ui->pricetype_3), static_cast<QWidget *>(ui->pricetype_4)})
        widget->setEnabled(enabled);
}

int AddItem::getCurrentShpockAccountId()
{
    return setZeroIfEmpty(ui->account_shpock->currentData().toString()).toInt();
}

// A field the user changed in batch mode: saving copies only marked fields.
void AddItem::markChanged(QWidget *field, bool lightOnly)
{
    if (!ui->bundleFrame->isVisibleTo(this))
        return;
    const QColor tint = (!lightOnly && Statics::IsDarkColorScheme()) ? QColor(23, 94, 164) : QColor(255, 255, 214);
    QPalette palette = field->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(tint));
    field->setPalette(palette);
    field->setAccessibleDescription(QString::fromLatin1(kModified));
}

void AddItem::on_title_textEdited(const QString &) { markChanged(ui->title); }
void AddItem::on_price_textEdited(const QString &) { markChanged(ui->price); }
void AddItem::on_myname_textEdited(const QString &) { markChanged(ui->myname); }
void AddItem::on_myphone_textEdited(const QString &) { markChanged(ui->myphone); }
void AddItem::on_street_textEdited(const QString &) { markChanged(ui->street); }
void AddItem::on_sku_textEdited(const QString &) { markChanged(ui->sku); }
void AddItem::on_postalcode_textEdited(const QString &) { markChanged(ui->postalcode); }
void AddItem::on_notes_textChanged() { markChanged(ui->notes); }
void AddItem::on_free01_textEdited(const QString &) { markChanged(ui->free01); }
void AddItem::on_free02_textEdited(const QString &) { markChanged(ui->free02); }
void AddItem::on_free03_textEdited(const QString &) { markChanged(ui->free03); }
void AddItem::on_free04_textEdited(const QString &) { markChanged(ui->free04); }
void AddItem::on_free05_textEdited(const QString &) { markChanged(ui->free05); }
void AddItem::on_TrackingEdit_textEdited(const QString &) { markChanged(ui->TrackingEdit); }
void AddItem::on_land_textChanged(const QString &) { markChanged(ui->land); }
void AddItem::on_AutoResponder_textChanged() { markChanged(ui->AutoResponder, true); }

void AddItem::on_desc_textChanged()
{
    const QString text = ui->desc->toPlainText();
    ui->DescLabel->setText(text.isEmpty() ? tr("Beschreibung *") : tr("Beschreibung (%1 Zeichen) *").arg(text.length()));
    markChanged(ui->desc);
}

void AddItem::on_myname_textChanged(const QString &text)
{
    ui->NameLabel->setText(tr("Name (%1/%2)").arg(text.length()).arg(ui->myname->maxLength()));
}

void AddItem::on_myphone_textChanged(const QString &text)
{
    ui->PhoneLabel->setText(tr("Telefon (%1/%2)").arg(text.length()).arg(ui->myphone->maxLength()));
}

void AddItem::on_ShpockTitle_textChanged(const QString &text)
{
    ui->ShpockTitleLabel->setText(tr("Eigener Titel (%1/%2)").arg(text.length()).arg(ui->ShpockTitle->maxLength()));
}

void AddItem::on_title_textChanged(const QString &)
{
    const int ebayLimit = ebayTitleLimit();
    const bool ebay = ui->ebay_active->isChecked();
    const bool marktde = ui->marktde_active->isChecked();
    const bool quoka = ui->quoka_active->isChecked();
    const bool gebraucht = ui->gebraucht_active->isChecked();
    const bool shpock = ui->shpock_active->isChecked();
    const bool locanto = ui->locanto_active->isChecked();
    const bool willhaben = ui->willhaben_active->isChecked();

    int limit = 255;
    if (ebay || marktde || quoka || gebraucht || shpock || locanto || willhaben) {
        limit = locanto ? 54 : 45;
        if (ebay)
            limit = qMax(limit, ebayLimit);
        if (gebraucht)
            limit = qMax(limit, 80);
        if (quoka)
            limit = qMax(limit, 100);
        if (marktde || willhaben)
            limit = 255;
    }
    ui->TitleInfo->hide();
    if (isBatch()) {
        ui->TitleInfo->show();
        limit = 255;
    }
    if (limit != ui->title->maxLength())
        ui->title->setMaxLength(limit);

    const int length = ui->title->text().length();
    const QList<QPair<bool, int>> allowed{{shpock, 45}, {locanto, 54}, {ebay, ebayLimit}, {gebraucht, 80}, {quoka, 100}};
    for (const auto &platform : allowed) {
        if (platform.first && (isBatch() || platform.second < limit) && length > platform.second)
            ui->TitleInfo->show();
    }
    ui->TitleLabel->setText(tr("Titel (%1/%2) *").arg(length).arg(limit));

    ui->pricetype_3->setVisible(marktde);
    ui->pricetype_4->setVisible(marktde);

    if (willhaben && !isBatch() && ui->adtype->currentIndex() == 1) {
        Statics::showMessage(this,
                             tr("Für willhaben kann kein Gesuch erstellt werden, diese Funktion wird von der Plattform "
                                "nicht unterstützt. Ich ändere den Anzeigentyp auf") +
                                 QStringLiteral(" „") + tr("Ich biete an") + QStringLiteral("“"),
                             0);
        ui->adtype->setCurrentIndex(0);
        ui->adtype->setEnabled(false);
    } else {
        ui->adtype->setEnabled(!adtypeLocked);
    }

    const QString title = ui->title->text();
    if (fromTemplate)
        setWindowTitle(title.isEmpty() ? tr("Aus Vorlage") : tr("Aus Vorlage: %1").arg(title));
    else if (itemIds.isEmpty())
        setWindowTitle(title.isEmpty() ? tr("Neue Anzeige") : tr("Neue Anzeige: %1").arg(title));
    else if (itemIds.size() == 1)
        setWindowTitle(title.isEmpty() ? tr("Bearbeiten") : tr("Bearbeiten: %1").arg(title));
    else
        setWindowTitle(tr("Mehrere Anzeigen gebündelt bearbeiten"));
}

void AddItem::on_ebay_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_marktde_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_quoka_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_gebraucht_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_shpock_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_locanto_active_stateChanged(int) { on_title_textChanged(QString()); }
void AddItem::on_willhaben_active_stateChanged(int) { on_title_textChanged(QString()); }

void AddItem::toggleActivation(QCheckBox *box, bool checked)
{
    struct Platform
    {
        QCheckBox *box;
        QComboBox *account;
        Categories *chooser;
        bool changeable;
    };
    const QList<Platform> platforms{
        {ui->ebay_active, ui->account, ebayCategories, ebayChangeable},
        {ui->marktde_active, ui->account_marktde, marktdeCategories, marktdeChangeable},
        {ui->quoka_active, ui->account_quoka, quokaCategories, quokaChangeable},
        {ui->gebraucht_active, ui->account_gebraucht, gebrauchtCategories, gebrauchtChangeable},
        {ui->shpock_active, ui->account_shpock, shpockCategories, shpockChangeable},
        {ui->locanto_active, ui->account_locanto, locantoCategories, locantoChangeable},
        {ui->willhaben_active, ui->account_willhaben, willhabenCategories, willhabenChangeable}};
    for (const Platform &platform : platforms) {
        if (platform.box != box)
            continue;
        // An ad online on this marketplace keeps its account.
        const bool locked = (folderId == -9 || folderId == -7) && !itemIds.isEmpty() && !platform.changeable;
        if (!locked) {
            platform.account->setEnabled(checked);
            if (platform.chooser)
                platform.chooser->setCatEnabled(isBatch() || checked);
        }
    }
    if (box == ui->quoka_active)
        ui->ShipOptionQuoka->setEnabled(checked || isBatch());
}

void AddItem::on_ebay_active_toggled(bool checked) { toggleActivation(ui->ebay_active, checked); }
void AddItem::on_marktde_active_toggled(bool checked) { toggleActivation(ui->marktde_active, checked); }
void AddItem::on_quoka_active_toggled(bool checked) { toggleActivation(ui->quoka_active, checked); }
void AddItem::on_gebraucht_active_toggled(bool checked) { toggleActivation(ui->gebraucht_active, checked); }
void AddItem::on_shpock_active_toggled(bool checked) { toggleActivation(ui->shpock_active, checked); }
void AddItem::on_locanto_active_toggled(bool checked) { toggleActivation(ui->locanto_active, checked); }
void AddItem::on_willhaben_active_toggled(bool checked) { toggleActivation(ui->willhaben_active, checked); }

void AddItem::on_showContact_toggled(bool checked)
{
    if (!isBatch())
        ui->contactPanel->setVisible(checked);
}

void AddItem::on_showContact_stateChanged(int)
{
    if (!isBatch())
        return;
    const bool remove = ui->showContact->checkState() == Qt::Checked;
    for (QWidget *field : {static_cast<QWidget *>(ui->street), static_cast<QWidget *>(ui->postalcode),
                           static_cast<QWidget *>(ui->myname), static_cast<QWidget *>(ui->myphone)})
        field->setEnabled(!remove);
    ui->city->setEnabled(!remove && ui->city->count() > 1);
}

void AddItem::on_account_shpock_currentIndexChanged(const QString &text)
{
    if (!shpockCategories)
        return;
    qInfo().noquote() << "RELOAD SHPOCK CATS" + text;
    shpockCategories->loadCats();
}

void AddItem::on_account_quoka_currentIndexChanged(int index)
{
    if (!itemIds.isEmpty() || index < 0)
        return;
    const int account = ui->account_quoka->currentData().toInt();
    const QVariant code = qApp->property(QStringLiteral("quoka_ship_%1").arg(account).toUtf8().constData());
    if (!code.isValid())
        return;
    QString wanted;
    if (code.toString() == QLatin1String("p"))
        wanted = QStringLiteral("pick");
    else if (code.toString() == QLatin1String("s"))
        wanted = QStringLiteral("ship");
    else if (code.toString() == QLatin1String("ps"))
        wanted = QStringLiteral("pickship");
    const int entry = wanted.isEmpty() ? -1 : ui->ShipOptionQuoka->findData(wanted);
    if (entry >= 0)
        ui->ShipOptionQuoka->setCurrentIndex(entry);
}

void AddItem::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-neu"), QString());
}

void AddItem::on_AllesGross_clicked()
{
    QTextCursor cursor = ui->desc->textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.insertText(cursor.selectedText().toUpper().replace(QChar(0x2029), QLatin1Char('\n')));
}

void AddItem::on_Bullets_clicked()
{
    QTextCursor cursor = ui->desc->textCursor();
    if (!cursor.hasSelection())
        return;
    QString text = cursor.selectedText();
    text.replace(QChar(0x2029), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (!line.isEmpty())
            line.prepend(QStringLiteral("• "));
    }
    cursor.insertText(lines.join(QLatin1Char('\n')));
}

void AddItem::resetEditItems()
{
    fromTemplate = true;
    itemIds.clear();
    // The new ad has no status of its own.
    ui->statusFrame->hide();
    adtypeLocked = false;
    for (QWidget *widget :
         {static_cast<QWidget *>(ui->account), static_cast<QWidget *>(ui->ebay_active),
          static_cast<QWidget *>(ui->account_marktde), static_cast<QWidget *>(ui->marktde_active),
          static_cast<QWidget *>(ui->account_quoka), static_cast<QWidget *>(ui->quoka_active),
          static_cast<QWidget *>(ui->account_gebraucht), static_cast<QWidget *>(ui->gebraucht_active),
          static_cast<QWidget *>(ui->account_shpock), static_cast<QWidget *>(ui->shpock_active),
          static_cast<QWidget *>(ui->account_locanto), static_cast<QWidget *>(ui->locanto_active),
          static_cast<QWidget *>(ui->account_willhaben), static_cast<QWidget *>(ui->willhaben_active),
          static_cast<QWidget *>(ui->adtype)})
        widget->setEnabled(true);
    on_title_textChanged(QString());
}
