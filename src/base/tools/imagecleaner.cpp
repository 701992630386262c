#include "tools/imagecleaner.h"

#include "common/counttext.h"
#include "common/numberrange.h"
#include "common/statics.h"
#include "marketplaces/api_ebay_kleinanzeigen.h"
#include "storage/dbfunc.h"
#include "storage/idchunks.h"
#include "storage/schemadefinition.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

const QString kSeparator = QStringLiteral("§§§");

// The picture columns of an ad: a file named in any of them is in use.
const QString &usedPicturesQuery()
{
    static const QString query = QStringLiteral("SELECT ") + SchemaDefinition::pictureColumns().join(QStringLiteral(", "))
        + QStringLiteral(" FROM items");
    return query;
}

// Adds a stored picture name; one stored with its path is found by its file name, as the
// list, the editor and the conversations find it.
void addUsed(QSet<QString> &used, const QString &stored)
{
    if (stored.isEmpty())
        return;
    used.insert(stored);
    const int separator = std::max(stored.lastIndexOf(QLatin1Char('/')), stored.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0)
        used.insert(stored.mid(separator + 1));
}

// A thumbnail is named "thumb_" and the name of the picture it was made from; it is in use
// while that picture is.
bool inUse(const QSet<QString> &used, const QString &name)
{
    static const QString thumbPrefix = QStringLiteral("thumb_");
    return used.contains(name) || (name.startsWith(thumbPrefix) && used.contains(name.mid(thumbPrefix.size())));
}

// Texts for NOT NULL columns: a null text would be bound as NULL.
QString text(const QVariant &value)
{
    const QString result = value.toString();
    return result.isNull() ? QStringLiteral("") : result;
}

// A whole amount binds as an integer, so the integer price column takes it on every database.
QVariant priceValue(const QString &priceText)
{
    const double amount = priceText.toDouble();
    qint64 whole = 0;
    if (wholeNumberOf(amount, whole))
        return whole;
    return amount;
}

// The shop templates of the SKU links sorted by lower-case title, so the first template in
// database order whose title begins with a given text is found without a scan per ad.
class PrefixIndex
{
public:
    explicit PrefixIndex(const QStringList &titles)
    {
        const int count = titles.size();
        std::vector<int> order(static_cast<size_t>(count));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return titles.at(a) < titles.at(b); });
        m_keys.reserve(order.size());
        for (int position : order)
            m_keys.push_back(titles.at(position));
        // Range minimum of the database positions: level k holds the minimum of 2^k entries.
        m_levels.push_back(order);
        for (size_t width = 2; width <= order.size(); width *= 2) {
            const std::vector<int> &below = m_levels.back();
            std::vector<int> level(order.size() - width + 1);
            for (size_t i = 0; i < level.size(); ++i)
                level[i] = std::min(below[i], below[i + width / 2]);
            m_levels.push_back(std::move(level));
        }
    }

    // Position (in database order) of the first title that begins with `prefix`, or -1.
    int first(const QString &prefix) const
    {
        const auto begin = std::lower_bound(m_keys.begin(), m_keys.end(), prefix);
        const auto end = std::partition_point(begin, m_keys.end(),
                                              [&](const QString &key) { return key.startsWith(prefix); });
        if (begin == end)
            return -1;
        const size_t from = static_cast<size_t>(begin - m_keys.begin());
        const size_t to = static_cast<size_t>(end - m_keys.begin());
        size_t level = 0;
        while ((size_t(2) << level) <= to - from)
            ++level;
        const std::vector<int> &minima = m_levels.at(level);
        return std::min(minima[from], minima[to - (size_t(1) << level)]);
    }

private:
    std::vector<QString> m_keys;
    std::vector<std::vector<int>> m_levels;
};

} // namespace

ImageCleaner::ImageCleaner(int mode, QString text)
    : m_mode(mode)
    , m_text(std::move(text))
{
}

ImageCleaner::~ImageCleaner() = default;

bool ImageCleaner::changesAds(int mode)
{
    return mode == MarkMissingPictures || mode == ConnectSkus || mode == CheckDuplicates
        || mode == TakeTemplateCategories;
}

QString ImageCleaner::trashFolder()
{
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    desktop.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!desktop.endsWith(QLatin1Char('/')))
        desktop += QLatin1Char('/');
    return desktop + QStringLiteral("Adverdo_Trash");
}

QThread *ImageCleaner::startOnThread()
{
    auto *thread = new QThread;
    moveToThread(thread);
    connect(thread, &QThread::started, this, &ImageCleaner::work);
    connect(this, &ImageCleaner::finished, this, &QObject::deleteLater);
    connect(this, &ImageCleaner::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::currentThread()->priority());
    return thread;
}

void ImageCleaner::work()
{
    switch (m_mode) {
    case CleanFiles:
        doCleanAds();
        break;
    case MarkMissingPictures:
        doMarkAds();
        break;
    case ConnectSkus:
        doConnectSkus();
        break;
    case CheckAdsRunning:
        doCheckAdsRunning();
        break;
    case CheckDuplicates:
        doCheckDub();
        break;
    case TakeTemplateCategories:
        doUpdateItemsWithCats();
        break;
    default:
        break;
    }
}

void ImageCleaner::sleepSeconds(int seconds)
{
    QThread::sleep(static_cast<unsigned long>(seconds));
}

void ImageCleaner::notify(const QString &title, const QString &text)
{
    emit sendNotification(Statics::NotificationText(title, text));
}

void ImageCleaner::endUnread(const QString &title, const QString &what, const QString &error)
{
    qWarning() << "Maintenance job" << m_mode << "could not read its rows, nothing changed:" << error;
    emit getStatus(tr("Suche beendet"), 100, 100);
    notify(title, tr("Die Anzeigen konnten nicht gelesen werden (%1), daher wurde nichts %2")
                      .arg(Dbfunc::failureCause(error), what));
    emit finished();
}

// ---- mode 0: unused pictures and old logs ----

// The outcome is both the last status line and the notification: the window shows it even
// when desktop notifications are off.
void ImageCleaner::doCleanAds()
{
    m_trash = trashFolder();
    const auto end = [this](const QString &text) {
        emit getStatus(text, 100, 100);
        notify(tr("Aufräumen"), text);
        emit finished();
    };
    // The desktop folder itself may be missing (a fresh account, a renamed desktop).
    if (!QFileInfo(m_trash).isDir() && !QDir().mkpath(m_trash)) {
        end(tr("Der Ordner %1 kann nicht angelegt werden, daher wurde nichts verschoben").arg(m_trash));
        return;
    }
    emit getStatus(tr("Räume auf..."), 100, 0);
    m_todaysLog = QFileInfo(Statics::LogFilePath(m_trash)).fileName();

    Dbfunc db(true, QStringLiteral("ImageCleaner"));
    const QStringList pictures{QStringLiteral("*.png"), QStringLiteral("*.jpg")};
    const QStringList logs{QStringLiteral("*.log"), QStringLiteral("*.html"), QStringLiteral("*.htm"),
                           QStringLiteral("*.json"), QStringLiteral("*.txt")};
    using Getter = QString (Dbfunc::*)();
    const QList<QPair<Getter, QStringList>> folders{{&Dbfunc::getCurrentAdImageDir, pictures},
                                                    {&Dbfunc::getCurrentAgentImageDir, pictures},
                                                    {&Dbfunc::getCurrentAdImageDirThumbs, pictures},
                                                    {&Dbfunc::getCurrentLogDir, logs}};
    int moved = 0;
    for (const auto &folder : folders) {
        const QString path = (db.*folder.first)();
        if (path.isEmpty() || !QFileInfo(path).isDir()) {
            end(tr("Das Verzeichnis %1 konnte nicht gefunden werden").arg(path));
            return;
        }
        if (!cleanFolder(db, path, folder.second, moved)) {
            end(countText(moved,
                          tr("Die genutzten Bilder konnten nicht gelesen werden, daher wurde nichts mehr verschoben. "
                             "%1 Datei wurde bis dahin nach %2 verschoben"),
                          tr("Die genutzten Bilder konnten nicht gelesen werden, daher wurde nichts mehr verschoben. "
                             "%1 Dateien wurden bis dahin nach %2 verschoben"))
                    .arg(m_trash));
            return;
        }
    }
    end(moved == 0 ? tr("Es gab keine unnötigen Daten, nichts wurde verschoben")
                   : countText(moved, tr("%1 unnötige Datei wurde nach %2 verschoben"),
                               tr("%1 unnötige Dateien wurden nach %2 verschoben"))
                         .arg(m_trash));
}

bool ImageCleaner::cleanFolder(Dbfunc &db, const QString &folder, const QStringList &patterns, int &moved)
{
    const QDir dir(folder);
    const QStringList files = dir.entryList(patterns, QDir::Files, QDir::Name | QDir::IgnoreCase);
    emit getStatus(tr("Räume auf..."), files.size(), 0);
    if (files.isEmpty())
        return true;

    // The names are read after the folder was listed, so a picture saved meanwhile counts as used.
    // An unreadable list moves nothing: an empty one would send every picture to the trash.
    QSet<QString> used;
    QSqlQuery query;
    if (!db.selectQuery(query, usedPicturesQuery(), {}))
        return false;
    while (query.next()) {
        for (int column = 0; column < SchemaDefinition::pictureColumns().size(); ++column)
            addUsed(used, query.value(column).toString());
    }
    if (query.lastError().isValid())
        return false;
    if (!db.selectQuery(query, QStringLiteral("SELECT adimage FROM conversationsx"), {}))
        return false;
    while (query.next())
        addUsed(used, query.value(0).toString());
    if (query.lastError().isValid())
        return false;

    for (int i = 0; i < files.size(); ++i) {
        if (QCoreApplication::instance()->property("AppDown").toInt() == 1)
            break;
        const QString &name = files.at(i);
        if (!inUse(used, name) && !name.contains(m_todaysLog)) {
            // rename never replaces a file of the same name in the trash.
            if (QFile::rename(dir.filePath(name), m_trash + QLatin1Char('/') + name))
                ++moved;
            else
                qWarning() << "Can't move unused image" << dir.filePath(name);
        }
        emit getStatus(tr("Prüfe %1...").arg(name), files.size(), i);
    }
    return true;
}

// ---- mode 1: missing main pictures ----

void ImageCleaner::doMarkAds()
{
    emit getStatus(tr("Räume auf..."), 100, 0);
    Dbfunc db(true, QStringLiteral("ImageCleaner"));
    const DbRead<DbRows> read =
        db.select(QStringLiteral("SELECT id, image FROM items WHERE folder=-9 OR folder=-8 OR folder=-7"));
    if (!read.ok()) {
        endUnread(tr("Anzeigenmarkierung"), tr("markiert"), read.error());
        return;
    }
    const DbRows &rows = read.value();
    const QString pictures = db.getCurrentAdImageDir();
    QVariantList missing;
    for (int i = 0; i < rows.size(); ++i) {
        emit getStatus(tr("Suche Dateien..."), rows.size(), i);
        const QString image = rows.at(i).value(QStringLiteral("image")).toString();
        if (!image.isEmpty() && !QFile::exists(pictures + image))
            missing << rows.at(i).value(QStringLiteral("id"));
    }
    // All marks or none, a chunk of ids a statement: the unit stays short at any number of ads.
    const bool started = db.beginWork();
    const bool ok = IdChunks::execute(db, QStringLiteral("UPDATE items SET marker=5 WHERE id IN (%1)"), {}, missing);
    const bool saved = db.endWork(started, ok);

    emit getStatus(tr("Suche beendet"), 100, 100);
    if (saved)
        notify(tr("Anzeigenmarkierung"),
               countText(missing.size(), tr("%1 Anzeige mit fehlenden Bildern wurde „GELB“ markiert"),
                         tr("%1 Anzeigen mit fehlenden Bildern wurden „GELB“ markiert")));
    else
        notify(tr("Anzeigenmarkierung"), tr("Die Markierungen konnten nicht gespeichert werden"));
    emit finished();
}

// ---- mode 2: SKU links ----

void ImageCleaner::doConnectSkus()
{
    Dbfunc db(true, QStringLiteral("ImageCleaner"));
    const DbRead<DbRows> rowsRead =
        db.select(QStringLiteral("SELECT id,title FROM items WHERE (folder=-9 OR folder=-7 OR folder=-8)"));
    // Ads of user and interface folders that carry a shop article id, in a fixed order: the
    // first whose title begins with the running ad's title is its template.
    const DbRead<DbRows> templatesRead =
        rowsRead.ok() ? db.select(QStringLiteral("SELECT id,starttime,quantity,externalid,title FROM items WHERE "
                                                 "folder > 0 AND externalid IS NOT NULL AND externalid <> '' ORDER BY id"))
                      : rowsRead;
    if (!templatesRead.ok()) {
        endUnread(tr("Zuordnung beendet"), tr("zugeordnet"), templatesRead.error());
        return;
    }
    const DbRows &rows = rowsRead.value();
    const DbRows &templates = templatesRead.value();
    QStringList titles;
    titles.reserve(templates.size());
    for (const DbRow &row : templates)
        titles << row.value(QStringLiteral("title")).toString().toLower();
    const PrefixIndex index(titles);

    QList<QPair<QVariant, int>> links; // running ad id, position of its template
    for (int i = 0; i < rows.size(); ++i) {
        emit getStatus(tr("Stelle Verbindungen her..."), rows.size(), i);
        const int position = index.first(rows.at(i).value(QStringLiteral("title")).toString().toLower());
        if (position >= 0)
            links.append({rows.at(i).value(QStringLiteral("id")), position});
    }

    const bool started = db.beginWork();
    bool ok = true;
    for (const auto &link : qAsConst(links)) {
        const DbRow &shop = templates.at(link.second);
        ok = db.executeSQL(QStringLiteral("UPDATE items SET externalid=?, parentad=?, quantity=? WHERE id=?"),
                           {text(shop.value(QStringLiteral("externalid"))), shop.value(QStringLiteral("id")),
                            shop.value(QStringLiteral("quantity")).toLongLong(), link.first})
            && ok;
        ok = db.executeSQL(QStringLiteral("UPDATE items SET hasonline=1, hasonlinesince=? WHERE id=?"),
                           {text(shop.value(QStringLiteral("starttime"))), shop.value(QStringLiteral("id"))})
            && ok;
    }
    const bool saved = db.endWork(started, ok);

    emit getStatus(tr("Zuordnung beendet"), 100, 100);
    if (saved)
        notify(tr("Zuordnung beendet"), countText(links.size(), tr("%1 Anzeige wurde erfolgreich zugeordnet"),
                                                  tr("%1 Anzeigen wurden erfolgreich zugeordnet")));
    else
        notify(tr("Zuordnung beendet"), tr("Die Zuordnungen konnten nicht gespeichert werden"));
    emit finished();
}

// ---- mode 3: are the selected hits still online ----

void ImageCleaner::doCheckAdsRunning()
{
    Dbfunc db(true, QStringLiteral("SearchAgentCleaner"));
    const DbRead<DbRows> accounts = db.select(QStringLiteral(
        "SELECT username, password, token FROM accounts WHERE platform LIKE 'ebay kleinanzeigen' AND active = 1"));
    if (!accounts.ok() || accounts->isEmpty()) {
        if (!accounts.ok())
            qWarning() << "Online check: the accounts could not be read, nothing checked:" << accounts.error();
        emit getStatus(tr("Fertig"), 100, 100);
        emit setCanCheckAds();
        emit sendNotification(accounts.ok() ? tr("Es ist kein aktives Konto vorhanden")
                                            : tr("Die Konten konnten nicht gelesen werden (%1), daher wurde nichts "
                                                 "geprüft")
                                                  .arg(Dbfunc::failureCause(accounts.error())));
        emit finished();
        return;
    }
    const DbRow &account = accounts->constFirst();
    Api_Ebay_Kleinanzeigen client(account.value(QStringLiteral("username")).toString(),
                                  account.value(QStringLiteral("password")).toString(),
                                  Statics::GetTokenFromString(account.value(QStringLiteral("token")).toString()), &db);

    const QStringList entries = m_text.split(kSeparator);
    int checked = 0;
    int unchecked = 0;
    // The relay takes 20 requests in a row, then 21 between pauses.
    int sinceLastPause = 1;
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries.at(i).split(QStringLiteral("|||"));
        const QString itemId = parts.constFirst();
        emit getStatus(tr("Prüfe %1").arg(parts.value(1)), entries.size(), i);
        if (!itemId.isEmpty()) {
            ++checked;
            if (!checkOneAd(client, db, itemId))
                ++unchecked;
        }
        if (i < entries.size() - 1 && ++sinceLastPause == 21) {
            qInfo() << "sleep 4 seconds";
            sleepSeconds(4);
            sinceLastPause = 0;
        }
    }

    emit getStatus(tr("Fertig"), 100, 100);
    emit setCanCheckAds();
    if (unchecked == 0)
        emit sendNotification(tr("Alle ausgewählten Anzeigen wurden auf Aktualität geprüft"));
    else
        emit sendNotification(
            countText(unchecked, tr("%1 von %2 konnte nicht auf Aktualität geprüft werden, ihr Status bleibt unverändert"),
                      tr("%1 von %2 konnten nicht auf Aktualität geprüft werden, ihr Status bleibt unverändert"))
                .arg(countText(checked, tr("%1 ausgewählten Anzeige"), tr("%1 ausgewählten Anzeigen"))));
    emit finished();
}

bool ImageCleaner::checkOneAd(Api_Ebay_Kleinanzeigen &client, Dbfunc &db, const QString &itemId)
{
    // Hits of a search agent carry "S_" in front of the marketplace's ad id.
    const QString requestId = QString(itemId).remove(QStringLiteral("S_"));
    const QString answer = client.GetAdDetails(QString::fromLatin1(QUrl::toPercentEncoding(requestId)));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.toUtf8(), &error);
    if (answer.isEmpty() || error.error != QJsonParseError::NoError) {
        // A failed request says nothing about the ad: its state stays as it is.
        qInfo() << "Reading GetAdDetails Json failed";
        return false;
    }
    if (!document.isObject())
        return false;

    const QJsonObject ad = document.object().value(QStringLiteral("ad")).toObject().value(QStringLiteral("value")).toObject();
    const QString state = ad.value(QStringLiteral("ad-status")).toObject().value(QStringLiteral("value")).toString();
    const bool online = state == QLatin1String("ACTIVE") || state == QLatin1String("PAUSED")
        || state == QLatin1String("DELAYED");
    if (!online) {
        if (!db.executeSQL(QStringLiteral("UPDATE items SET state='DELETEDAGENT' WHERE itemid=?"), {itemId}))
            return false;
        emit setAdIsOk(false, itemId, QString());
        return true;
    }

    const QJsonObject price = ad.value(QStringLiteral("price")).toObject();
    const QJsonObject amount = price.value(QStringLiteral("amount")).toObject();
    const double value = amount.contains(QStringLiteral("value")) ? amount.value(QStringLiteral("value")).toDouble() : 0;
    int priceType = 0;
    const QJsonObject type = price.value(QStringLiteral("price-type")).toObject();
    if (type.contains(QStringLiteral("value"))) {
        const QString typeText = type.value(QStringLiteral("value")).toString();
        if (typeText == QLatin1String("PLEASE_CONTACT"))
            priceType = 1;
        else if (typeText == QLatin1String("FREE"))
            priceType = 2;
        else if (typeText != QLatin1String("SPECIFIED_AMOUNT"))
            qInfo() << "Preistyp ist" << typeText;
    }
    const QString priceText = QString::number(value, 'g', 6);

    const bool started = db.beginWork();
    bool ok = db.executeSQL(QStringLiteral("UPDATE items SET state='ACTIVE' WHERE itemid=?"), {itemId});
    ok = ok
        && db.executeSQL(QStringLiteral("UPDATE items SET pricetype=?, price=? WHERE itemid=?"),
                         {priceType, priceValue(priceText), itemId});
    if (!db.endWork(started, ok))
        return false;
    emit setAdIsOk(true, itemId, priceText);
    return true;
}

// ---- mode 5: possible duplicates ----

void ImageCleaner::doCheckDub()
{
    emit getStatus(tr("Suche Dubletten..."), 100, 0);
    Dbfunc db(true, QStringLiteral("ImageCleaner"));
    const DbRead<DbRows> read =
        db.select(QStringLiteral("SELECT id, title, account, postalcode FROM items WHERE folder=-9"));
    if (!read.ok()) {
        // Clearing the old marks now would report "no duplicates" for a database that could not be read.
        endUnread(tr("Dubletten-Finder"), tr("markiert, die bisherigen Markierungen bleiben"), read.error());
        return;
    }
    const DbRows &rows = read.value();

    // Running ads of one account whose titles are equal but for letter case form a group.
    QHash<QPair<QString, QString>, QVariantList> groups;
    QList<QPair<QString, QString>> order;
    for (int i = 0; i < rows.size(); ++i) {
        emit getStatus(tr("Suche Dubletten..."), rows.size(), i);
        const QVariant account = rows.at(i).value(QStringLiteral("account"));
        // Without an account an ad has no duplicates, as in SQL where NULL equals nothing.
        if (account.isNull() || account.toString().isEmpty())
            continue;
        const QPair<QString, QString> key{account.toString(),
                                          rows.at(i).value(QStringLiteral("title")).toString().toLower()};
        QVariantList &group = groups[key];
        if (group.isEmpty())
            order << key;
        group << rows.at(i).value(QStringLiteral("id"));
    }

    int count = 0;
    const bool started = db.beginWork();
    bool ok = db.executeSQL(QStringLiteral("UPDATE items SET paypal = 0 WHERE paypal = 5"));
    for (const auto &key : qAsConst(order)) {
        const QVariantList &group = groups.value(key);
        if (group.size() < 2)
            continue;
        count += group.size() - 1;
        for (const QVariant &id : group)
            ok = db.executeSQL(QStringLiteral("UPDATE items SET paypal = 5 WHERE id = ?"), {id}) && ok;
    }
    const bool saved = db.endWork(started, ok);

    emit getStatus(tr("Suche beendet"), 100, 100);
    if (!saved)
        notify(tr("Dubletten-Finder"), tr("Die Markierungen konnten nicht gespeichert werden"));
    else if (count == 0)
        notify(tr("Dubletten-Finder"), tr("Es wurden keine Dubletten gefunden, alles in Ordnung!"));
    else
        notify(tr("Dubletten-Finder"),
               countText(count,
                         tr("%1 Anzeige ist eine mögliche Dublette, rufe den Filter „Mögliche Dubletten“ auf und "
                            "prüfe das Ergebnis"),
                         tr("%1 Anzeigen sind mögliche Dubletten, rufe den Filter „Mögliche Dubletten“ auf und "
                            "prüfe die Ergebnisse")));
    emit finished();
}

// ---- mode 7: template categories into running copies ----

void ImageCleaner::doUpdateItemsWithCats()
{
    Dbfunc db(true, QStringLiteral("ImageCleaner"));
    emit getStatus(tr("Suche Ordnerzuweisungen..."), 100, 0);
    const DbRead<DbRows> read = db.select(QStringLiteral("SELECT id, parentad, categoryid, attribute FROM items WHERE "
                                                         "(folder = -9 OR folder = -7) AND parentad IS NOT NULL AND "
                                                         "parentad > 0"));
    if (!read.ok()) {
        endUnread(tr("Plattformkategorien"), tr("übernommen"), read.error());
        return;
    }
    const DbRows &rows = read.value();
    const bool started = db.beginWork();
    bool ok = true;
    for (int i = 0; i < rows.size(); ++i) {
        emit getStatus(tr("Korrigiere..."), rows.size(), i);
        const DbRead<DbRows> templateRead = db.select(QStringLiteral("SELECT categoryid, attribute FROM items WHERE id = ?"),
                                                      {rows.at(i).value(QStringLiteral("parentad"))});
        // A template that could not be read is not one that is gone: the unit fails as a whole.
        if (!templateRead.ok()) {
            qWarning() << "Template categories: a template could not be read:" << templateRead.error();
            ok = false;
            break;
        }
        const DbRows &templates = templateRead.value();
        if (templates.isEmpty())
            continue;
        // Queued for an update even when the category is the same already.
        ok = db.executeSQL(QStringLiteral("UPDATE items SET categoryid = ?, attribute = ?, do_update_ebay=1, is_edit=0, "
                                          "folderold=folder, folder=-2 WHERE id=?"),
                           {text(templates.constFirst().value(QStringLiteral("categoryid"))),
                            text(templates.constFirst().value(QStringLiteral("attribute"))),
                            rows.at(i).value(QStringLiteral("id"))})
            && ok;
    }
    const bool saved = db.endWork(started, ok);
    emit getStatus(tr("Suche beendet"), 100, 100);
    if (!saved)
        notify(tr("Plattformkategorien"), tr("Die Kategorien der Vorlagen konnten nicht übernommen werden"));
    emit finished();
}
