#pragma once

#include "storage/cryptkeys.h"
#include "storage/dbfunc.h"
#include "storage/simplecrypt.h"
#include "support/mysqltestenv.h"

#include <QSettings>

#include <QMap>
#include <QString>
#include <QVariant>
#include <QtTest>

// A small database of folders, ads, agents, hits, shop interfaces and conversations
// that the folder tree and ad list tests share.
namespace AdListFixture {

inline void insert(Dbfunc &db, const QString &table, const QMap<QString, QVariant> &values)
{
    QVERIFY2(db.insertSqlClean(values, table) > 0, qPrintable(table + QStringLiteral(": ") + db.lastError));
}

// Points the next main database object of `dataPath` at a database of the private server.
inline void writeMysqlSetup(const QString &dataPath, const MySqlTestEnv &env, const QString &database,
                            bool syncWorkstation)
{
    QSettings setup(dataPath + QStringLiteral("mysql.setup"), QSettings::IniFormat);
    setup.setValue(QStringLiteral("hostname"), env.host);
    setup.setValue(QStringLiteral("port"), env.port);
    setup.setValue(QStringLiteral("username"), env.user);
    setup.setValue(QStringLiteral("password"), SimpleCrypt(CryptKeys::settingsKey()).encryptToString(env.password));
    setup.setValue(QStringLiteral("database"), database);
    setup.setValue(QStringLiteral("active"), true);
    setup.setValue(QStringLiteral("syncworkstation"), syncWorkstation);
    setup.sync();
}

inline QMap<QString, QVariant> ad(int id, int folder, const QString &title)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("folder"), folder}, {QStringLiteral("title"), title}};
}

inline void fill(Dbfunc &db)
{
    const auto S = [](const char *text) { return QString::fromUtf8(text); };
    insert(db, S("accounts"), {{S("id"), 1}, {S("accountname"), S("Anna")}, {S("platform"), S("eBay Kleinanzeigen")}});
    insert(db, S("accounts"), {{S("id"), 2}, {S("accountname"), S("Bert")}, {S("platform"), S("Quoka")}});
    insert(db, S("accounts"), {{S("id"), 3}, {S("accountname"), S("Cora")}, {S("platform"), S("shpock")}});

    struct Folder
    {
        int id;
        const char *name;
        int parent;
        int modul;
        const char *platform;
        const char *externalId;
        int expand;
        const char *catEbay;
    };
    const Folder folders[] = {
        {1, "Kunden", -9, -9, "", "", 1, ""},
        {2, "Alt", 1, -9, "", "", 0, ""},
        {3, "Wichtig", -4, -4, "", "", 0, ""},
        {4, "Muster", -10, -10, "", "", 0, "161"},
        {5, "Autos", -5, -1, "", "", 0, ""},
        {6, "Shop A", -33, -33, "Shopware", "uid1_0", 1, ""},
        {7, "Schuhe", 6, -33, "", "uid1_12", 0, ""},
        {8, "Shop B", -33, -33, "magento", "uid2_0", 0, ""},
        {9, "Ab\tc", -10, -10, "eBay", "", 0, ""},
        {10, "Kreis", 10, -9, "", "", 0, ""},
    };
    for (const Folder &f : folders)
        insert(db, S("folders"),
               {{S("id"), f.id}, {S("foldername"), S(f.name)}, {S("folderparentid"), f.parent},
                {S("modul"), f.modul}, {S("platform"), S(f.platform)}, {S("externalid"), S(f.externalId)},
                {S("expand"), f.expand}, {S("cat_ebay"), S(f.catEbay)}});

    insert(db, S("extapis"), {{S("extapis_uid"), S("uid1")}, {S("extapis_name"), S("Shop A")}, {S("extapis_active"), 1}});
    insert(db, S("extapis"), {{S("extapis_uid"), S("uid2")}, {S("extapis_name"), S("Shop B")}, {S("extapis_active"), 0}});
    // The link table has no row id to report back.
    for (const char *item : {"EXT-1", "EXT-2"})
        QVERIFY(db.executeSQL(S("INSERT INTO itemstofolders (item_id, folder_id) VALUES (?, ?)"), {S(item), S("uid1_12")}));

    insert(db, S("searchquery"), {{S("id"), 1}, {S("title"), S("Golf")}, {S("folder"), 5}, {S("active"), 1}});
    insert(db, S("searchquery"), {{S("id"), 2}, {S("title"), S("Audi")}, {S("folder"), 5}, {S("active"), 0}});
    insert(db, S("searchquery"), {{S("id"), 3}, {S("title"), S("Fahrrad")}, {S("folder"), 0}, {S("active"), 1}});
    insert(db, S("searchquery"), {{S("id"), 950}, {S("title"), S("Hoch")}, {S("folder"), -5}, {S("active"), 1}});

    auto a = ad(1, -9, S("Sofa"));
    a.insert(S("account"), 1);
    a.insert(S("price"), 100);
    a.insert(S("starttime"), S("2021-02-01 10:00:00"));
    a.insert(S("marker"), 2);
    insert(db, S("items"), a);
    a = ad(2, -9, S("Tisch 'rund'"));
    a.insert(S("folderactive"), 1);
    a.insert(S("account_quoka"), 2);
    a.insert(S("quoka_active"), 1);
    a.insert(S("ebay_active"), 0);
    a.insert(S("price"), 40);
    insert(db, S("items"), a);
    a = ad(3, -9, S("Lampe C:\\"));
    a.insert(S("folderactive"), 2);
    a.insert(S("price"), 40);
    insert(db, S("items"), a);
    a = ad(4, -7, S("Stuhl"));
    a.insert(S("marker"), 1);
    insert(db, S("items"), a);
    insert(db, S("items"), ad(5, -8, S("Bank")));
    a = ad(6, -21, S("Regal"));
    a.insert(S("sale_price"), 50);
    a.insert(S("sale_datetime"), S("2021-03-01 10:00:00"));
    insert(db, S("items"), a);
    a = ad(16, -21, S("Kommode"));
    a.insert(S("sale_datetime"), S("2021-04-01 10:00:00"));
    insert(db, S("items"), a);
    insert(db, S("items"), ad(7, -2, S("Ausgang")));
    insert(db, S("items"), ad(8, -10, S("Vorlage")));
    a = ad(9, 4, S("Muster 1"));
    a.insert(S("hasonline"), 1);
    insert(db, S("items"), a);
    for (int id : {10, 11, 12, 13}) {
        a = ad(id, id == 12 ? -997 : (id == 13 ? -1950 : -998), S("Treffer %1").arg(id));
        a.insert(S("folderold"), -5);
        a.insert(S("messageunread"), id == 11 ? 0 : 1);
        if (id == 11)
            a.insert(S("state"), S("DELETEDAGENT"));
        insert(db, S("items"), a);
    }
    a = ad(14, 7, S("Schuh eigen"));
    a.insert(S("notes"), S("ÄRMEL aus Öko-Leder"));
    a.insert(S("free_02"), S("Straße"));
    insert(db, S("items"), a);
    a = ad(15, 4, S("Schuh verknüpft"));
    a.insert(S("externalid"), S("EXT-1"));
    insert(db, S("items"), a);
    a = ad(17, -9, S("Sofa 'Luxus'"));
    a.insert(S("price"), 100);
    a.insert(S("starttime"), S("2021-02-01 10:00:00"));
    a.insert(S("notes"), S("C:\\"));
    insert(db, S("items"), a);

    // Item 1 runs on two further platforms: the join gives it three rows.
    insert(db, S("ip_items_platforms"), {{S("ip_parentid"), 1}, {S("ip_account"), 3}, {S("ip_platformtype"), S("shpock")},
                                         {S("ip_active"), 1}, {S("ip_state"), S("ACTIVE")}, {S("ip_itemid"), S("55")}});
    insert(db, S("ip_items_platforms"), {{S("ip_parentid"), 1}, {S("ip_account"), 3}, {S("ip_platformtype"), S("willhaben.at")},
                                         {S("ip_active"), 0}, {S("ip_state"), S("DELETED")}, {S("ip_itemid"), S("56")}});

    for (int folder : {0, 0, -50, 3})
        insert(db, S("conversationsx"), {{S("unread"), 1}, {S("folder"), folder}, {S("account"), 1}});
    insert(db, S("conversationsx"), {{S("unread"), 1}, {S("folder"), 0}, {S("account"), 99}});
    insert(db, S("conversationsx"), {{S("unread"), 1}, {S("folder"), 0}, {S("account"), 1}, {S("archiv"), 1}});
}

} // namespace AdListFixture
