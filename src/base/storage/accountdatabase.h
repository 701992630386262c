#pragma once

#include "storage/dbfunc.h"

#include <QList>
#include <QString>

class AccountItem;

// The account store: reads and writes AccountItem records on a connection of
// its own, for the thread that made it.
class AccountDatabase : public Dbfunc
{
public:
    explicit AccountDatabase(const QString &name);
    ~AccountDatabase() override = default;

    bool SaveOrUpdateAccount(AccountItem *item);
    QList<AccountItem> SelectAccounts(const QString &filter);
    AccountItem *SelectAccount(const QString &id);

    static AccountItem fromRow(const QMap<QString, QVariant> &row);
};
