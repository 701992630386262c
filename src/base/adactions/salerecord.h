#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariant>

class Dbfunc;

// The sale of an ad as the end dialog takes it: the buyer's address goes into the
// ad's own contact columns, the sale into the sale columns.
class SaleRecord
{
public:
    QString recipient;
    QString street;
    QString zip;
    QString city;
    QString country;
    QString tracking;
    // Platform word of the marketplace the ad was sold on; empty for a sale elsewhere.
    QString saleOn;
    int salePrice = 0;
    // The linked buyer conversation, 0 for none.
    int conversationId = 0;

    // The columns of items that carry the sale, stamped with the given time.
    QMap<QString, QVariant> columns(const QDateTime &now) const;
    // Work log text of the sale.
    QString workText() const;

    // Writes the record and the extra columns onto the ad and logs the sale in its
    // work log; false when the database refused the update.
    bool write(Dbfunc *db, qint64 adId, const QMap<QString, QVariant> &extraColumns, const QDateTime &now) const;

    // Records the sale of an ended ad dropped onto a sale folder and moves it there, in
    // one transaction. fromFolder receives the folder the ad left. False, with nothing
    // changed, when the ad is gone or the database refused a write.
    bool moveIntoSaleFolder(Dbfunc *db, qint64 adId, int targetFolder, int *fromFolder) const;

    static QString dateTimeText(const QDateTime &time);
};
