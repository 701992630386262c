#pragma once

#include <QString>
#include <QStringList>

class Dbfunc;
class MarketplaceClients;

// One selected row of the ad list, as the actions read it.
struct SelectedAd
{
    QString id;       // items.id
    QString title;    // the row's first-column text, the title of activity entries
    int folder = 0;   // the ad's folder as the row shows it
    QString price;    // price text
    QString features; // booked special options
};

// The ad list as the actions change it. Rows are found by ad id, so a row that a
// background update took out meanwhile is simply not there any more.
class AdRowsView
{
public:
    virtual ~AdRowsView() = default;
    // Takes the rows of these ads out of the list in one go.
    virtual void removeAds(const QStringList &ids) = 0;
    // Refills the ad's row from the database.
    virtual void refreshAd(const QString &id) = 0;
    // Refills the rows of many ads; a list can do it in one pass instead of one per ad.
    virtual void refreshAds(const QStringList &ids)
    {
        for (const QString &id : ids)
            refreshAd(id);
    }
    // Shows a new status text in the ad's row.
    virtual void setAdStatus(const QString &id, const QString &status) = 0;
};

// The folder tree's counters.
class FolderCounters
{
public:
    virtual ~FolderCounters() = default;
    virtual void changeCount(int folder, int delta) = 0;
};

// What the user sees of an action while it runs and when it ends.
class ActionNotifier
{
public:
    virtual ~ActionNotifier() = default;
    // One activity entry, written and shown in the activity list.
    virtual void activity(const QString &type, const QString &title, const QString &text, const QString &platform) = 0;
    virtual void tray(const QString &title, const QString &text) = 0;
    // kind 0 information, 1 warning, 2 error notice
    virtual void message(const QString &text, int kind) = 0;
    virtual void progress(const QString &text, int maximum, int value) = 0;
    // True once the user asked to stop; actions look between two ads.
    virtual bool cancelRequested() = 0;
};

// Everything an action on selected ads works with.
struct AdActionContext
{
    Dbfunc *db = nullptr;
    AdRowsView *rows = nullptr;
    FolderCounters *counters = nullptr;
    ActionNotifier *notifier = nullptr;
    MarketplaceClients *clients = nullptr;
};
