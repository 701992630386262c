#pragma once

#include "storage/dbread.h"

#include <QCoreApplication>
#include <QPair>
#include <QMap>
#include <QStringList>
#include <QVariant>

class Dbfunc;

// Joins ads that each run on other marketplaces into one main ad: the main ad takes over
// the postings of the others, which are deleted. One unit of work.
class AdMerger
{
    Q_DECLARE_TR_FUNCTIONS(AdMerger)

public:
    explicit AdMerger(Dbfunc *db);

    // The marketplace on which two of the ads are listed (the warning's word), else empty.
    // `missing` is set when an ad has no row; unread when an ad could not be read.
    DbRead<QString> conflict(const QStringList &ids, bool *missing) const;

    // The choice of main ad: (label text, id) per ad; `missing` is set when an ad has no row
    // (the list then ends before it), unread when an ad or its accounts could not be read.
    DbRead<QList<QPair<QString, QString>>> candidates(const QStringList &ids, bool *missing) const;

    // Moves the others' postings to the main ad and deletes the others that gave one.
    // Returns the ids deleted; empty with `ok` false when the unit failed.
    QStringList merge(const QString &mainId, const QStringList &otherIds, bool *ok);

private:
    bool takeOver(const QString &mainId, const QMap<QString, QVariant> &other, const QStringList &columns);

    Dbfunc *m_db;
};
