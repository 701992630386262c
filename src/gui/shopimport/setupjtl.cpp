#include "shopimport/setupjtl.h"

#include "ui_setupjtl.h"

#include "adlist/foldernode.h"
#include "common/outsidetext.h"
#include "common/statics.h"
#include "shopimport/jtlconnection.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"

#include <QComboBox>
#include <QDebug>
#include <QPushButton>
#include <QTreeWidget>

namespace {
const char kConnection[] = "fromSetup";
const int kEbayPlatform = 30;
const int kShopPlatform = 2;
} // namespace

SetupJtl::SetupJtl(int id, QWidget *parent)
    : ShopSetupDialog(parent)
    , ui(new Ui::SetupJtl)
{
    ui->setupUi(this);
    Statics::FixLineStyle(ui->line);
    Statics::FixLineStyle(ui->line_4);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &SetupJtl::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &SetupJtl::reject);
    ui->ErrorLabel->hide();
    ui->tabWidget->setCurrentIndex(0);
    ui->Databasename->setText(QStringLiteral("eazybusiness"));
    setAccountBoxes({ui->accountEbayBox, ui->accountMarktBox, ui->accountQuokaBox, ui->accountShpockBox,
                     ui->accountWillhabenBox});
    ui->NoVariants->setChecked(true);
    ui->Overwrite->setChecked(true);
    m_database = std::make_unique<Dbfunc>(true, QStringLiteral("SetupJtl"));
    setPictureAccount(0);

    const QList<QPair<int, QString>> prices{{-10, tr("Standard Endkundenpreis")},
                                            {-9, tr("UVP")},
                                            {-8, tr("eBay Standard Preis")},
                                            {-7, tr("Amazon Standard Preis")}};
    for (const auto &entry : prices)
        ui->PriceField->addItem(entry.second, entry.first);
    const QList<QPair<int, QString>> descriptions{{-10, tr("Kurzbeschreibung")},
                                                  {-9, tr("Langbeschreibung")},
                                                  {-30, tr("eBay Kurzbeschreibung")},
                                                  {-31, tr("eBay Langbeschreibung")},
                                                  {-50, tr("Amazon Kurzbeschreibung")},
                                                  {-51, tr("Amazon Langbeschreibung")},
                                                  {-10000, tr("Drucken/Mailen/Faxen Kurzbeschreibung")},
                                                  {-10001, tr("Drucken/Mailen/Faxen Langbeschreibung")}};
    for (const auto &entry : descriptions)
        ui->DescField->addItem(entry.second, entry.first);
    ui->TitleField->addItem(tr("Standard Titel"), 0);
    addStockCodes(ui->StockField);
    ui->ImagesFrom->addItem(tr("Alle Bilder"), 1);
    on_ImagesFrom_currentIndexChanged(0);
    applyConnectionMode();
    setTested(false);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tabCat), false);

    const DbRow row = readRow(*m_database, id);
    if (!row.isEmpty()) {
        loadRow(row);
        m_id = id;
    }
    adjustSize();
    ui->InstanceName->setFocus();
}

SetupJtl::~SetupJtl()
{
    if (m_database)
        m_database->closeJtl();
    delete ui;
}

void SetupJtl::loadRow(const DbRow &row)
{
    m_loading = true;
    auto text = [&row](const char *column) { return row.value(QLatin1String(column)).toString(); };
    auto number = [&text](const char *column) { return text(column).toInt(); };
    ui->InstanceName->setText(text("extapis_name"));
    ui->Hostname->setText(text("extapis_field1"));
    ui->Port->setValue(number("extapis_field2"));
    ui->Databasename->setText(text("extapis_field3"));
    ui->Username->setText(text("extapis_field4"));
    ui->Password->setText(unscrambled(text("extapis_field5"), CryptKeys::shopKey()));
    const int access = number("extapis_field6");
    if (access >= 0 && access < ui->AuthType->count())
        ui->AuthType->setCurrentIndex(access);
    ui->ConnectionString->setPlainText(text("extapis_field7"));
    presetAccounts(row);
    ui->FixText->setPlainText(text("extapis_fixtext"));
    ui->FixText->document()->setModified(false);
    const int stock = number("extapis_nostockaction");
    restoreCode(ui->StockField, stock == 0 ? -10 : stock);
    if (!ui->ConnectionString->toPlainText().isEmpty())
        ui->ConnectionType_2->setChecked(true);
    // the lists read from the Wawi must be there before the stored codes are looked up
    doConnectionTest(false);
    m_category = number("extapis_field10");
    ui->NoVariants->setChecked(text("extapis_field15") == QLatin1String("1"));
    const int price = number("extapis_field8");
    const int description = number("extapis_field9");
    const int picture = number("extapis_field13");
    setPictureAccount(number("extapis_field14"));
    restoreCode(ui->ImagesFrom, picture == 0 ? 1 : picture);
    restoreCode(ui->PriceField, price == 0 ? -10 : price);
    restoreCode(ui->DescField, description == 0 ? -10 : description);
    restoreCode(ui->TitleField, number("extapis_field16"));
    ui->AutoRoundDown->setChecked(text("extapis_field11") == QLatin1String("1"));
    ui->AutoHeaderText->setPlainText(text("extapis_field12"));
    ui->Overwrite->setChecked(number("extapis_overwrite_all") == 1);
    ui->AddNewAuto->setChecked(number("extapis_add_new_auto") == 1);
    m_loading = false;
}

// ---- connection ----

void SetupJtl::applyConnectionMode()
{
    const bool server = ui->ConnectionType_1->isChecked();
    for (QWidget *field : {static_cast<QWidget *>(ui->Hostname), static_cast<QWidget *>(ui->Port),
                           static_cast<QWidget *>(ui->AuthType), static_cast<QWidget *>(ui->Databasename)})
        field->setEnabled(server);
    const bool credentials = server && ui->AuthType->currentIndex() == 1;
    ui->Username->setEnabled(credentials);
    ui->Password->setEnabled(credentials);
    ui->ConnectionString->setEnabled(!server);
}

void SetupJtl::on_ConnectionType_1_toggled(bool)
{
    applyConnectionMode();
}

void SetupJtl::on_ConnectionType_2_toggled(bool)
{
    applyConnectionMode();
}

void SetupJtl::on_AuthType_currentIndexChanged(int)
{
    applyConnectionMode();
}

QString SetupJtl::buildConnectionString() const
{
    const QString manual = ui->ConnectionType_2->isChecked() ? ui->ConnectionString->toPlainText() : QString();
    return Shopware::jtlConnectionString(manual, ui->AuthType->currentIndex(), ui->Hostname->text(),
                                         ui->Port->value(), ui->Databasename->text(), ui->Username->text(),
                                         ui->Password->text());
}

void SetupJtl::setTested(bool tested)
{
    m_tested = tested;
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(tested);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tab_2), tested);
}

void SetupJtl::doConnectionTest(bool announce)
{
    const QString connection = buildConnectionString();
    m_tested = false;
    bool opened;
    {
        ShopCheckRunning running;
        opened = m_database->connectToJtl(connection, QLatin1String(kConnection));
        if (opened) {
            ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tabCat), true);
            ui->ErrorLabel->hide();
            const int language = m_database->getJtlLanguage();
            if (ui->DescField->count() <= 8)
                appendCoded(ui->DescField, m_database->getJtlIndividualFieldNames(language, false));
            if (ui->TitleField->count() <= 1)
                appendCoded(ui->TitleField, m_database->getJtlIndividualFieldNames(language, false));
            if (ui->PriceField->count() <= 4)
                appendCoded(ui->PriceField, m_database->getJtlIndividualFieldNames(language, true));
            if (ui->ImagesFrom->count() <= 1) {
                const QMap<int, QString> platforms = m_database->getJTLPlattforms();
                for (auto it = platforms.cbegin(); it != platforms.cend(); ++it) {
                    if (it.key() != 1) // "Alle Bilder" stands for it
                        ui->ImagesFrom->addItem(it.value(), it.key());
                }
            }
            m_database->closeJtl();
        }
    }
    if (opened) {
        if (announce)
            Statics::showMessage(this, tr("Die Verbindung zur SQL Datenbank wurde erfolgreich hergestellt"), 0);
    } else {
        // The string may carry the password: shown and logged only masked.
        const QString masked = maskedJtlConnection(connection);
        qWarning().noquote() << "JTL-Wawi connection test failed:" << m_database->externalError << masked;
        setOutsideText(ui->ErrorLabel, tr("Es konnte keine Verbindung zur SQL-Datenbank hergestellt werden: %1 (%2)"),
                       {m_database->externalError, masked});
        ui->ErrorLabel->show();
        ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tabCat), false);
    }
    setTested(opened);
}

void SetupJtl::on_ConnectionTestButton_clicked()
{
    doConnectionTest(true);
    ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(ui->tabCat), m_tested);
}

// ---- coded lists ----

void SetupJtl::appendCoded(QComboBox *box, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const int split = entry.indexOf(QLatin1String("!!!"));
        if (split < 0)
            continue;
        box->addItem(entry.mid(split + 3), entry.left(split).toInt());
    }
}

void SetupJtl::restoreCode(QComboBox *box, int code)
{
    // A code the list does not offer shows no entry rather than a wrong one.
    box->setCurrentIndex(box->findData(code));
}

int SetupJtl::currentCode(const QComboBox *box)
{
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

// ---- pictures ----

int SetupJtl::pictureAccount() const
{
    return ui->ImagesFrom->property("account").toInt();
}

void SetupJtl::setPictureAccount(int account)
{
    ui->ImagesFrom->setProperty("account", account);
}

void SetupJtl::on_ImagesFrom_currentIndexChanged(int index)
{
    ui->ImagesFromAccount->clear();
    if (index < 1) {
        ui->ImagesFromAccount->hide();
        ui->ImagesFromAccountLabel->hide();
        if (!m_loading)
            setPictureAccount(0);
        return;
    }
    ui->ImagesFromAccount->addItem(tr("Alle Konten"), 0);
    ui->ImagesFromAccount->show();
    ui->ImagesFromAccountLabel->show();
    const int source = ui->ImagesFrom->itemData(index).toInt();
    if (source != kEbayPlatform && source != kShopPlatform)
        return;
    const int account = pictureAccount();
    if (!m_database->connectToJtl(buildConnectionString(), QLatin1String(kConnection))) {
        ui->ImagesFromAccount->addItem(tr("Unbekannter Eintrag"), account);
        ui->ImagesFromAccount->setCurrentIndex(ui->ImagesFromAccount->count() - 1);
        return;
    }
    const QMap<int, QString> accounts =
        source == kEbayPlatform ? m_database->getJTLeBayAccounts() : m_database->getJTLShopAccounts();
    m_database->closeJtl();
    for (auto it = accounts.cbegin(); it != accounts.cend(); ++it)
        ui->ImagesFromAccount->addItem(it.value(), it.key());
    const int found = ui->ImagesFromAccount->findData(account);
    if (found >= 0)
        ui->ImagesFromAccount->setCurrentIndex(found);
}

void SetupJtl::on_ImagesFromAccount_currentIndexChanged(int index)
{
    if (index >= 0 && !m_loading)
        setPictureAccount(ui->ImagesFromAccount->itemData(index).toInt());
}

// ---- categories ----

void SetupJtl::on_tabWidget_currentChanged(int index)
{
    if (index == ui->tabWidget->indexOf(ui->tabCat)) {
        if (ui->CatTree->topLevelItemCount() == 0)
            loadJtlCategories(m_category);
        ui->CatTree->setFocus();
    }
}

QTreeWidgetItem *SetupJtl::addCategoryItem(QTreeWidgetItem *item, const FolderNode &node, int selectId)
{
    item->setText(0, node.name);
    item->setData(0, Qt::UserRole, node.id);
    item->setData(0, Qt::UserRole + 1, node.modul);
    if (node.id == selectId) {
        ui->CatTree->clearSelection();
        item->setSelected(true);
    }
    return item;
}

void SetupJtl::loadJtlCategories(int selectId)
{
    if (!m_database->connectToJtl(buildConnectionString(), QLatin1String(kConnection)))
        return;
    QStringList ids;
    const QList<FolderNode *> nodes = m_database->getJtlCategories(0, ids);
    m_database->closeJtl();
    // Children by parent, each in list order: one pass over the list instead of one per item.
    ChildMap children;
    for (const FolderNode *node : nodes)
        children[node->modul].append(node);

    ui->CatTree->setUpdatesEnabled(false);
    ui->CatTree->clear();
    auto *all = new QTreeWidgetItem(ui->CatTree);
    all->setText(0, tr("Alle Kategorien synchronisieren"));
    all->setData(0, Qt::UserRole, 0);
    all->setData(0, Qt::UserRole + 1, 0);
    all->setSelected(true);
    for (const FolderNode *node : children.value(0)) {
        if (node->id == 0)
            continue;
        QTreeWidgetItem *item = addCategoryItem(new QTreeWidgetItem(ui->CatTree), *node, selectId);
        loadJtlChildCats(item, node->id, children, selectId);
    }
    ui->CatTree->setUpdatesEnabled(true);
    qDeleteAll(nodes);
}

void SetupJtl::loadJtlChildCats(QTreeWidgetItem *parentItem, int parentId, const ChildMap &children, int selectId)
{
    // Depth-first without recursion: a deep chain of categories must not exhaust the stack.
    QList<QPair<QTreeWidgetItem *, int>> pending{{parentItem, parentId}};
    while (!pending.isEmpty()) {
        const QPair<QTreeWidgetItem *, int> current = pending.takeLast();
        const QList<const FolderNode *> below = children.value(current.second);
        for (const FolderNode *node : below) {
            if (node->id == current.second)
                continue; // a category that names itself as parent
            QTreeWidgetItem *item = addCategoryItem(new QTreeWidgetItem(current.first), *node, selectId);
            if (children.contains(node->id))
                pending.append({item, node->id});
        }
        current.first->setExpanded(current.first->childCount() > 0);
    }
}

void SetupJtl::on_CatTree_clicked(const QModelIndex &)
{
    const QList<QTreeWidgetItem *> selected = ui->CatTree->selectedItems();
    if (!selected.isEmpty())
        m_category = selected.first()->data(0, Qt::UserRole).toInt();
}

// ---- saving ----

void SetupJtl::accept()
{
    if (ui->InstanceName->text().isEmpty()) {
        Statics::showMessage(this, tr("Du musst eine Schnittstellenbezeichnung angeben"), 1);
        ui->tabWidget->setCurrentIndex(0);
        ui->InstanceName->setFocus();
        return;
    }
    if (!checkTargetAccount(targetAccountMessage()))
        return;
    if (!m_tested) {
        Statics::showMessage(this, tr("Vor dem Speichern muss ein erfolgreicher Verbindungstest durchgeführt werden"),
                             1);
        return;
    }
    if (ui->ConnectionType_1->isChecked())
        ui->ConnectionString->clear();
    const bool fixTextEdited = ui->FixText->document()->isModified();
    QString manual = ui->ConnectionString->toPlainText().trimmed();
    manual.remove(QLatin1Char('\r'));
    manual.remove(QLatin1Char('\n'));

    QVariantMap values;
    values.insert(QStringLiteral("extapis_nostockaction"), currentCode(ui->StockField));
    values.insert(QStringLiteral("extapis_field10"), QString::number(m_category));
    values.insert(QStringLiteral("extapis_field11"), ui->AutoRoundDown->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("extapis_overwrite_all"), ui->Overwrite->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("extapis_add_new_auto"), ui->AddNewAuto->isChecked() ? 1 : 0);
    values.insert(QStringLiteral("extapis_field12"), ui->AutoHeaderText->toPlainText());
    values.insert(QStringLiteral("extapis_field1"), ui->Hostname->text());
    values.insert(QStringLiteral("extapis_field2"), QString::number(ui->Port->value()));
    values.insert(QStringLiteral("extapis_field3"), ui->Databasename->text());
    values.insert(QStringLiteral("extapis_field4"), ui->Username->text());
    values.insert(QStringLiteral("extapis_field5"), scrambled(ui->Password->text(), CryptKeys::shopKey()));
    values.insert(QStringLiteral("extapis_field6"), QString::number(ui->AuthType->currentIndex()));
    values.insert(QStringLiteral("extapis_field7"), manual);
    values.insert(QStringLiteral("extapis_name"), ui->InstanceName->text());
    values.insert(QStringLiteral("extapis_fixtext"), ui->FixText->toPlainText());
    values.insert(QStringLiteral("extapis_field8"), QString::number(currentCode(ui->PriceField)));
    values.insert(QStringLiteral("extapis_field9"), QString::number(currentCode(ui->DescField)));
    values.insert(QStringLiteral("extapis_field16"), QString::number(currentCode(ui->TitleField)));
    values.insert(QStringLiteral("extapis_field13"), QString::number(currentCode(ui->ImagesFrom)));
    values.insert(QStringLiteral("extapis_field14"), QString::number(pictureAccount()));
    values.insert(QStringLiteral("extapis_field15"), ui->NoVariants->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    values.insert(QStringLiteral("extapis_type"), QStringLiteral("jtl"));
    addAccountValues(values);

    Dbfunc &db = *m_database;
    const bool isNew = m_id <= 0;
    if (isNew)
        values.insert(QStringLiteral("extapis_uid"), newUid(db, ui->InstanceName->text()));
    const DbRow before = readRow(db, m_id);
    if (!writeRow(db, values, tr("Schnittstelle konnte nicht angelegt werden: %1"),
                  tr("Schnittstelle konnte nicht aktualisiert werden: %1"), 0))
        return;
    rereadIfChanged(db, before, ui->Overwrite->isChecked(), fixTextEdited,
                    {QStringLiteral("extapis_field8"), QStringLiteral("extapis_field9"), QStringLiteral("extapis_field11"),
                     QStringLiteral("extapis_field12"), QStringLiteral("extapis_field13"),
                     QStringLiteral("extapis_field14")});
    done(QDialog::Accepted);
}

void SetupJtl::on_buttonBox_helpRequested()
{
    openHelp(helpUrl(QStringLiteral("/help-jtl")));
}
