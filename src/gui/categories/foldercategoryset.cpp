#include "categories/foldercategoryset.h"
#include "ui_foldercategoryset.h"

#include "categories/categories.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QSettings>

namespace {
const char kGeometryKey[] = "FolderCategorySet/geometry";

// NOT NULL columns refuse a null text on MySQL.
QString text(const QString &value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

QSettings settingsStore()
{
    return QSettings(QStringLiteral("Pellicor"), QStringLiteral("AdverdoV2"));
}
}

FolderCategorySet::FolderCategorySet(QWidget *parent, int folderId, QString externalId, const QString &folderName)
    : QDialog(parent)
    , ui(new Ui::FolderCategorySet)
    , m_folderId(folderId)
    , m_externalId(std::move(externalId))
    , m_folderName(folderName)
    , m_db(new Dbfunc(true, QStringLiteral("FolderCategorySetDB")))
{
    ui->setupUi(this);
    m_markets = {
        {ui->tabEbay, ui->ebayGridLayout, QStringLiteral("ebay kleinanzeigen"), QStringLiteral("ebay Kleinanzeigen"),
         QStringLiteral("ebay"), QStringLiteral("categoryid"), QStringLiteral("attribute"), QString()},
        {ui->tabMarktde, ui->gridLayoutMarkt, PlatformId::marktDe(), PlatformId::marktDe(), QStringLiteral("markt"),
         QStringLiteral("marktdecatid"), QStringLiteral("marktdecatattr"), QString()},
        {ui->tabQuoka, ui->gridLayoutQuoka, QStringLiteral("Quoka"), QStringLiteral("Quoka"), QStringLiteral("quoka"),
         QStringLiteral("quokacatid"), QStringLiteral("quokacatattr"), QString()},
        {ui->tabShpock, ui->gridLayoutShpock, PlatformId::shpock(), PlatformId::shpock(), QStringLiteral("shpock"),
         QString(), QString(), PlatformId::shpock()},
        {ui->tabWillhaben, ui->gridLayoutWillhaben, PlatformId::willhaben(), PlatformId::willhaben(),
         QStringLiteral("willhaben"), QString(), QString(), PlatformId::willhaben()},
    };

    const DbRow folder = m_db->selectLossy(QStringLiteral("SELECT * FROM folders WHERE id=?"), {m_folderId}).value(0);
    for (Market &market : m_markets) {
        market.categoryId = text(folder.value(QStringLiteral("cat_") + market.column).toString());
        market.categoryText = text(folder.value(QStringLiteral("cat_text_") + market.column).toString());
        market.attributes = text(folder.value(QStringLiteral("attr_") + market.column).toString());
        const int accounts = m_db->selectCountLossy(QStringLiteral("SELECT id FROM accounts WHERE platform LIKE ?"),
                                               {market.accountPlatform});
        // Disabling the current tab moves on to the next one; no chooser is made for that.
        const QSignalBlocker quiet(ui->tabWidget);
        ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(market.tab), accounts > 0);
    }
    restoreGeometry(settingsStore().value(QLatin1String(kGeometryKey)).toByteArray());

    // The eBay Kleinanzeigen chooser exists from the start, even on a disabled tab.
    ui->tabWidget->setCurrentIndex(0);
    on_tabWidget_currentChanged(0);
}

FolderCategorySet::~FolderCategorySet()
{
    delete ui;
    m_db->deleteLater();
}

void FolderCategorySet::on_tabWidget_currentChanged(int index)
{
    for (Market &market : m_markets) {
        if (ui->tabWidget->indexOf(market.tab) != index || market.chooser)
            continue;
        market.chooser = new Categories(m_db, market.categoryId, market.attributes, market.platform, this);
        market.layout->addWidget(market.chooser);
        market.chooser->setCatEnabled(true);
        market.chooser->loadSuccCategories(m_folderName);
    }
}

void FolderCategorySet::on_buttonBox_clicked(QAbstractButton *button)
{
    if (ui->buttonBox->buttonRole(button) != QDialogButtonBox::ResetRole)
        return;
    // Only the folder's defaults go; its ads keep the categories they have.
    m_db->executeSQL(QStringLiteral("UPDATE folders SET cat_shpock='', cat_ebay='', cat_markt='', cat_quoka='', "
                                    "cat_willhaben='' WHERE id=?"),
                     {m_folderId});
    done(3);
}

void FolderCategorySet::on_buttonBox_helpRequested()
{
    Statics::openUrl(qApp->property("helpurl").toString() + QStringLiteral("/help-autokat"), QString());
}

void FolderCategorySet::reject()
{
    saveGeometrySetting();
    QDialog::reject();
}

void FolderCategorySet::accept()
{
    saveGeometrySetting();
    const bool started = m_db->beginWork();
    bool ok = true;
    for (Market &market : m_markets) {
        if (market.chooser && !market.chooser->getSelectedCategory().isEmpty()) {
            market.categoryId = market.chooser->getSelectedCategory();
            market.attributes = text(market.chooser->saveAll());
            // A chooser whose tree has not selected the category yet knows no path for it.
            const QString path = market.chooser->getSelectedCategoryText();
            if (!path.isEmpty())
                market.categoryText = path;
        }
        if (market.categoryId.isEmpty())
            continue;
        ok = ok
             && m_db->executeSQL(QStringLiteral("UPDATE folders SET cat_%1=?, cat_text_%1=?, attr_%1=? WHERE id=?")
                                     .arg(market.column),
                                 {market.categoryId, market.categoryText, market.attributes, m_folderId})
             && applyToAds(market);
    }
    if (!m_db->endWork(started, ok)) {
        Statics::showMessage(this, tr("Die Kategorien konnten nicht gespeichert werden."), 2);
        return;
    }
    done(1);
}

bool FolderCategorySet::applyToAds(const Market &market)
{
    if (!market.itemIdColumn.isEmpty()) {
        const QString assign = QStringLiteral("UPDATE items SET %1=?, %2=? WHERE ").arg(market.itemIdColumn,
                                                                                       market.itemAttributeColumn);
        // The ads of the shop articles filed under this folder, then the folder's own.
        return m_db->executeSQL(assign + QStringLiteral("externalid IN (SELECT item_id FROM itemstofolders "
                                                        "WHERE folder_id=?)"),
                                {market.categoryId, market.attributes, m_externalId})
               && m_db->executeSQL(assign + QStringLiteral("folder=?"),
                                   {market.categoryId, market.attributes, m_folderId});
    }

    QList<int> ads;
    const QString shopAds = QStringLiteral("SELECT items.id FROM itemstofolders, items WHERE itemstofolders.folder_id=? "
                                           "AND items.externalid=itemstofolders.item_id");
    for (const DbRow &row : m_db->selectLossy(shopAds, {m_externalId}))
        ads << row.value(QStringLiteral("id")).toInt();
    for (const DbRow &row : m_db->selectLossy(QStringLiteral("SELECT id FROM items WHERE folder=?"), {m_folderId}))
        ads << row.value(QStringLiteral("id")).toInt();
    for (int ad : qAsConst(ads)) {
        const QString row = m_db->selectOneLossy(
            QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype=? AND ip_parentid=?"),
            {market.platformType, ad});
        // An ad without a posting row gets one that is switched off and carries only the category.
        const bool written =
            row.isEmpty()
                ? m_db->executeSQL(QStringLiteral("INSERT INTO ip_items_platforms (ip_platformtype, ip_parentid, "
                                                  "ip_catid, ip_cattext, ip_active, ip_catattr) "
                                                  "VALUES (?, ?, ?, ?, 0, ?)"),
                                   {market.platformType, ad, market.categoryId, market.categoryText,
                                    market.attributes})
                : m_db->executeSQL(QStringLiteral("UPDATE ip_items_platforms SET ip_catid=?, ip_cattext=?, "
                                                  "ip_catattr=? WHERE ip_id=?"),
                                   {market.categoryId, market.categoryText, market.attributes, row.toInt()});
        if (!written)
            return false;
    }
    return true;
}

void FolderCategorySet::saveGeometrySetting()
{
    settingsStore().setValue(QLatin1String(kGeometryKey), saveGeometry());
}
