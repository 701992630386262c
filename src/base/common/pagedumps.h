#pragma once

#include <QList>
#include <QString>

class Dbfunc;
class QFileInfo;

// The raw answers of a walk through an outside listing, kept in the log folder to look into
// what went wrong. Only a walk that failed leaves its last answer there, unless the option
// "shopdumps" is "1": then every page is written. Either way the files of one kind stay few
// and small; the oldest go first.
class PageDumps
{
public:
    static constexpr int kMaxFiles = 20;
    static constexpr qint64 kMaxBytes = 20 * 1024 * 1024;
    static constexpr int kMaxFileChars = 1000 * 1000; // at most 3 MB as UTF-8

    // Files are named `prefix` + page number + `suffix` inside `folder` (which ends with "/";
    // empty: nothing is written). `prefix` may start with a sub-folder.
    PageDumps(const QString &folder, const QString &prefix, const QString &suffix, bool everyPage);
    // In the log folder of that database, every page when its option says so.
    PageDumps(Dbfunc &db, const QString &prefix, const QString &suffix);

    // The answer of a page: written at once when every page is kept, otherwise held until failed().
    void add(int page, const QString &answer);
    // The walk failed or was cut short: the answer it ended with is written.
    void failed();

    // Whether the debug option of that database keeps every page.
    static bool everyPage(Dbfunc &db);

    // Writes an outside answer kept for diagnosis as the whole content of `path`: masked as
    // the log is, and readable by its owner alone, as the log is.
    static void writeDump(const QString &path, const QString &answer);

private:
    void write(int page, const QString &answer);
    // Removes the oldest files of this kind beyond the bounds; `newest` is kept first.
    void prune(const QString &newest = QString()) const;
    // The files of this kind in the folder.
    QList<QFileInfo> files() const;
    // The page number of a file of this kind, -1 for any other file.
    int pageOf(const QFileInfo &file) const;

    QString m_folder;
    QString m_prefix;
    QString m_suffix;
    bool m_everyPage;
    int m_lastPage = 0;
    QString m_lastAnswer;
    bool m_lastWritten = true;
};
