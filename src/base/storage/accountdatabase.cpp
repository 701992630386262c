#include "accountdatabase.h"

#include "common/secretvalues.h"
#include "storage/accountitem.h"
#include "storage/cryptkeys.h"
#include "storage/platformid.h"
#include "storage/simplecrypt.h"

AccountDatabase::AccountDatabase(const QString &name)
    : Dbfunc(true, QStringLiteral("account_") + name)
{
}

bool AccountDatabase::SaveOrUpdateAccount(AccountItem *item)
{
    // Passwords are stored scrambled only: a text that does not unscramble under
    // the account key is taken as plain and scrambled here.
    if (!item->password.isEmpty()) {
        SimpleCrypt crypt(CryptKeys::accountKey());
        crypt.decryptToString(item->password);
        if (crypt.lastError() != SimpleCrypt::ErrorNoError)
            item->password = crypt.encryptToString(item->password);
    }

    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("active"), item->active ? 1 : 0);
    row.insert(QStringLiteral("iscompany"), item->iscompany ? 1 : 0);
    row.insert(QStringLiteral("hasshop"), QString::number(item->hasshop));
    row.insert(QStringLiteral("currency"), item->currency);
    row.insert(QStringLiteral("autoresponder"), item->autoresponder);
    row.insert(QStringLiteral("accountname"), item->accountname);
    row.insert(QStringLiteral("footer"), item->footer);
    row.insert(QStringLiteral("platform"), item->platform);
    row.insert(QStringLiteral("myname"), item->myname);
    row.insert(QStringLiteral("myphone"), item->myphone);
    row.insert(QStringLiteral("street"), item->street);
    row.insert(QStringLiteral("postalcode"), item->postalcode);
    row.insert(QStringLiteral("impress"), item->impress);
    row.insert(QStringLiteral("signtext"), item->signtext);
    row.insert(QStringLiteral("token"), item->token);
    row.insert(QStringLiteral("username"), item->username);
    row.insert(QStringLiteral("password"), item->password);
    row.insert(QStringLiteral("extradata"), item->extradata);
    row.insert(QStringLiteral("country"), item->country);
    row.insert(QStringLiteral("citylong"), item->citylong);

    if (item->id <= 0) {
        const int newId = insertSqlClean(row, QStringLiteral("accounts"));
        if (newId == 0)
            return false;
        item->id = newId;
        return true;
    }
    return updateSqlClean(row, QStringLiteral("accounts"), QStringLiteral("id=") + QString::number(item->id));
}

AccountItem AccountDatabase::fromRow(const QMap<QString, QVariant> &row)
{
    AccountItem item;
    item.id = row.value(QStringLiteral("id")).toInt();
    item.hasshop = row.value(QStringLiteral("hasshop")).toInt();
    item.active = row.value(QStringLiteral("active")).toInt() == 1;
    item.iscompany = row.value(QStringLiteral("iscompany")).toInt() == 1;
    item.autoresponder = row.value(QStringLiteral("autoresponder")).toString();
    item.accountname = row.value(QStringLiteral("accountname")).toString();
    item.footer = row.value(QStringLiteral("footer")).toString();
    item.platform = row.value(QStringLiteral("platform")).toString();
    item.myname = row.value(QStringLiteral("myname")).toString();
    item.currency = row.value(QStringLiteral("currency")).toString();
    item.myphone = row.value(QStringLiteral("myphone")).toString();
    item.street = row.value(QStringLiteral("street")).toString();
    item.postalcode = row.value(QStringLiteral("postalcode")).toString();
    item.extradata = row.value(QStringLiteral("extradata")).toString();
    item.impress = row.value(QStringLiteral("impress")).toString();
    item.signtext = row.value(QStringLiteral("signtext")).toString();
    item.token = row.value(QStringLiteral("token")).toString();
    item.username = row.value(QStringLiteral("username")).toString();
    item.password = row.value(QStringLiteral("password")).toString();
    // Every account read is known to the masker, also before a client of it runs.
    SecretValues::addLogin(item.username);
    SecretValues::addSecret(SimpleCrypt(CryptKeys::accountKey()).decryptToString(item.password));
    item.country = row.value(QStringLiteral("country")).toString();
    item.citylong = row.value(QStringLiteral("citylong")).toString();
    if (item.platform.toLower() == PlatformId::gebraucht())
        item.iscompany = item.token.contains(QLatin1String("\"is_merchant\":true"))
            || item.token.contains(QLatin1String("\"is_merchant\": true"));
    return item;
}

DbRead<QList<AccountItem>> AccountDatabase::SelectAccounts(const QString &filter)
{
    QString sql = QStringLiteral("SELECT * FROM accounts");
    if (!filter.isEmpty() && filter.left(6) != QLatin1String("ORDER "))
        sql += QStringLiteral(" WHERE ") + filter;
    if (filter.left(6) == QLatin1String("ORDER "))
        sql += QLatin1Char(' ') + filter;
    if (isMysql)
        sql = mysqlDateRewrite(sql, false);

    const DbRead<DbRows> rows = select(sql);
    if (!rows.ok())
        return rows.failedAs<QList<AccountItem>>();
    QList<AccountItem> result;
    for (const DbRow &row : *rows)
        result.append(fromRow(row));
    return DbRead<QList<AccountItem>>::read(result);
}

DbRead<std::optional<AccountItem>> AccountDatabase::SelectAccount(const QString &id)
{
    const DbRead<DbRows> rows = select(QStringLiteral("SELECT * FROM accounts WHERE id=?"), {idValue(id)});
    if (!rows.ok())
        return rows.failedAs<std::optional<AccountItem>>();
    if (rows->isEmpty())
        return DbRead<std::optional<AccountItem>>::read(std::nullopt);
    return DbRead<std::optional<AccountItem>>::read(fromRow(rows->first()));
}
