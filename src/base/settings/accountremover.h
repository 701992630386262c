#pragma once

#include <QString>

class Dbfunc;

// Removes a marketplace account: the account row, its listings on the ads, the
// ads left without any listing and the shop interfaces' links to it, all in one
// transaction on the given database object.
class AccountRemover
{
public:
    explicit AccountRemover(Dbfunc *db);

    // False when nothing was changed; error() then tells why.
    bool remove(const QString &accountId);
    QString error() const { return m_error; }

    // Ads in the active, paused and ended folders after a successful removal.
    int activeCount() const { return m_active; }
    int pausedCount() const { return m_paused; }
    int endedCount() const { return m_ended; }

private:
    bool run(const QString &sql, const QVariantList &values);
    bool detachListings(const QString &platform, const QVariant &id);
    bool endAdsWithoutListing();

    Dbfunc *m_db;
    QString m_error;
    int m_active = 0;
    int m_paused = 0;
    int m_ended = 0;
};
