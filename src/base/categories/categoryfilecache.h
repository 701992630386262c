#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QString>

class Dbfunc;

// The category documents of the marketplaces, kept for the day: the files of
// MarktDe, Quoka, Shpock and willhaben in the data folder, fetched from the
// relay service when missing or not written today, and the eBay Kleinanzeigen
// document in the options. A file is replaced only by a download that reads as
// a category document, so a failed or broken answer keeps the file there is.
class CategoryFileCache
{
    Q_DECLARE_TR_FUNCTIONS(CategoryFileCache)

public:
    // dataDir ends in "/"; files are fetched from baseUrl + "/" + file name.
    CategoryFileCache(const QString &dataDir, const QString &baseUrl);

    // The document text of the file, refreshed first when it is not from today.
    // Empty when there is no file and none could be fetched.
    QString read(const QString &fileName, const QString &logLine);
    // Whether the last read ended with a file in place.
    bool hasFile() const { return m_hasFile; }
    // Why the last read could not fetch the file, in German with its advice; empty when it could
    // or did not try.
    QString failure() const { return m_failure; }
    // The day of the file the last read gave when it is from an earlier day (the download
    // failed, offline for one); null when the file is today's.
    QDate earlierDay() const { return m_earlierDay; }

    // A JSON object with the array "category" / "value" / "category".
    static bool isCategoryDocument(const QByteArray &text);

    // The eBay Kleinanzeigen document stored today, or empty when there is none
    // from today that names a category.
    static QString storedEbayDocument(Dbfunc *db);
    static void storeEbayDocument(Dbfunc *db, const QString &text);
    // The eBay Kleinanzeigen document of an earlier day, for when a fresh one can't be had;
    // empty when none was stored. `day` gets the day it was stored.
    static QString earlierEbayDocument(Dbfunc *db, QDate *day);

private:
    bool refresh(const QString &path, const QString &fileName);

    QString m_dataDir;
    QString m_baseUrl;
    bool m_hasFile = false;
    QString m_failure;
    QDate m_earlierDay;
};
