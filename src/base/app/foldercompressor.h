#pragma once

#include <QDataStream>
#include <QDate>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

class QThread;

// Writes the data directory into one backup archive and unpacks such an
// archive into a fresh folder. The archive is a plain sequence of records,
// each a QString path relative to the archived folder (beginning with "/")
// and a QByteArray holding the qCompress form of the file's content.
//
// The worker is made on the GUI thread without parent, moved onto a thread
// of its own (startOnThread) and deletes itself once finished() is emitted.
class FolderCompressor : public QObject
{
    Q_OBJECT
public:
    FolderCompressor(const QString &sourcePath, const QString &targetPath, QObject *parent = nullptr);

    // Single-user edition: the live SQLite file inside the archived folder. It is
    // archived from a consistent snapshot (VACUUM INTO) instead of being read
    // while workers may write it; its -wal/-shm/-journal companions are left out.
    void setDatabaseFile(const QString &databaseFile);
    // Network edition: name of an open connection to the shared database. Its
    // tables are dumped to XML under "mysqldump" first, and the local database
    // files are left out of the archive. The connection is cloned on the job's thread.
    void setDumpConnection(const QString &connectionName);

    bool compressFolder(const QString &sourceFolder, const QString &archivePath);
    bool compress(const QString &folder, const QString &relativePrefix);
    // Unpacks into `targetFolder`. Nothing is written unless every path is safe and the files'
    // stated sizes fit the free space; a failed unpack removes what it wrote.
    bool decompressFolder(const QString &archivePath, const QString &targetFolder);
    // Network edition only: writes <dataDir>/mysqldump/<table>.xml for each table.
    bool dumpTables(const QString &dataDir);

    // What the last job could not do; reported in its notification and the log.
    QStringList unreadableFiles() const { return m_unreadableFiles; }
    QStringList refusedRecords() const { return m_refusedRecords; }
    QStringList damagedRecords() const { return m_damagedRecords; }

    // Moves the worker onto a new thread that deletes itself after the job,
    // and starts `work()` (backup) or `workdecomp()` (restore) there with the
    // calling thread's priority. Connect the signals before calling it.
    QThread *startOnThread(bool restore);

    // Backup folder from the options `backuppath` and `backuppath_linux`, with "/" separators and a final "/".
    static QString backupFolder(const QString &backupPathOption, const QString &backupPathLinuxOption);
    // The dated sub-folder of a backup folder, with a final "/".
    static QString datedBackupFolder(const QString &backupFolder, const QDate &date);
    // First free archive name in a folder: "Adverdo.backup", then "Adverdo_1.backup", ...
    static QString nextArchiveName(const QString &folder);
    // Folder path + suffix, with the suffix repeated while such a folder exists ("_bk", "_old").
    static QString nextFreeFolder(const QString &folder, const QString &suffix);
    // The part of a record path below the target folder, or an empty text when
    // the record would land outside it (absolute, "..", drive letters).
    static QString safeRelativePath(const QString &recordPath);
    // Written into a restore folder once every record unpacked cleanly; only such a folder is swapped in.
    static QString completeMarkerName();

public slots:
    void work();
    void workdecomp();

signals:
    void sendNotification(QString noti);
    void finished();
    void getStatus(QString progressText, int step, int total);
    // Outcome of the job, emitted just before finished(). After a restore the
    // folder may only be recorded for the swap when this is true.
    void jobDone(bool ok);

private:
    // A file of the walk: its record path, where its bytes are read and which folder it lies in.
    struct WalkedFile
    {
        QString record;
        QString readPath;
        int folder = 0; // 0 is the archived folder itself
        qint64 size = 0;
    };
    bool makeDatabaseSnapshot(const QString &snapshotFile);
    void walk(const QString &folder, const QString &relativePrefix, int *folders, QList<WalkedFile> *files);
    bool writeFiles(const QList<WalkedFile> &files);
    // The record's path, or "Eintrag <position>" (from 1) when the path names nothing.
    QString recordName(const QString &path, int position) const;
    bool checkArchive(const QString &targetFolder);
    bool unpackArchive(const QString &targetFolder);
    QString failureDetails() const;
    void finishJob(bool ok, const QString &title, QString text, const QString &endStatus);

    QString sourcePath;
    QString targetPath;
    QFile archiveFile;
    QDataStream archiveStream;

    QString m_databaseFile;
    QString m_snapshotFile;
    QString m_dumpConnection;
    QStringList m_unreadableFiles;
    QStringList m_refusedRecords;
    QStringList m_damagedRecords;
    QString m_restoreProblem; // no space for the stated sizes, a file that could not be written
};

// The swap of a waiting restore folder at start-up. The caller closes every
// database connection first and reopens the database afterwards.
struct PendingRestoreResult
{
    enum Outcome {
        Swapped,            // restore folder is now the data directory, old data in oldDataDir
        RestoreMissing,     // the restore folder no longer exists
        RestoreIncomplete,  // the restore did not finish cleanly; nothing was moved
        DataMoveFailed,     // the data directory could not be moved aside; nothing changed
        RestoreMoveFailed   // data moved aside, but the restore folder could not take its place
    };
    Outcome outcome = RestoreMissing;
    QString oldDataDir;
};

PendingRestoreResult performPendingRestore(const QString &dataDir, const QString &restoreDir);
