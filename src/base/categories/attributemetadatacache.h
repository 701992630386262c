#pragma once

#include <QString>

#include <functional>

class Dbfunc;

// The attribute metadata of a category, kept for the day in two options:
// prefix + id holds the day of the download ("yyyy-MM-dd"), prefix + id +
// "_data" the answer. An answer without the marker text counts as none.
class AttributeMetadataCache
{
public:
    using Download = std::function<QString()>;
    // Told true before and false after a download that replaces a stale entry.
    using Busy = std::function<void(bool)>;

    AttributeMetadataCache(Dbfunc *db, const QString &prefix, const QString &marker);

    // The metadata of the category: the stored answer while it is from today and
    // usable, else a new download.
    QString fetch(const QString &categoryId, const Download &download, const Busy &busy = Busy());
    // Stores the answer as today's, whatever it holds.
    void store(const QString &categoryId, const QString &answer);

private:
    Dbfunc *m_db;
    QString m_prefix;
    QString m_marker;
};
