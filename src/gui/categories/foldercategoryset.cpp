#include "categories/foldercategoryset.h"
#include "ui_foldercategoryset.h"

#include "categories/categories.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDebug>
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

    restoreGeometry(settingsStore().value(QLatin1String(kGeometryKey)).toByteArray());
    if (!readStored()) {
        // Empty choosers would store empty defaults over the folder's own.
        m_locked = true;
        ui->tabWidget->setEnabled(false);
        for (QAbstractButton *button : ui->buttonBox->buttons()) {
            const QDialogButtonBox::ButtonRole role = ui->buttonBox->buttonRole(button);
            button->setEnabled(role == QDialogButtonBox::RejectRole || role == QDialogButtonBox::HelpRole);
        }
        return;
    }

    // The eBay Kleinanzeigen chooser exists from the start, even on a disabled tab.
    ui->tabWidget->setCurrentIndex(0);
    on_tabWidget_currentChanged(0);
}

bool FolderCategorySet::readStored()
{
    const DbRead<DbRows> read = m_db->select(QStringLiteral("SELECT * FROM folders WHERE id=?"), {m_folderId});
    bool ok = read.ok();
    QString error = read.error();
    QVector<int> accounts;
    for (int i = 0; ok && i < m_markets.size(); ++i) {
        const DbRead<int> count = m_db->selectCount(QStringLiteral("SELECT id FROM accounts WHERE platform LIKE ?"),
                                                    {m_markets.at(i).accountPlatform});
        ok = count.ok();
        error = count.error();
        accounts << (ok ? count.value() : 0);
    }
    if (!ok) {
        qWarning().noquote() << "Folder categories could not be read:" << error;
        ui->label->setText(tr("Die Kategorien des Ordners können gerade nicht gelesen werden (%1). Bitte schließe "
                              "das Fenster und versuche es gleich noch einmal.")
                               .arg(shownError(Dbfunc::failureCause(error))));
        ui->label->setWordWrap(true);
        return false;
    }
    const DbRow folder = read.value().value(0);
    for (int i = 0; i < m_markets.size(); ++i) {
        Market &market = m_markets[i];
        market.categoryId = text(folder.value(QStringLiteral("cat_") + market.column).toString());
        market.categoryText = text(folder.value(QStringLiteral("cat_text_") + market.column).toString());
        market.attributes = text(folder.value(QStringLiteral("attr_") + market.column).toString());
        // Disabling the current tab moves on to the next one; no chooser is made for that.
        const QSignalBlocker quiet(ui->tabWidget);
        ui->tabWidget->setTabEnabled(ui->tabWidget->indexOf(market.tab), accounts.at(i) > 0);
    }
    return true;
}

FolderCategorySet::~FolderCategorySet()
{
    delete ui;
    m_db->deleteLater();
}

void FolderCategorySet::on_tabWidget_currentChanged(int index)
{
    if (m_locked)
        return;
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
    if (!m_db->executeSQL(QStringLiteral("UPDATE folders SET cat_shpock='', cat_ebay='', cat_markt='', cat_quoka='', "
                                         "cat_willhaben='' WHERE id=?"),
                          {m_folderId})) {
        Statics::showMessage(this,
                             tr("Die Kategorien konnten nicht zurückgesetzt werden (%1).")
                                 .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                             2);
        return;
    }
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
    if (m_locked)
        return;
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
        Statics::showMessage(this,
                             tr("Die Kategorien konnten nicht gespeichert werden (%1).")
                                 .arg(shownError(Dbfunc::failureCause(m_db->lastError))),
                             2);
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
    const DbRead<DbRows> linked = m_db->select(shopAds, {m_externalId});
    const DbRead<DbRows> own = linked.ok() ? m_db->select(QStringLiteral("SELECT id FROM items WHERE folder=?"), {m_folderId})
                                           : linked;
    if (!own.ok())
        return false;
    for (const DbRows *rows : {&linked.value(), &own.value()}) {
        for (const DbRow &row : *rows)
            ads << row.value(QStringLiteral("id")).toInt();
    }
    for (int ad : qAsConst(ads)) {
        const DbRead<QString> posting = m_db->selectOne(
            QStringLiteral("SELECT ip_id FROM ip_items_platforms WHERE ip_platformtype=? AND ip_parentid=?"),
            {market.platformType, ad});
        if (!posting.ok())
            return false;
        const QString row = posting.value();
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
