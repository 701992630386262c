#pragma once

// What the shop targets share: the interface row of their shop kind, a worker loaded from it
// for every input, the worker's waits ended at once, and a database that keeps no rows of an
// input for the next one, so every input meets the same stored state.
#include "fuzzkit.h"
#include "shopimport/shopware.h"
#include "storage/cryptkeys.h"
#include "storage/simplecrypt.h"

#include <QVariantMap>

namespace ShopKit {

// The shop's answers come at once from the network in memory; the calls' pauses (call limits,
// retries) end at once without the shut-down, so the walk goes on to the next request.
inline void quickWaits()
{
    Shopware::setTimeoutFunction([](int) { return 2; });
    Shopware::setWaitFunction([](Shopware::Wait, int, bool &, bool &) {});
}

// Adds an active interface row of the kind with the given columns; its id.
inline int addInterface(FuzzKit::Stage &stage, const QString &kind, const QString &uid, const QVariantMap &columns)
{
    FuzzKit::pointHostsAtServer(stage);
    quickWaits();
    QMap<QString, QVariant> row{{"extapis_type", kind},     {"extapis_name", kind},
                                {"extapis_uid", uid},       {"extapis_active", 1},
                                {"extapis_fixtext", ""},    {"extapis_lastrefresh", "2024-05-01"}};
    for (auto it = columns.cbegin(); it != columns.cend(); ++it)
        row[it.key()] = it.value();
    return stage.db->insertSqlClean(row, QStringLiteral("extapis"));
}

inline QString shopSecret(const QString &plain)
{
    return SimpleCrypt(CryptKeys::shopKey()).encryptToString(plain);
}

// Loads the interface into the worker after the last input's ads, folders and news are gone.
inline bool load(FuzzKit::Stage &stage, Shopware &worker, int interfaceId, const QString &uid)
{
    Dbfunc &db = *stage.db;
    const QString pattern = uid + QStringLiteral("%");
    requireWritten(db.executeSQL(QStringLiteral("DELETE FROM items WHERE externalid LIKE ?"), {pattern}), db);
    requireWritten(db.executeSQL(QStringLiteral("DELETE FROM folders WHERE externalid LIKE ?"), {pattern}), db);
    requireWritten(db.executeSQL(QStringLiteral("DELETE FROM itemshistory")), db);
    const DbRows rows = db.select(QStringLiteral("SELECT * FROM extapis WHERE id=?"), {interfaceId}).value();
    if (rows.isEmpty())
        return false;
    worker.loadInterface(rows.first().value(QStringLiteral("extapis_type")).toString(), rows.first());
    return true;
}

} // namespace ShopKit

namespace ShopKit {

// One shop target: the input answers every request of the kind's category and article import
// by route; `columns` are the interface row's, `run` the imports.
inline int runShopInput(const uint8_t *data, size_t size, const QString &kind, const QString &uid,
                        const std::function<QVariantMap(FuzzKit::Stage &)> &columns,
                        const std::function<void(Shopware &, Dbfunc &)> &run)
{
    static int interfaceId = 0;
    FuzzKit::Stage &stage = FuzzKit::stage([&](FuzzKit::Stage &fresh) {
        interfaceId = addInterface(fresh, kind, uid, columns(fresh));
    });
    stage.answerByRoute(FuzzKit::bytes(data, size));
    Shopware worker;
    // The readers make a manager of their own only when the worker has none.
    worker.network = stage.network.get();
    if (load(stage, worker, interfaceId, uid))
        run(worker, *stage.db);
    return 0;
}

} // namespace ShopKit
