#pragma once

#include "storage/dbfunc.h"

#include <QList>
#include <QString>
#include <QVariant>

// One posting: an ad on one marketplace through one account. eBay Kleinanzeigen, MarktDe
// and Quoka keep it in columns of the ad's items row, Shpock and willhaben in a row of
// ip_items_platforms.
struct Posting
{
    enum class Place { Ebay, MarktDe, Kalaydo, Quoka, Row };

    Place place = Place::Ebay;
    int accountId = 0;
    // The marketplace's ad number, as activity entries and statistics record it.
    QString adNumber;
    // What the client is given: the ad number, for Quoka with its modification password.
    QString clientId;
    // ip_id of a row posting.
    QVariant rowId;
    // The joined result row the posting came from.
    int resultRow = 0;

    bool inRow() const { return place == Place::Row; }
    // Columns of a column posting in items; the ip_ columns for a row posting.
    QString stateColumn() const;
    QString endDateColumn() const;
    QString numberColumn() const;
};

// The postings of one ad, read with its joined platform rows, in the order the actions
// handle them: result row by result row, within a row by ascending account id.
class AdPostings
{
public:
    // The kalaydo column group only on request: the ad actions have no kalaydo client. An ad
    // that could not be read is no ad without postings: the caller says what it does then.
    static DbRead<AdPostings> read(Dbfunc *db, const QString &adId, bool withKalaydo = false);

    // False when no ad has the id.
    bool found() const { return !rows.isEmpty(); }
    // The ad's items columns; they repeat in every joined row.
    const DbRow &ad() const { return rows.first(); }
    QString adValue(const char *column) const { return ad().value(QLatin1String(column)).toString(); }

    DbRows rows;
    QList<Posting> postings;
};

// The folder whose counter holds an ad: a running ad filed into a sub-folder of
// "Aktiv" counts there, every other ad in its own folder.
int counterFolderOf(int folder, int folderActive);
