#include "adactions/endad.h"
#include "ui_endad.h"

#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QDebug>
#include <QPushButton>

namespace {

constexpr int kEndedFolder = -8;

} // namespace

EndAd::EndAd(QWidget *parent, bool onEbay, bool onMarkt, bool onKalaydo, bool onWillhaben, bool onShpock,
             bool onQuoka, int salePrice, int conversationId, QStringList adIds, int mode)
    : QDialog(parent)
    , ui(new Ui::EndAd)
{
    ui->setupUi(this);
    m_loading = true;
    m_platformQuestionOff = false;
    m_conversationId = conversationId;

    ui->treeWidget->setColumnCount(2);
    ui->treeWidget->setHeaderLabels({tr("Datum"), tr("Interessent")});
    Statics::FixLineStyle(ui->line_2);
    ui->Country->setText(tr("Deutschland"));
    ui->EndMarkt->setText(PlatformId::marktDe());

    const auto addSaleEntry = [this](bool flag, const QString &word) {
        if (flag)
            ui->SaleOn->addItem(tr("auf %1").arg(word), word);
    };
    addSaleEntry(onEbay, PlatformId::ebayKleinanzeigen());
    addSaleEntry(onMarkt, PlatformId::marktDe());
    addSaleEntry(onKalaydo, PlatformId::kalaydo());
    addSaleEntry(onQuoka, PlatformId::quoka());
    addSaleEntry(onShpock, PlatformId::shpock());
    addSaleEntry(onWillhaben, QStringLiteral("willhaben"));
    ui->SaleOn->addItem(tr("Anderweitig verkauft"), QStringLiteral(""));

    const bool fromPopUp = parent && qstrcmp(parent->metaObject()->className(), "ConversationPopUp") == 0;
    const bool noPlatformBoxes = mode == kEndedFolder || fromPopUp;
    ui->EndEbay->setHidden(!onEbay || noPlatformBoxes);
    ui->EndMarkt->setHidden(!onMarkt || noPlatformBoxes);
    ui->EndQuoka->setHidden(!onQuoka || noPlatformBoxes);
    ui->EndWillhaben->setHidden(!onWillhaben || noPlatformBoxes);
    ui->EndShpock->setHidden(!onShpock || noPlatformBoxes);
    const bool anyPlatform = onEbay || onMarkt || onKalaydo || onWillhaben || onShpock || onQuoka;
    if (!anyPlatform || noPlatformBoxes) {
        ui->label->hide();
        m_platformQuestionOff = true;
    }

    ui->IsSalePrice->setValue(salePrice);
    ui->SaleOn->setEnabled(ui->IsSale->isChecked());
    ui->NotEndPlease->setEnabled(ui->IsSale->isChecked());

    if (m_conversationId == 0) {
        new QTreeWidgetItem(ui->treeWidget, {QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-"),
                                             QStringLiteral("0")});
        fillConversations(adIds);
    }

    if (mode == kEndedFolder)
        ui->IsSale->setChecked(true);
    on_IsSale_toggled(ui->IsSale->isChecked());

    ui->treeWidget->resizeColumnToContents(0);
    ui->treeWidget->resizeColumnToContents(1);
    if (QTreeWidgetItem *first = ui->treeWidget->topLevelItem(0)) {
        ui->treeWidget->setCurrentItem(first);
        first->setSelected(true);
    }
    fitSize();
    updateOk();
    m_loading = false;
}

EndAd::~EndAd()
{
    delete ui;
}

// The buyers who wrote about these ads, newest first, read once on a connection of its own.
void EndAd::fillConversations(QStringList adIds)
{
    adIds.removeAll(QString());
    adIds.removeDuplicates();
    if (adIds.isEmpty())
        return;
    Dbfunc db(true, QStringLiteral("enditem"));
    QStringList marks;
    QVariantList values;
    for (const QString &id : qAsConst(adIds)) {
        marks << QStringLiteral("?");
        values << id;
    }
    const DbRead<DbRows> rows =
        db.select(QStringLiteral("SELECT id, platform, buyername, receiveddate FROM conversationsx WHERE adid IN (")
                      + marks.join(QStringLiteral(", ")) + QStringLiteral(") ORDER BY receiveddate DESC"),
                  values);
    // No buyers listed reads as nobody wrote: the list says why it is empty instead.
    if (!rows.ok()) {
        qWarning().noquote() << "Buyers of the ended ads could not be read:" << rows.error();
        m_buyersUnread = true;
        ui->treeWidgetLabe->setText(tr("Die Konversationen zu dieser Anzeige konnten nicht gelesen werden (%1), der "
                                       "Verkauf wird ohne Käufer gespeichert.")
                                        .arg(shownError(Dbfunc::failureCause(rows.error()))));
        ui->treeWidgetLabe->setWordWrap(true);
        return;
    }
    const QDate today = QDate::currentDate();
    for (const auto &row : rows.value()) {
        const QDateTime received = QDateTime::fromString(row.value(QStringLiteral("receiveddate")).toString(),
                                                         QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Column 0 and 1 are shown; 2 and 3 carry the marketplace and the conversation id.
        // Plain item texts: buyer names are never read as markup.
        new QTreeWidgetItem(ui->treeWidget, {dateLabel(received, today), row.value(QStringLiteral("buyername")).toString(),
                                             row.value(QStringLiteral("platform")).toString(),
                                             row.value(QStringLiteral("id")).toString()});
    }
}

QString EndAd::dateLabel(const QDateTime &received, const QDate &today)
{
    const QString day = received.date().toString(QStringLiteral("dd.MM.yyyy"));
    const QString time = received.toString(QStringLiteral("HH:mm"));
    const auto sameDay = [&day](const QDate &other) { return day == other.toString(QStringLiteral("dd.MM.yyyy")); };
    if (sameDay(today))
        return tr("Heute, %1").arg(time);
    if (sameDay(today.addDays(-1)))
        return tr("Gestern, %1").arg(time);
    if (sameDay(today.addDays(-2)))
        return tr("Vorgestern, %1").arg(time);
    return received.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

void EndAd::fitSize()
{
    setMinimumSize(0, 0);
    setMaximumSize(9999, 9999);
    adjustSize();
    setFixedSize(size());
}

bool EndAd::doEndEbay() const { return ui->EndEbay->isChecked() && ui->EndEbay->isEnabled(); }
bool EndAd::doEndMarkt() const { return ui->EndMarkt->isChecked() && ui->EndMarkt->isEnabled(); }
bool EndAd::doEndQuoka() const { return ui->EndQuoka->isChecked() && ui->EndQuoka->isEnabled(); }
bool EndAd::doEndShpock() const { return ui->EndShpock->isChecked() && ui->EndShpock->isEnabled(); }
bool EndAd::doEndWillhaben() const { return ui->EndWillhaben->isChecked() && ui->EndWillhaben->isEnabled(); }
bool EndAd::isSale() const { return ui->IsSale->isChecked(); }
int EndAd::getSalePrice() const { return ui->IsSale->isChecked() ? ui->IsSalePrice->value() : 0; }
QString EndAd::getSaleOn() const { return ui->SaleOn->currentData().toString(); }
bool EndAd::doNotEnd() const { return ui->NotEndPlease->isChecked(); }
bool EndAd::holtAb() const { return !ui->Verschicken->isChecked(); }
QString EndAd::getEmpf() const { return ui->Empf->text(); }
QString EndAd::getStreet() const { return ui->Street->text(); }
QString EndAd::getZip() const { return ui->Zip->text(); }
QString EndAd::getCity() const { return ui->City->text(); }
QString EndAd::getCountry() const { return ui->Country->text(); }
QString EndAd::getTracking() const { return ui->TrackingEdit->text(); }
int EndAd::getConversationId() const { return m_conversationId; }

SaleRecord EndAd::saleRecord() const
{
    SaleRecord record;
    record.recipient = getEmpf();
    record.street = getStreet();
    record.zip = getZip();
    record.city = getCity();
    record.country = getCountry();
    record.tracking = getTracking();
    record.saleOn = getSaleOn();
    record.salePrice = getSalePrice();
    record.conversationId = getConversationId();
    return record;
}

void EndAd::on_EndEbay_toggled(bool) { updateOk(); }
void EndAd::on_EndMarkt_toggled(bool) { updateOk(); }
void EndAd::on_EndQuoka_toggled(bool) { updateOk(); }
void EndAd::on_EndShpock_toggled(bool) { updateOk(); }
void EndAd::on_EndWillhaben_toggled(bool) { updateOk(); }

void EndAd::updateOk()
{
    bool enabled = m_platformQuestionOff || ui->IsSale->isChecked();
    if (!enabled) {
        enabled = (!ui->EndEbay->isHidden() && doEndEbay()) || (!ui->EndMarkt->isHidden() && doEndMarkt())
            || (!ui->EndQuoka->isHidden() && doEndQuoka()) || (!ui->EndShpock->isHidden() && doEndShpock())
            || (!ui->EndWillhaben->isHidden() && doEndWillhaben());
    }
    if (QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(enabled);
}

void EndAd::on_IsSale_toggled(bool checked)
{
    ui->treeWidget->setVisible(checked);
    ui->treeWidgetLabe->setVisible(checked);
    ui->SaleOn->setVisible(checked);
    ui->NotEndPlease->setVisible(checked);
    ui->Verschicken->setVisible(checked);
    ui->ShippingWidget->setVisible(checked && ui->Verschicken->isChecked());

    const bool onlyPlaceholder = ui->treeWidget->topLevelItemCount() <= 1;
    const bool showList = checked && m_conversationId == 0 && !onlyPlaceholder;
    ui->treeWidget->setVisible(showList);
    ui->treeWidgetLabe->setVisible(showList || (checked && m_buyersUnread));

    ui->IsSalePrice->setEnabled(checked);
    ui->SaleOn->setEnabled(checked);
    ui->treeWidget->setEnabled(ui->IsSale->isChecked() && ui->treeWidget->topLevelItemCount() > 1);

    for (QLineEdit *edit : {ui->Empf, ui->Street, ui->Zip, ui->City, ui->Country, ui->TrackingEdit})
        edit->setEnabled(checked);
    ui->NotEndPlease->setEnabled(checked);

    updateOk();
    fitSize();
}

void EndAd::on_NotEndPlease_toggled(bool checked)
{
    for (QCheckBox *box : {ui->EndEbay, ui->EndMarkt, ui->EndQuoka, ui->EndShpock, ui->EndWillhaben})
        box->setEnabled(!checked);
}

void EndAd::on_treeWidget_itemSelectionChanged()
{
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty() || m_loading)
        return;
    m_conversationId = selected.first()->text(3).toInt();
}

void EndAd::on_Verschicken_toggled(bool)
{
    on_IsSale_toggled(ui->IsSale->isChecked());
}
