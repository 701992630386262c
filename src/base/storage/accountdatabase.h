#pragma once

#include "storage/accountitem.h"
#include "storage/dbfunc.h"

#include <QList>
#include <QString>

#include <optional>

// The account store: reads and writes AccountItem records on a connection of
// its own, for the thread that made it.
class AccountDatabase : public Dbfunc
{
public:
    explicit AccountDatabase(const QString &name);
    ~AccountDatabase() override = default;

    [[nodiscard]] bool SaveOrUpdateAccount(AccountItem *item);
    DbRead<QList<AccountItem>> SelectAccounts(const QString &filter);
    // The account, none with that id, or why it could not be read.
    DbRead<std::optional<AccountItem>> SelectAccount(const QString &id);

    static AccountItem fromRow(const QMap<QString, QVariant> &row);
};
