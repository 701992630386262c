#pragma once

#include "storage/dbfunc.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Points the standard locations and settings into a temporary folder, so a benchmark
// that opens the main window never touches the real data folder.
class BenchDataDir
{
public:
    // In a temporary folder of its own, or in `folder`, which a later process may take up again.
    explicit BenchDataDir(const QString &folder = QString())
        : m_dir(folder.isEmpty() ? new QTemporaryDir : nullptr)
        , m_root(m_dir ? m_dir->path() : folder)
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString &root = m_root;
        for (const char *sub : {"home", "config", "cache"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/home/.local/share")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/config"));
    }
    QString path() const { return m_root; }

private:
    std::unique_ptr<QTemporaryDir> m_dir; // before m_root, which may name it
    QString m_root;
};

namespace BenchData {

// The bench's own set-up or reset write: one that did not stand would leave another workload
// to measure, so the run stops with the reason.
inline void stands(bool stood, const Dbfunc &db)
{
    if (!stood)
        qFatal("A write of the bench did not stand: %s", qPrintable(db.lastError));
}

// Empties the stored ads with their history and folder links, so the next pass finds
// every ad new.
inline void dropAds(Dbfunc &db)
{
    for (const char *table : {"items", "itemshistory", "itemstofolders"})
        BenchData::stands(db.executeSQL(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))), db);
}

// Ads 1..count in "Aktiv" with counters, markers and an error now and then, in one transaction.
inline void insertAds(QSqlDatabase &sql, int count, int account)
{
    sql.transaction();
    QSqlQuery query(sql);
    query.prepare(QStringLiteral("INSERT INTO items (id, title, folder, folderactive, price, starttime, postalcode, "
                                 "`desc`, notes, account, itemid, viewcount, watchcount, messagecount, marker, "
                                 "lasterror) VALUES (?, ?, -9, 0, ?, ?, '12345 Ort', ?, '', ?, ?, ?, ?, ?, ?, ?)"));
    for (int i = 1; i <= count; ++i) {
        query.addBindValue(i);
        query.addBindValue(QStringLiteral("Anzeige %1").arg(i));
        query.addBindValue(i % 500);
        query.addBindValue(QStringLiteral("2021-%1-01 10:00:00").arg(1 + i % 12, 2, 10, QLatin1Char('0')));
        query.addBindValue(QStringLiteral("Beschreibung der Anzeige %1 mit etwas Text").arg(i));
        query.addBindValue(account);
        query.addBindValue(QString::number(1000000 + i));
        query.addBindValue(i % 40);
        query.addBindValue(i % 7);
        query.addBindValue(i % 5);
        query.addBindValue(i % 6);
        query.addBindValue(i % 50 == 0 ? QStringLiteral("Fehler beim Aktualisieren") : QString());
        query.exec();
    }
    sql.commit();
}

// Gives ads 1..count a picture ("p<id>.jpg") and its thumbnail in the thumbnail folder, as
// a seller's ads have. The first screenfuls get a real picture, the rest empty files: the
// list asks only whether they are there until it paints them.
inline void addPictures(Dbfunc &db, int count)
{
    db.database().exec(QStringLiteral("UPDATE items SET image='p' || id || '.jpg' WHERE id <= %1").arg(count));
    const QString thumbs = db.getCurrentAdImageDirThumbs();
    QDir().mkpath(thumbs);
    QImage picture(120, 90, QImage::Format_RGB32);
    picture.fill(QColor(180, 140, 90));
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
    }
    for (int id = 1; id <= count; ++id) {
        QFile file(thumbs + QStringLiteral("thumb_p%1.jpg").arg(id));
        if (file.open(QIODevice::WriteOnly) && id <= 500)
            file.write(jpeg);
    }
}

// Every tenth ad also on a Shpock account (account 1), as marketplace copies are listed.
inline void addMarketplaceRows(QSqlQuery &query, int ads)
{
    query.prepare(QStringLiteral("INSERT INTO ip_items_platforms (ip_parentid, ip_account, ip_platformtype, ip_active, "
                                 "ip_state, ip_itemid) VALUES (?, 1, 'shpock', 1, 'ACTIVE', ?)"));
    for (int i = 1; i <= ads; i += 10) {
        query.addBindValue(i);
        query.addBindValue(QString::number(i));
        query.exec();
    }
}

// Folders: ten levels of nesting below "Aktiv" and flat ones in the templates.
inline void addFolders(QSqlQuery &query, int folders)
{
    query.prepare(QStringLiteral("INSERT INTO folders (id, foldername, folderparentid, modul) VALUES (?, ?, ?, ?)"));
    for (int i = 1; i <= folders; ++i) {
        const bool active = i % 2 == 0;
        query.addBindValue(i);
        query.addBindValue(QStringLiteral("Ordner %1").arg(i));
        query.addBindValue(active ? (i > 20 ? i - 20 : -9) : -10);
        query.addBindValue(active ? -9 : -10);
        query.exec();
    }
}

} // namespace BenchData
