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
    // Folder assignments whose folder is gone. A failed read of the folders must
    // not count as "no folders", or every assignment would be deleted.
    const DbRows folders = selectLossy(QStringLiteral("SELECT externalid FROM folders"));
    if (lastError.isEmpty()) {
        QSet<QString> known;
        for (const DbRow &row : folders) {
            const QString id = row.value(QStringLiteral("externalid")).toString();
            if (!id.isEmpty())
                known.insert(id);
        }
        int removed = 0;
        const bool started = beginWork();
        for (const DbRow &row : selectLossy(QStringLiteral("SELECT * FROM itemstofolders"))) {
            const QString folderId = row.value(QStringLiteral("folder_id")).toString();
            if (known.contains(folderId))
                continue;
            executeSQL(QStringLiteral("DELETE FROM itemstofolders WHERE folder_id=?"), {folderId});
            ++removed;
        }
        endWork(started, true);
        if (removed > 0)
            qInfo() << "Gelöschte falsche Kategorien:" << removed;
    }

    // Conversations of deleted accounts go to the account with the same address.
    QHash<QString, QString> accountsByName;
    for (const DbRow &row : selectLossy(QStringLiteral("SELECT id,username FROM accounts")))
        accountsByName.insert(row.value(QStringLiteral("username")).toString().toLower(),
                              row.value(QStringLiteral("id")).toString());
    const DbRows orphans = selectLossy(QStringLiteral("SELECT id, email FROM conversationsx WHERE account NOT IN (SELECT id FROM "
                                                 "accounts) AND email IS NOT NULL AND email <> ''"));
    const bool started = beginWork();
    for (const DbRow &row : orphans) {
        const QString email = row.value(QStringLiteral("email")).toString().toLower();
        if (!accountsByName.contains(email))
            continue;
        executeSQL(QStringLiteral("UPDATE conversationsx SET account=? WHERE id=?"),
                   {idValue(accountsByName.value(email)), row.value(QStringLiteral("id")).toLongLong()});
    }
    endWork(started, true);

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
