// New eBay listings become ads: description from the interface's template, category
// folders, pictures, target accounts, per-platform rows and category presets.
#include "ebay/ebay.h"

#include "common/picturestore.h"
#include "common/statics.h"
#include "shopimport/articlestore.h"
#include "storage/platformid.h"
#include "workers/threadhelper.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>

namespace {

QString text(const DbRow &row, const char *column)
{
    return row.value(QLatin1String(column)).toString();
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString stamp(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A file name part from outside text: nothing that could leave the picture folder.
QString fileNamePart(const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_-]"));
    return QString(text).remove(unsafe);
}

// eBay's picture addresses name a size; ask for the large one.
QString largePictureUrl(QString url)
{
    const QString code = Statics::getstr(url, QStringLiteral("$_"), QStringLiteral("."));
    if (!code.isEmpty())
        url.replace(QStringLiteral("$_") + code + QLatin1Char('.'), QStringLiteral("$_57."));
    return url;
}

constexpr int kMaxPictures = 20;

// The marketplaces of the category presets, as the folder columns name them.
const QStringList kPresetMarketplaces{QStringLiteral("ebay"),    QStringLiteral("markt"),
                                      QStringLiteral("quoka"),   QStringLiteral("kalaydo"),
                                      QStringLiteral("shpock"),  QStringLiteral("gebraucht"),
                                      QStringLiteral("willhaben")};

// What a listing becomes before anything is written: its description and stored pictures.
struct Prepared
{
    AdItem item;
    QString description;
    QStringList pictures;
    QString thumb;
};

} // namespace

QString Ebay::buildDescription(const AdItem &item, const QString &descriptionTemplate, const QString &fixText)
{
    QString description = descriptionTemplate.isEmpty() ? item.desc : descriptionTemplate;
    description.replace(QLatin1String("[Description]"), item.desc);
    description.replace(QLatin1String("[Condition]"), item.condition);
    description.replace(QLatin1String("[EAN]"), item.ean);

    bool cutFailed = false;
    const QString marker = QStringLiteral("%%%%");
    if (descriptionTemplate.contains(marker)) {
        QString lines = descriptionTemplate;
        lines.replace(QLatin1Char('\n'), QLatin1Char('\r'));
        QString cut = item.desc;
        QStringList header;
        QStringList footer;
        bool markerSeen = false;
        for (const QString &line : lines.split(QLatin1Char('\r'))) {
            if (line.startsWith(marker)) {
                const QString key = line.mid(marker.size());
                if (!key.isEmpty()) {
                    if (!cut.contains(key))
                        cutFailed = true;
                    cut = Statics::getstr(cut, key, QString());
                }
                markerSeen = true;
            } else if (line.endsWith(marker)) {
                const QString key = line.left(line.indexOf(marker));
                if (!key.isEmpty()) {
                    if (!cut.contains(key))
                        cutFailed = true;
                    cut = Statics::getstr(cut, QString(), key);
                }
                markerSeen = true;
            } else {
                (markerSeen ? footer : header) << line;
            }
        }
        description = header.join(QLatin1Char('\n')) + cut + footer.join(QLatin1Char('\n'));
    }
    if (description.trimmed().isEmpty() || cutFailed)
        description = item.desc;
    for (auto it = item.specifics.cbegin(); it != item.specifics.cend(); ++it)
        description.replace(QLatin1Char('[') + it.key() + QLatin1Char(']'), it.value(), Qt::CaseInsensitive);
    Statics::FixIt(description, item.sku, fixText);
    return description;
}

void Ebay::addFullNews(Dbfunc *db, const QString &infotype, const QString &title, const QString &text,
                       const QString &platform)
{
    sendNews(db, writeNews(db, infotype, title, text, platform));
}

int Ebay::writeNews(Dbfunc *db, const QString &infotype, const QString &title, const QString &text,
                    const QString &platform)
{
    FeedEntry entry;
    entry.type = infotype;
    entry.title = title;
    entry.text = text;
    entry.platform = platform;
    entry.indate = now();
    return db->addFeedEntry(entry);
}

void Ebay::sendNews(Dbfunc *db, int historyId)
{
    if (historyId <= 0)
        return;
    // Unread, the entry shows when the activity list is next read.
    const DbRead<QList<NewsItem>> news = db->selectNews(QStringLiteral("id=") + QString::number(historyId));
    if (news.ok() && !news->isEmpty())
        emit sendaddNewsItem(news->first());
}

QString Ebay::categoryFolder(const AdItem &item, const QString &uid, const QString &interfaceFolder,
                             QList<std::function<void()>> &shown)
{
    const QString externalId = uid + QLatin1Char('_') + (m_split ? item.catid : QStringLiteral("0"));
    const DbRead<QString> existing =
        m_db->selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {externalId});
    if (!existing.ok()) {
        // Unknown whether it exists, a second folder would be made.
        qWarning().noquote() << "eBay category folder" << externalId << "could not be read:" << existing.error();
        return QString();
    }
    if (!existing->isEmpty())
        return *existing;
    QString name = QString(item.catname).replace(QLatin1Char(':'), QStringLiteral(" / "));
    if (!m_split) {
        qInfo() << "Keine Kategorienunterteilung, daher alle Artikel";
        name = tr("Alle Artikel");
    }
    if (name.size() > 255)
        name = QStringLiteral("...") + name.right(252);
    const int id = m_db->insertSqlClean({{QStringLiteral("foldername"), name},
                                         {QStringLiteral("modul"), -33},
                                         {QStringLiteral("externalid"), externalId},
                                         {QStringLiteral("folderparentid"), Dbfunc::idValue(interfaceFolder)},
                                         {QStringLiteral("platform"), QStringLiteral("EbayFolder")}},
                                        QStringLiteral("folders"));
    if (id <= 0) {
        qInfo().noquote() << "Kategorie" << name << "konnte nicht hinzugefügt werden:" << m_db->lastError;
        return QString();
    }
    shown << [this, id, externalId, uid, name] { emit CheckAndAddInterfaceFolderItem(id, externalId, uid, name); };
    return QString::number(id);
}

void Ebay::getAdItems(QList<AdItem> articles, QString externalid)
{
    const QString uid = externalid;
    const DbRead<QString> interfaceFolderRead =
        m_db->selectOne(QStringLiteral("SELECT id FROM folders WHERE externalid=?"), {uid});
    const DbRead<DbRows> interfaces = m_db->select(QStringLiteral("SELECT * FROM extapis WHERE extapis_uid=?"), {uid});
    if (!interfaceFolderRead.ok() || !interfaces.ok()) {
        // The listings were seen on eBay all the same: none of them counts as vanished. The new
        // ones are read as new again next round.
        qWarning().noquote() << "eBay listings of" << articles.size() << "not stored now: the interface could not be read:"
                             << (interfaceFolderRead.ok() ? interfaces.error() : interfaceFolderRead.error());
        for (const AdItem &item : articles)
            m_seen.insert(uid + QLatin1Char('_') + item.id);
        return;
    }
    const QString &interfaceFolder = *interfaceFolderRead;
    if (interfaces->isEmpty() || articles.isEmpty())
        return;
    const DbRow &row = interfaces->first();
    const QString descriptionTemplate = text(row, "extapis_field4");
    const QString fixText = text(row, "extapis_fixtext");

    // Downloads first: nothing waits on the network while the batch's rows are written.
    QList<Prepared> batch;
    const QString pictureDir = m_db->getCurrentAdImageDir();
    for (const AdItem &item : articles) {
        if (ThreadHelper::isAppDown())
            return;
        const QString adExternalId = uid + QLatin1Char('_') + item.id;
        m_seen.insert(adExternalId);
        // Readers started before another batch came in may send the same listing again.
        if (m_known.contains(adExternalId))
            continue;
        m_known.insert(adExternalId);
        if (item.quantity <= 0)
            continue;
        Prepared prepared;
        prepared.item = item;
        prepared.description = buildDescription(item, descriptionTemplate, fixText);
        const QString baseName = fileNamePart(uid) + QLatin1Char('_') + fileNamePart(item.id) + QLatin1Char('_');
        for (int n = 0; n < item.images.size() && prepared.pictures.size() < kMaxPictures; ++n) {
            if (ThreadHelper::isAppDown())
                return;
            // A picture refused takes no place: the kept ones follow each other in the columns.
            const PictureStore::Stored stored =
                PictureStore::download(largePictureUrl(item.images.at(n)), pictureDir,
                                       baseName + QString::number(n) + QStringLiteral(".jpg"),
                                       PictureStore::Naming::ByFormat, &m_refusedPictures);
            if (stored.ok())
                prepared.pictures << stored.file;
        }
        if (!prepared.pictures.isEmpty())
            prepared.thumb = Statics::CreateThumb(pictureDir + prepared.pictures.first(),
                                                  m_db->getCurrentAdImageDirThumbs());
        batch << prepared;
    }
    if (batch.isEmpty())
        return;

    QStringList presetColumns;
    for (const QString &marketplace : kPresetMarketplaces)
        presetColumns << QStringLiteral("cat_") + marketplace;
    const DbRead<QSet<QString>> presetsRead = ArticleStore::presetColumnsInUse(*m_db, presetColumns);
    if (!presetsRead.ok()) {
        // Not stored now: read as new again next round, with their category presets.
        qWarning().noquote() << "eBay listings of" << batch.size() << "not stored now: the folders could not be read:"
                             << presetsRead.error();
        for (const Prepared &prepared : batch)
            m_known.remove(uid + QLatin1Char('_') + prepared.item.id);
        return;
    }
    const QSet<QString> &presets = *presetsRead;

    // The batch's rows stand or fall together; the window hears of them once they stand.
    QList<std::function<void()>> shown;
    QList<QPair<int, int>> newAds; // folder, history row
    const bool started = m_db->beginWork();
    bool ok = true;
    for (const Prepared &prepared : batch) {
        const AdItem &item = prepared.item;
        const QString folderId = categoryFolder(item, uid, interfaceFolder, shown);
        if (folderId.isEmpty()) {
            ok = false;
            break;
        }
        const int adId = m_db->insertSqlClean({{QStringLiteral("quantity"), item.quantity},
                                               {QStringLiteral("title"), item.title},
                                               {QStringLiteral("sku"), item.sku},
                                               {QStringLiteral("desc"), prepared.description},
                                               {QStringLiteral("externalid"), uid + QLatin1Char('_') + item.id},
                                               {QStringLiteral("folder"), folderId.toInt()},
                                               {QStringLiteral("price"), QString::number(item.price)},
                                               {QStringLiteral("pricetype"), 0},
                                               {QStringLiteral("ebay_active"), 0},
                                               {QStringLiteral("starttime"), stamp(item.starttime)},
                                               {QStringLiteral("enddate"), stamp(item.enddate)}},
                                              QStringLiteral("items"));
        if (adId <= 0) {
            ok = false;
            break;
        }
        const QString condition = QStringLiteral("id=") + QString::number(adId);
        if (!prepared.pictures.isEmpty()) {
            QMap<QString, QVariant> pictures{{QStringLiteral("image_thumb"), prepared.thumb}};
            for (int n = 0; n < prepared.pictures.size(); ++n)
                pictures.insert(n == 0 ? QStringLiteral("image") : QStringLiteral("image%1").arg(n + 1),
                                prepared.pictures.at(n));
            ok = m_db->updateSqlClean(pictures, QStringLiteral("items"), condition);
        }
        QMap<QString, QVariant> accounts{{QStringLiteral("external_change"), now()}};
        const QList<QPair<const char *, QPair<const char *, const char *>>> targets{
            {"extapis_account_ebay", {"account", "ebay_active"}},
            {"extapis_account_marktde", {"account_marktde", "marktde_active"}},
            {"extapis_account_quoka", {"account_quoka", "quoka_active"}},
            {"extapis_account_kalaydo", {"account_kalaydo", "kalaydo_active"}}};
        for (const auto &target : targets) {
            const int account = text(row, target.first).toInt();
            if (account >= 1)
                accounts.insert(QLatin1String(target.second.first), account);
            accounts.insert(QLatin1String(target.second.second), account >= 1 ? 1 : 0);
        }
        ok = ok && m_db->updateSqlClean(accounts, QStringLiteral("items"), condition);
        const QList<QPair<const char *, QString>> platforms{
            {"extapis_account_gebrauchtde", PlatformId::gebraucht()},
            {"extapis_account_shpock", PlatformId::shpock()},
            {"extapis_account_willhabenat", PlatformId::willhaben()}};
        for (const auto &platform : platforms) {
            const int account = text(row, platform.first).toInt();
            if (account > 0)
                ok = ok && m_db->insertSqlClean({{QStringLiteral("ip_platformtype"), platform.second},
                                                 {QStringLiteral("ip_parentid"), adId},
                                                 {QStringLiteral("ip_account"), account},
                                                 {QStringLiteral("ip_active"), 1}},
                                                QStringLiteral("ip_items_platforms"))
                               > 0;
        }
        for (const QString &marketplace : kPresetMarketplaces) {
            if (ok && presets.contains(QStringLiteral("cat_") + marketplace))
                ok = Statics::getFixedCategory(QStringLiteral("cat_") + marketplace,
                                               QStringLiteral("attr_") + marketplace, folderId, m_db,
                                               QString::number(adId));
        }
        FeedEntry entry;
        entry.type = QStringLiteral("newebay");
        entry.title = item.title;
        entry.text = tr("Der Artikel wurde neu eingelesen");
        entry.itemId = QString::number(adId);
        entry.indate = now();
        entry.price = item.price;
        const int history = m_db->addFeedEntry(entry);
        ok = ok && history > 0;
        if (!ok)
            break;
        newAds << qMakePair(folderId.toInt(), history);
    }
    if (!m_db->endWork(started, ok)) {
        // Nothing of the batch stands: the next round reads its listings as new again.
        qWarning().noquote() << "eBay listings not stored:" << m_db->lastError;
        for (const Prepared &prepared : batch)
            m_known.remove(uid + QLatin1Char('_') + prepared.item.id);
        return;
    }
    for (const auto &show : shown)
        show();
    for (const auto &ad : newAds) {
        emit ChangeFolderCount(ad.first, 1, false);
        sendNews(m_db, ad.second);
    }
}
