#include "dbfunc.h"

#include "storage/usernotice.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QSet>

QString Dbfunc::sizeText(qint64 bytes)
{
    static const char *const units[] = {" Bytes", " kB", " MB", " GB"};
    int unit = 0;
    while (bytes > 1023 && unit < 3) {
        bytes /= 1024;
        ++unit;
    }
    return QString::number(double(bytes), 'f', 1) + QLatin1String(units[unit]);
}

void Dbfunc::CleanDb()
{
    // Each step stops the clean-up where it could not read or write: nothing is deleted or
    // moved on rows it did not read.
    const auto stopped = [this](const QString &error) {
        qWarning() << "Database clean-up stopped:" << error;
        UserNotice::show(UserNotice::Warning,
                         tr("Die Datenbank konnte nicht aufgeräumt werden (%1)").arg(failureCause(error)));
    };
    // Folder assignments whose folder is gone.
    const DbRead<DbRows> folders = select(QStringLiteral("SELECT externalid FROM folders"));
    if (!folders.ok())
        return stopped(folders.error());
    QSet<QString> known;
    for (const DbRow &row : *folders) {
        const QString id = row.value(QStringLiteral("externalid")).toString();
        if (!id.isEmpty())
            known.insert(id);
    }
    int removed = 0;
    bool started = beginWork();
    const DbRead<DbRows> links = select(QStringLiteral("SELECT * FROM itemstofolders"));
    bool ok = links.ok();
    for (int i = 0; ok && i < links->size(); ++i) {
        const QString folderId = links->at(i).value(QStringLiteral("folder_id")).toString();
        if (known.contains(folderId))
            continue;
        ok = executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE folder_id=?"), {folderId});
        ++removed;
    }
    if (!endWork(started, ok))
        return stopped(links.ok() ? lastError : links.error());
    if (removed > 0)
        qInfo() << "Gelöschte falsche Kategorien:" << removed;

    // Conversations of deleted accounts go to the account with the same address.
    const DbRead<DbRows> accounts = select(QStringLiteral("SELECT id,username FROM accounts"));
    if (!accounts.ok())
        return stopped(accounts.error());
    QHash<QString, QString> accountsByName;
    for (const DbRow &row : *accounts)
        accountsByName.insert(row.value(QStringLiteral("username")).toString().toLower(),
                              row.value(QStringLiteral("id")).toString());
    const DbRead<DbRows> orphans = select(QStringLiteral("SELECT id, email FROM conversationsx WHERE account NOT IN "
                                                         "(SELECT id FROM accounts) AND email IS NOT NULL AND email <> ''"));
    if (!orphans.ok())
        return stopped(orphans.error());
    started = beginWork();
    ok = true;
    for (const DbRow &row : *orphans) {
        const QString email = row.value(QStringLiteral("email")).toString().toLower();
        if (!accountsByName.contains(email))
            continue;
        ok = ok
            && executeSQL(QStringLiteral("UPDATE conversationsx SET account=? WHERE id=?"),
                          {idValue(accountsByName.value(email)), row.value(QStringLiteral("id")).toLongLong()});
    }
    if (!endWork(started, ok))
        return stopped(lastError);

    if (isMysql) {
        UserNotice::show(UserNotice::Information, tr("Der Vorgang wurde erfolgreich abgeschlossen"));
        return;
    }
    const QString file = getCurrentDataDir() + getDatabaseName();
    const qint64 before = QFileInfo(file).size();
    if (executeSQL(QStringLiteral("VACUUM"))) {
        const qint64 after = QFileInfo(file).size();
        UserNotice::show(UserNotice::Information,
                         tr("Die Datenbank wurde erfolgreich aufgeräumt, vorherige Größe: %1, danach %2")
                             .arg(sizeText(before), sizeText(after)));
    } else {
        UserNotice::show(UserNotice::Warning, tr("Die Datenbank konnte nicht aufgeräumt werden"));
    }
}
