#include "categories/categories.h"
#include "ui_categories.h"

#include "categories/categoryfilecache.h"
#include "categories/categoryrequests.h"
#include "common/shownerror.h"
#include "common/statics.h"
#include "storage/accountitem.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTreeWidget>

namespace {
const char kKeepCategory[] = "NONE";

struct CategoryFile
{
    QString fileName;
    QString logLine;
    QString failure;
};
}

void Categories::loadCats()
{
    m_busy = true;
    m_currentItem = nullptr;
    ui->treeWidget->clear();
    m_busy = false;

    bool stop = false;
    bool fresh = false;
    m_earlierDay = QDate();
    const CategoryRequests::Market market = CategoryRequests::marketOf(m_platform);
    const QString text = market == CategoryRequests::Market::EbayKleinanzeigen || market == CategoryRequests::Market::Other
                             ? loadEbayDocument(stop, fresh)
                             : loadFileDocument(stop);
    if (stop)
        return;

    if (m_categoryId == QLatin1String(kKeepCategory)) {
        auto *keep = new QTreeWidgetItem(QStringList(tr("-- Keine Änderung vornehmen --")));
        keep->setData(0, Qt::UserRole, QString::fromLatin1(kKeepCategory));
        ui->treeWidget->addTopLevelItem(keep);
        ui->treeWidget->setCurrentItem(keep);
    }

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning().noquote() << error.errorString() << "Offset:" << error.offset << error.error;
    const QJsonObject root = document.object();
    if (document.isObject() && root.contains(QStringLiteral("category"))) {
        if (fresh && CategoryFileCache::isCategoryDocument(text.toUtf8()))
            CategoryFileCache::storeEbayDocument(m_db, text);
        const QJsonArray top = root.value(QStringLiteral("category"))
                                   .toObject()
                                   .value(QStringLiteral("value"))
                                   .toObject()
                                   .value(QStringLiteral("category"))
                                   .toArray();
        for (const QJsonValue &node : top) {
            QTreeWidgetItem *item = newTreeItem(node);
            ui->treeWidget->addTopLevelItem(item);
            const QJsonValue children = node.toObject().value(QStringLiteral("category"));
            if (children.isArray())
                loadChilds(item, children.toArray());
            if (item->data(0, Qt::UserRole).toString() == m_categoryId)
                ui->treeWidget->setCurrentItem(item);
        }
        ui->treeWidget->sortItems(0, Qt::AscendingOrder);
    }
    // Offline the tree of an earlier day still serves; a note above it says how old it is. The
    // note wraps: in the header it was cut off at the column's width.
    ui->treeWidget->setHeaderLabels({tr("Wähle eine Kategorie...")});
    ui->StandNote->setText(m_earlierDay.isValid() ? tr("Stand %1, keine neuen Kategorien erhalten")
                                                        .arg(m_earlierDay.toString(QStringLiteral("dd.MM.yyyy")))
                                                  : QString());
    ui->StandNote->setVisible(m_earlierDay.isValid());
    const QList<QTreeWidgetItem *> selected = ui->treeWidget->selectedItems();
    if (!selected.isEmpty())
        ui->treeWidget->scrollToItem(selected.first(), QAbstractItemView::PositionAtCenter);
}

void Categories::loadChilds(QTreeWidgetItem *parent, const QJsonArray &nodes)
{
    for (const QJsonValue &node : nodes) {
        QTreeWidgetItem *item = newTreeItem(node);
        parent->addChild(item);
        if (item->data(0, Qt::UserRole).toString() == m_categoryId) {
            for (QTreeWidgetItem *level = parent; level; level = level->parent())
                level->setExpanded(true);
            ui->treeWidget->setCurrentItem(item);
        }
        const QJsonValue children = node.toObject().value(QStringLiteral("category"));
        if (children.isArray())
            loadChilds(item, children.toArray());
    }
}

QTreeWidgetItem *Categories::newTreeItem(const QJsonValue &node) const
{
    const QJsonObject object = node.toObject();
    auto *item = new QTreeWidgetItem;
    item->setText(0, object.value(QStringLiteral("localized-name")).toObject().value(QStringLiteral("value")).toString());
    item->setData(0, Qt::UserRole, object.value(QStringLiteral("id")).toString());
    return item;
}

QString Categories::loadFileDocument(bool &stop)
{
    CategoryFile file;
    switch (CategoryRequests::marketOf(m_platform)) {
    case CategoryRequests::Market::MarktDe:
        file = {QStringLiteral("marktdecats.json"), QStringLiteral("Download MarktDe Categories"),
                tr("Die Kategorien für MarktDe konnten nicht geladen werden")};
        break;
    case CategoryRequests::Market::Quoka:
        file = {QStringLiteral("quokacats.json"), QStringLiteral("Download Quoka Categories"),
                tr("Die Kategorien für Quoka konnten nicht geladen werden")};
        break;
    case CategoryRequests::Market::Shpock: {
        // Which tree the account sees is stored with it: unread, no tree is offered rather than the wrong one.
        const DbRead<QString> name = shpockFileName();
        if (!name.ok()) {
            ui->treeWidget->setHeaderLabels({tr("Die Kategorien können gerade nicht gelesen werden (%1)")
                                                 .arg(shownError(Dbfunc::failureCause(name.error())))});
            stop = true;
            return QString();
        }
        file = {name.value(), QStringLiteral("Download shpock plus categories"),
                tr("Die Kategorien für shpock konnten nicht geladen werden")};
        break;
    }
    default:
        file = {QStringLiteral("willhaben.json"), QStringLiteral("Download willhaben Categories"),
                tr("Die Kategorien für willhaben konnten nicht geladen werden")};
        break;
    }
    CategoryFileCache cache(m_db->getCurrentDataDir(), qApp->property("avapiurl").toString());
    const QString text = cache.read(file.fileName, file.logLine);
    m_earlierDay = cache.earlierDay();
    if (!cache.hasFile()) {
        // What went wrong and what to do: the seller cannot pick a category until the file comes.
        const QString cause =
            cache.failure().isEmpty() ? QString() : QStringLiteral(" (") + cache.failure() + QLatin1Char(')');
        Statics::showMessage(this,
                             file.failure + cause + QStringLiteral(". ")
                                 + tr("Bitte öffne die Kategorienauswahl später noch einmal."),
                             1);
        ui->treeWidget->setHeaderLabels({tr("Keine Kategorien verfügbar...")});
        stop = true;
    }
    return text;
}

// Company accounts see the larger Shpock tree; in the editor the chosen account decides.
DbRead<QString> Categories::shpockFileName()
{
    const QString plain = QStringLiteral("shpock.json");
    const QString plus = QStringLiteral("shpock_plus.json");
    int accountId = 0;
    if (m_host && QString::fromLatin1(m_host->metaObject()->className()).compare(QLatin1String("AddItem"),
                                                                                Qt::CaseInsensitive) == 0) {
        QMetaObject::invokeMethod(m_host, "getCurrentShpockAccountId", Qt::DirectConnection,
                                  Q_RETURN_ARG(int, accountId));
        if (accountId <= 0)
            return DbRead<QString>::read(plain);
    }
    const DbRead<DbRows> rows =
        accountId > 0 ? m_db->select(QStringLiteral("SELECT iscompany FROM accounts WHERE id=?"), {accountId})
                      : m_db->select(QStringLiteral("SELECT iscompany FROM accounts WHERE platform = 'shpock'"));
    if (!rows.ok())
        return rows.failedAs<QString>();
    return DbRead<QString>::read(
        !rows.value().isEmpty() && rows.value().first().value(QStringLiteral("iscompany")).toInt() == 1 ? plus : plain);
}

QString Categories::loadEbayDocument(bool &stop, bool &fresh)
{
    AccountItem account;
    if (!CategoryRequests::firstAccount(QStringLiteral("active=1 AND platform = 'eBay Kleinanzeigen'"), account)) {
        ui->treeWidget->setHeaderLabels({tr("Kein aktives Konto gefunden")});
        stop = true;
        return QString();
    }
    ui->treeWidget->setHeaderLabels({tr("Lade Kategorien...")});
    m_ebayUser = account.username;
    m_ebayPassword = account.password;
    m_ebayToken = CategoryRequests::ebayToken(account);

    const QString stored = CategoryFileCache::storedEbayDocument(m_db);
    if (!stored.isEmpty())
        return stored;
    const QString fetched = CategoryRequests::ebayCategories(m_ebayUser, m_ebayPassword, m_ebayToken);
    if (CategoryFileCache::isCategoryDocument(fetched.toUtf8())) {
        fresh = true;
        return fetched;
    }
    // No fresh document (offline, a broken answer): the one of an earlier day serves.
    QDate day;
    const QString earlier = CategoryFileCache::earlierEbayDocument(m_db, &day);
    if (earlier.isEmpty()) {
        fresh = true; // nothing else to show: what came is looked at and logged
        return fetched;
    }
    m_earlierDay = day.isValid() ? day : QDate::currentDate();
    return earlier;
}
