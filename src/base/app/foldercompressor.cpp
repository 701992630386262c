#include "app/foldercompressor.h"

#include "storage/dbfunc.h"
#include "storage/privatefiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtEndian>
#include <QtConcurrent>

#include <algorithm>
#include <deque>
#include <vector>
#include <limits>

#include <zlib.h>

namespace {

QString threadTag()
{
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QString withoutFinalSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

constexpr int kRestorePiece = 64 * 1024;
constexpr quint32 kNullLength = 0xFFFFFFFFu;
// More than any path of a data folder; a longer one is no record of ours.
constexpr quint32 kLongestPath = 64 * 1024;

// A record of the archive as it states itself, read without its content: a QString path, the
// content's length and, at the content's start, the length of the file it holds.
struct RecordHead
{
    QString path;
    qint64 streamPos = 0;    // first byte of the compressed stream, behind the stated length
    qint64 streamSize = 0;
    qint64 statedSize = -1;  // -1: the content is too short to state one
};

// Reads the head of the next record and moves behind its content. False when the archive ends
// inside the record.
bool readHead(QFile &file, QDataStream &stream, RecordHead *head)
{
    const qint64 start = file.pos();
    quint32 pathBytes = 0;
    stream >> pathBytes;
    if (stream.status() != QDataStream::Ok || (pathBytes != kNullLength && pathBytes > kLongestPath)
        || !file.seek(start))
        return false;
    stream >> head->path;
    quint32 contentSize = 0;
    stream >> contentSize;
    if (stream.status() != QDataStream::Ok)
        return false;
    if (contentSize == kNullLength)
        contentSize = 0;
    const qint64 contentPos = file.pos();
    if (qint64(contentSize) > file.size() - contentPos)
        return false;
    head->statedSize = -1;
    head->streamPos = contentPos;
    head->streamSize = contentSize;
    if (contentSize >= 4) {
        uchar stated[4];
        if (file.read(reinterpret_cast<char *>(stated), 4) != 4)
            return false;
        head->statedSize = qFromBigEndian<quint32>(stated);
        head->streamPos += 4;
        head->streamSize -= 4;
    }
    return file.seek(contentPos + contentSize);
}

enum class Inflated { Ok, Damaged, WriteFailed };

// Inflates a record's zlib stream into `out` piece by piece, never beyond the stated length and
// Ok only when it gives exactly that length.
Inflated inflateInto(QFile &in, const RecordHead &head, QFile &out)
{
    z_stream zs{};
    if (!in.seek(head.streamPos) || inflateInit(&zs) != Z_OK)
        return Inflated::Damaged;
    QByteArray input(kRestorePiece, Qt::Uninitialized);
    QByteArray output(kRestorePiece, Qt::Uninitialized);
    qint64 left = head.streamSize;
    qint64 written = 0;
    Inflated result = Inflated::Damaged;
    int rc = Z_OK;
    while (true) {
        if (zs.avail_in == 0) {
            const qint64 got = left > 0 ? in.read(input.data(), qMin<qint64>(left, kRestorePiece)) : 0;
            if (got <= 0)
                break; // the stream ends before its end mark
            left -= got;
            zs.next_in = reinterpret_cast<Bytef *>(input.data());
            zs.avail_in = uInt(got);
        }
        zs.next_out = reinterpret_cast<Bytef *>(output.data());
        zs.avail_out = uInt(output.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const qint64 produced = output.size() - qint64(zs.avail_out);
        if (written + produced > head.statedSize) {
            qWarning().noquote() << "Restore: record inflates beyond its stated length of" << head.statedSize;
            break;
        }
        if (produced > 0 && out.write(output.constData(), produced) != produced) {
            result = Inflated::WriteFailed;
            break;
        }
        written += produced;
        if (rc == Z_STREAM_END) {
            // A stream that ends short of its stated length is no file of ours either: the
            // backup states exactly what it read.
            if (written == head.statedSize)
                result = Inflated::Ok;
            else
                qWarning().noquote() << "Restore: record inflates to" << written << "of its stated" << head.statedSize << "bytes";
            break;
        }
    }
    inflateEnd(&zs);
    return result;
}

// The free space where a folder is to be made: its nearest existing ancestor's, or -1 when unknown.
qint64 freeSpaceFor(const QString &folder)
{
    QFileInfo existing(folder);
    while (!existing.exists() && !existing.isRoot() && existing.absoluteFilePath() != existing.absolutePath())
        existing = QFileInfo(existing.absolutePath());
    const QStorageInfo storage(existing.absoluteFilePath());
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Makes the folders from `root` down to `folder` that are missing, each for its owner alone like
// the live data folder. False when one can't be made.
bool makePrivateFolders(const QString &root, const QString &folder)
{
    const QString below = folder.mid(root.size());
    QString path = root;
    for (const QString &part : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkdir(path))
            return false;
        PrivateFiles::tighten(path);
    }
    return QFileInfo(folder).isDir();
}

// A value holding "]]>" would end its CDATA section early; split it across two sections.
QByteArray cdata(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace("]]>", "]]]]><![CDATA[>");
    return "<![CDATA[" + bytes + "]]>";
}

} // namespace

FolderCompressor::FolderCompressor(const QString &sourcePath, const QString &targetPath, QObject *parent)
    : QObject(parent)
    , sourcePath(sourcePath)
    , targetPath(targetPath)
{
}

void FolderCompressor::setDatabaseFile(const QString &databaseFile)
{
    m_databaseFile = databaseFile;
}

void FolderCompressor::setDumpConnection(const QString &connectionName)
{
    m_dumpConnection = connectionName;
}

QThread *FolderCompressor::startOnThread(bool restore)
{
    auto *thread = new QThread;
    moveToThread(thread);
    if (restore)
        connect(thread, &QThread::started, this, &FolderCompressor::workdecomp);
    else
        connect(thread, &QThread::started, this, &FolderCompressor::work);
    connect(this, &FolderCompressor::finished, this, &QObject::deleteLater);
    connect(this, &FolderCompressor::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::currentThread()->priority());
    return thread;
}

QString FolderCompressor::failureDetails() const
{
    QStringList parts;
    if (!m_unreadableFiles.isEmpty())
        parts << tr("nicht lesbar: %1").arg(m_unreadableFiles.join(QStringLiteral(", ")));
    if (!m_refusedRecords.isEmpty())
        parts << tr("abgelehnte Pfade: %1").arg(m_refusedRecords.join(QStringLiteral(", ")));
    if (!m_damagedRecords.isEmpty())
        parts << tr("beschädigt: %1").arg(m_damagedRecords.join(QStringLiteral(", ")));
    if (!m_restoreProblem.isEmpty())
        parts << m_restoreProblem;
    return parts.join(QStringLiteral("; "));
}

void FolderCompressor::work()
{
    const bool ok = compressFolder(sourcePath, targetPath);
    QString title;
    QString text;
    if (!ok) {
        title = tr("Backup fehlgeschlagen");
        text = tr("Das Backup konnte nicht erstellt werden");
    } else if (!m_unreadableFiles.isEmpty()) {
        // The walk skips the rest of a folder after an unreadable file; say so instead of claiming a full backup.
        title = tr("Backup unvollständig");
        text = tr("Das Backup wurde hier erstellt: %1");
    } else {
        title = tr("Backup wurde erstellt");
        text = tr("Das Backup wurde hier erstellt: %1");
    }
    text.replace(QStringLiteral("%1"), targetPath);
    finishJob(ok, title, text, tr("Backup beendet"));
}

void FolderCompressor::finishJob(bool ok, const QString &title, QString text, const QString &endStatus)
{
    const QString details = failureDetails();
    if (!details.isEmpty())
        text += QStringLiteral(" (") + details + QStringLiteral(")");
    emit sendNotification(title + QStringLiteral("§§§") + text);
    emit getStatus(endStatus, 100, 100);
    emit jobDone(ok);
    emit finished();
}

void FolderCompressor::workdecomp()
{
    const bool ok = decompressFolder(sourcePath, targetPath);
    finishJob(ok, ok ? tr("Wiederherstellung") : tr("Wiederherstellung fehlgeschlagen"),
              ok ? tr("Die Wiederherstellung wurde temporär durchgeführt") : tr("Die Wiederherstellung ist fehlgeschlagen"),
              tr("Wiederherstellung beendet"));
}

bool FolderCompressor::compressFolder(const QString &sourceFolder, const QString &archivePath)
{
    m_unreadableFiles.clear();
    if (!QDir(sourceFolder).exists())
        return false;

    archiveFile.setFileName(archivePath);
    // The archive holds the database and the connection file: it is its owner's alone.
    PrivateFiles::prepareFile(archivePath);
    if (!archiveFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning().noquote() << "Backup: cannot write" << archivePath << archiveFile.errorString();
        return false;
    }
    archiveStream.setDevice(&archiveFile);

    if (!m_dumpConnection.isEmpty())
        dumpTables(sourceFolder);

    // The snapshot lives in a hidden folder beside the archive, outside the walked folder.
    QTemporaryDir snapshotDir(QFileInfo(archivePath).absolutePath() + QStringLiteral("/.adverdo-snapshot-XXXXXX"));
    m_snapshotFile.clear();
    bool ok = true;
    if (m_dumpConnection.isEmpty() && !m_databaseFile.isEmpty() && QFileInfo::exists(m_databaseFile)) {
        const QString snapshot = snapshotDir.filePath(QStringLiteral("snapshot.sqlite"));
        if (snapshotDir.isValid() && makeDatabaseSnapshot(snapshot))
            m_snapshotFile = snapshot;
        else
            ok = false;
    }

    if (ok)
        ok = compress(sourceFolder, QString());
    archiveStream.setDevice(nullptr);
    if (!archiveFile.flush() || archiveFile.error() != QFileDevice::NoError) {
        qWarning().noquote() << "Backup: writing the archive failed:" << archiveFile.errorString();
        ok = false;
    }
    archiveFile.close();
    m_snapshotFile.clear();

    if (ok)
        QDir(withoutFinalSlash(sourceFolder) + QStringLiteral("/mysqldump")).removeRecursively();
    return ok;
}

bool FolderCompressor::makeDatabaseSnapshot(const QString &snapshotFile)
{
    const QString name = QStringLiteral("backupsnapshot_") + threadTag();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_databaseFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000;QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            // VACUUM INTO writes a consistent copy under SQLite's own read lock.
            QString quoted = snapshotFile;
            quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
            QSqlQuery query(db);
            ok = query.exec(QStringLiteral("VACUUM INTO '") + quoted + QLatin1Char('\''));
            if (!ok)
                qWarning().noquote() << "Backup: database snapshot failed:" << query.lastError().text();
        } else {
            qWarning().noquote() << "Backup: cannot open the database for its snapshot:" << db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void FolderCompressor::walk(const QString &folder, const QString &relativePrefix, int *folders,
                            QList<WalkedFile> *files)
{
    const int here = (*folders)++;
    QDir dir(folder);
    const QStringList subfolders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : subfolders) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("backup") || lower == QLatin1String("tmpimages") || lower == QLatin1String("logs")
            || name.contains(QLatin1String(".zip")))
            continue;
        walk(withoutFinalSlash(dir.absolutePath()) + QLatin1Char('/') + name, relativePrefix + QLatin1Char('/') + name,
             folders, files);
    }

    const QString databasePath = m_databaseFile.isEmpty() ? QString() : QFileInfo(m_databaseFile).absoluteFilePath();
    const QFileInfoList entries = dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        if (!m_dumpConnection.isEmpty() && name.contains(QLatin1String("adverdov2.sqlite")))
            continue;
        const QString filePath = dir.absoluteFilePath(name);
        WalkedFile file{relativePrefix + QLatin1Char('/') + name, filePath, here, entry.size()};
        if (!m_snapshotFile.isEmpty() && !databasePath.isEmpty()) {
            if (filePath == databasePath) {
                file.readPath = m_snapshotFile;
                file.size = QFileInfo(m_snapshotFile).size();
            } else if (filePath == databasePath + QLatin1String("-wal") || filePath == databasePath + QLatin1String("-shm")
                       || filePath == databasePath + QLatin1String("-journal")) {
                continue; // the snapshot already holds their content; restored alone they would spoil it
            }
        }
        files->append(file);
    }
}

namespace {
// A piece of a split file is read and compressed as one task. Each piece after the first is
// primed with the window of input before it, so splitting costs almost no ratio.
constexpr qint64 kPiece = 512 * 1024;
constexpr qint64 kWindow = 32 * 1024;
constexpr qint64 kReadBlock = 256 * 1024;
// zlib's header for deflate with a 32 KB window at the default level, as qCompress writes it.
constexpr char kZlibHeader[] = {'\x78', '\x9C'};

// What one task made: raw deflate data in its buffer, the adler-32 of the input it read and
// that input's length. A task ending a file closes the deflate stream; any other ends on a
// byte boundary so the next piece's data can follow it.
struct PackedPiece
{
    bool readable = false;
    QString error;
    qint64 inputSize = 0;
    uLong adler = 0;
    size_t outputSize = 0;
};

// Each compressing thread keeps its deflate state and read buffer: a data folder holds
// thousands of small pictures, and fresh buffers for each cost more than compressing them.
struct Deflater
{
    z_stream zs{};
    bool ready = false;
    std::vector<char> input;

    ~Deflater()
    {
        if (ready)
            deflateEnd(&zs);
    }
    bool reset()
    {
        if (ready)
            return deflateReset(&zs) == Z_OK;
        ready = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        input.resize(size_t(kReadBlock));
        return ready;
    }
};

Deflater &threadDeflater()
{
    thread_local Deflater deflater;
    return deflater;
}

// Compresses `length` bytes of the file from `offset` (-1: up to its end) into `out`,
// which grows when it must and keeps its size for the next task using it.
PackedPiece packPiece(const QString &readPath, qint64 offset, qint64 length, bool finish, std::vector<char> *out)
{
    PackedPiece packed;
    QFile file(readPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        packed.error = file.errorString();
        return packed;
    }
    Deflater &deflater = threadDeflater();
    if (!deflater.reset()) {
        packed.error = QStringLiteral("deflate cannot start");
        return packed;
    }
    char *input = deflater.input.data();
    if (offset > 0) {
        const qint64 from = qMax<qint64>(0, offset - kWindow);
        const qint64 window = file.seek(from) ? file.read(input, offset - from) : -1;
        if (window != offset - from
            || deflateSetDictionary(&deflater.zs, reinterpret_cast<Bytef *>(input), uInt(window)) != Z_OK) {
            packed.error = file.errorString();
            return packed;
        }
    }
    packed.adler = adler32(0L, Z_NULL, 0);
    size_t used = 0;
    qint64 left = length;
    for (;;) {
        const qint64 want = length < 0 ? kReadBlock : qMin(left, kReadBlock);
        const qint64 got = want > 0 ? file.read(input, want) : 0;
        if (got < 0) {
            packed.error = file.errorString();
            return packed;
        }
        if (length >= 0)
            left -= got;
        const bool end = got == 0 || (length >= 0 && left == 0);
        packed.adler = adler32(packed.adler, reinterpret_cast<Bytef *>(input), uInt(got));
        packed.inputSize += got;
        deflater.zs.next_in = reinterpret_cast<Bytef *>(input);
        deflater.zs.avail_in = uInt(got);
        const int flush = !end ? Z_NO_FLUSH : finish ? Z_FINISH : Z_SYNC_FLUSH;
        do {
            if (out->size() - used < size_t(kReadBlock))
                out->resize(qMax(out->size() * 2, used + size_t(2 * kReadBlock)));
            deflater.zs.next_out = reinterpret_cast<Bytef *>(out->data() + used);
            deflater.zs.avail_out = uInt(qMin<size_t>(out->size() - used, size_t(1) << 30));
            if (deflate(&deflater.zs, flush) == Z_STREAM_ERROR) {
                packed.error = QStringLiteral("deflate failed");
                return packed;
            }
            used = size_t(reinterpret_cast<char *>(deflater.zs.next_out) - out->data());
        } while (deflater.zs.avail_out == 0);
        if (end)
            break;
    }
    packed.readable = true;
    packed.outputSize = used;
    return packed;
}

// One compression task: a whole file, or a piece of a split one.
struct PackTask
{
    int file = 0;
    qint64 offset = 0;
    qint64 length = -1; // up to the file's end
    bool last = true;
};

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}
} // namespace

// The files are read and compressed on every core and written in the walk's order. Each
// record holds one zlib stream with the file's length before it, the form qCompress gives:
// a file compressed whole gives the same bytes as qCompress. Only the database snapshot is
// split into pieces compressed side by side, as nothing changes it while it is read.
bool FolderCompressor::writeFiles(const QList<WalkedFile> &files)
{
    QList<PackTask> tasks;
    for (int i = 0; i < files.size(); ++i) {
        const WalkedFile &file = files.at(i);
        if (!m_snapshotFile.isEmpty() && file.readPath == m_snapshotFile && file.size > kPiece) {
            for (qint64 offset = 0; offset < file.size; offset += kPiece) {
                const bool last = offset + kPiece >= file.size;
                tasks.append({i, offset, last ? -1 : kPiece, last});
            }
        } else {
            tasks.append({i, 0, -1, true});
        }
    }

    // Enough ahead to keep the cores busy; each task in flight owns one of the buffers,
    // which are used again once its data is written.
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    const int ahead = 4 * pool.maxThreadCount();
    std::vector<std::vector<char>> buffers(static_cast<size_t>(ahead));
    std::deque<QFuture<PackedPiece>> pending;
    int next = 0;

    QSet<int> stoppedFolders;
    QElapsedTimer sinceStatus;
    sinceStatus.start();
    bool ok = true;
    bool skipFile = false;
    bool streamed = false; // the record holds a deflate stream, not an empty file's length alone
    qint64 recordStart = 0;
    qint64 lengthPos = 0;
    qint64 stated = 0;
    qint64 streamBytes = 0;
    uLong adler = 0;
    const auto written = [this] {
        return archiveStream.status() == QDataStream::Ok && archiveFile.error() == QFileDevice::NoError;
    };
    for (int t = 0; t < tasks.size(); ++t) {
        while (next < tasks.size() && next < t + ahead) {
            const PackTask &task = tasks.at(next);
            const QString readPath = files.at(task.file).readPath;
            std::vector<char> *buffer = &buffers[size_t(next % ahead)];
            pending.push_back(QtConcurrent::run(&pool, [readPath, task, buffer] {
                return packPiece(readPath, task.offset, task.length, task.last, buffer);
            }));
            ++next;
        }
        const PackedPiece piece = pending.front().result();
        pending.pop_front();
        const PackTask &task = tasks.at(t);
        const WalkedFile &file = files.at(task.file);
        const std::vector<char> &data = buffers[size_t(t % ahead)];
        const bool first = task.offset == 0;
        if (first)
            skipFile = stoppedFolders.contains(file.folder);
        if (skipFile)
            continue;

        QString error = piece.error;
        if (piece.readable) {
            stated = first ? piece.inputSize : stated + piece.inputSize;
            streamBytes = first ? qint64(piece.outputSize) : streamBytes + qint64(piece.outputSize);
            adler = first ? piece.adler : adler32_combine(adler, piece.adler, z_off_t(piece.inputSize));
            // The record states both lengths in 32 bits.
            if (stated > qint64(std::numeric_limits<quint32>::max()) || 4 + 2 + streamBytes + 4 >= qint64(kNullLength))
                error = QStringLiteral("too large for the archive");
        }
        if (!error.isEmpty()) {
            qWarning().noquote() << "Backup: cannot read" << file.readPath << error;
            m_unreadableFiles << file.record;
            skipFile = true;
            // What was written of the record goes again.
            if (!first && !(archiveFile.resize(recordStart) && archiveFile.seek(recordStart))) {
                ok = false;
                break;
            }
            // The rest of its folder is left out; a file of the archived folder itself fails the backup.
            if (file.folder == 0) {
                ok = false;
                break;
            }
            stoppedFolders.insert(file.folder);
            continue;
        }

        if (first) {
            recordStart = archiveFile.pos();
            archiveStream << file.record;
            lengthPos = archiveFile.pos();
            streamed = !(task.last && stated == 0);
            if (!streamed) {
                // An empty file, as qCompress gives it: its length alone.
                archiveStream << QByteArray(4, '\0');
            } else {
                // Both lengths are known for a whole file; a split file's are filled in at its end.
                archiveFile.write(bigEndian(task.last ? quint32(4 + 2 + streamBytes + 4) : 0));
                archiveFile.write(bigEndian(task.last ? quint32(stated) : 0));
                archiveFile.write(kZlibHeader, sizeof kZlibHeader);
            }
        }
        bool patched = true;
        if (streamed) {
            archiveFile.write(data.data(), qint64(piece.outputSize));
            if (task.last) {
                archiveFile.write(bigEndian(quint32(adler)));
                if (!first) {
                    const qint64 end = archiveFile.pos();
                    patched = archiveFile.seek(lengthPos)
                        && archiveFile.write(bigEndian(quint32(4 + 2 + streamBytes + 4))) == 4
                        && archiveFile.write(bigEndian(quint32(stated))) == 4 && archiveFile.seek(end);
                }
            }
        }
        if (!patched || !written()) {
            qWarning().noquote() << "Backup: writing the archive failed at" << file.readPath;
            ok = false;
            break;
        }
        if (task.last && sinceStatus.elapsed() >= 100) {
            sinceStatus.restart();
            emit getStatus(tr("Sichere %1...").arg(QFileInfo(file.record).fileName()), files.size(), task.file + 1);
        }
    }
    // After a stop, what was not started yet is dropped; the pool waits for the rest.
    pool.clear();
    pool.waitForDone();
    return ok;
}

bool FolderCompressor::compress(const QString &folder, const QString &relativePrefix)
{
    emit getStatus(tr("Beginne Backup..."), 0, 100);
    if (!QDir(folder).exists())
        return false;
    QList<WalkedFile> files;
    int folders = 0;
    walk(folder, relativePrefix, &folders, &files);
    return writeFiles(files);
}

bool FolderCompressor::dumpTables(const QString &dataDir)
{
    emit getStatus(tr("Beginne Backup..."), 0, 100);
    const QString dumpDir = withoutFinalSlash(dataDir) + QStringLiteral("/mysqldump");
    QDir().mkpath(dumpDir);

    const QString name = QStringLiteral("backup_") + threadTag();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_dumpConnection, name);
        if (!db.open()) {
            qWarning().noquote() << "Backup: cannot open the database for the table dump:" << db.lastError().text();
        } else {
            ok = true;
            QStringList tables;
            QSqlQuery show(db);
            if (db.driverName().startsWith(QLatin1String("QMYSQL"))) {
                if (show.exec(QStringLiteral("SHOW TABLES"))) {
                    while (show.next())
                        tables << show.value(0).toString();
                }
            } else {
                tables = db.tables(QSql::Tables);
            }
            for (int t = 0; t < tables.size(); ++t) {
                const QString &table = tables.at(t);
                if (table == QLatin1String("items_stats"))
                    continue;
                emit getStatus(tr("Sichere Tabelle %1").arg(table), tables.size(), t);
                // The table name becomes a file name: keep it inside the dump folder.
                if (table.isEmpty() || table.contains(QLatin1Char('/')) || table.contains(QLatin1Char('\\'))
                    || table.startsWith(QLatin1Char('.'))) {
                    qWarning().noquote() << "Backup: table name not usable as a file name:" << table;
                    continue;
                }
                const QString dumpFile = dumpDir + QLatin1Char('/') + table + QStringLiteral(".xml");
                QFile::remove(dumpFile);
                QFile out(dumpFile);
                if (!out.open(QIODevice::WriteOnly))
                    continue;
                out.write("\xEF\xBB\xBF");
                out.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datasets>\n");

                const QString quotedTable = db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
                QSqlQuery query(db);
                int count = 0;
                if (query.exec(QStringLiteral("SELECT count(*) AS M FROM ") + quotedTable) && query.next()) {
                    const int column = query.record().indexOf(QStringLiteral("M"));
                    if (column >= 0)
                        count = query.value(column).toInt();
                }
                int row = 0;
                for (int offset = 0; count > 0 && row < count; offset += 100) {
                    QSqlQuery page(db);
                    if (!page.exec(QStringLiteral("SELECT * FROM ") + quotedTable + QStringLiteral(" LIMIT ")
                                   + QString::number(offset) + QStringLiteral(",100")))
                        break;
                    bool any = false;
                    while (page.next() && row < count) {
                        any = true;
                        if (row % 10 == 0)
                            emit getStatus(tr("Sichere Tabelle %1 (%2/%3)").arg(table).arg(row).arg(count), count, row);
                        const QSqlRecord record = page.record();
                        QStringList columns;
                        for (int c = 0; c < record.count(); ++c)
                            columns << record.fieldName(c);
                        std::sort(columns.begin(), columns.end());
                        QByteArray lines = "\t<dataset>\n";
                        for (const QString &column : columns) {
                            const QVariant value = record.value(column);
                            const QByteArray tag = column.toUtf8();
                            lines += "\t\t<" + tag + ">" + cdata(value.isNull() ? QString() : value.toString()) + "</"
                                     + tag + ">\n";
                        }
                        lines += "\t</dataset>\n";
                        out.write(lines);
                        ++row;
                    }
                    if (!any)
                        break;
                }
                out.write("</datasets>");
                out.close();
            }
            emit getStatus(tr("Beginne Backup..."), 0, 100);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QString FolderCompressor::safeRelativePath(const QString &recordPath)
{
    QString path = recordPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    // After the one leading "/" of the format, another one means an absolute path.
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return QString();
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    if (parts.first().contains(QLatin1Char(':')))
        return QString();
    for (const QString &part : parts) {
        if (part == QLatin1String("..") || part.contains(QChar(0)))
            return QString();
    }
    const QString clean = QDir::cleanPath(parts.join(QLatin1Char('/')));
    if (clean.isEmpty() || clean == QLatin1String(".") || clean.startsWith(QLatin1String("../")))
        return QString();
    return clean;
}

QString FolderCompressor::completeMarkerName()
{
    return QStringLiteral(".adverdo-restore-complete");
}

// Checks every record's path and the stated sizes against the free space before anything is
// written, then inflates record by record in pieces. A restore that fails leaves nothing behind.
bool FolderCompressor::decompressFolder(const QString &archivePath, const QString &targetFolder)
{
    m_refusedRecords.clear();
    m_damagedRecords.clear();
    m_restoreProblem.clear();
    archiveFile.setFileName(archivePath);
    if (!QFileInfo::exists(archivePath) || !archiveFile.open(QIODevice::ReadOnly))
        return false;
    archiveStream.setDevice(&archiveFile);
    archiveStream.resetStatus();
    const bool ok = checkArchive(targetFolder) && unpackArchive(targetFolder);
    archiveStream.setDevice(nullptr);
    archiveFile.close();
    return ok;
}

QString FolderCompressor::recordName(const QString &path, int position) const
{
    // A path of nothing, or of separators and blanks only, names nothing a user could find.
    const bool named = std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.isPrint() && !c.isSpace() && c != QLatin1Char('/') && c != QLatin1Char('\\');
    });
    return named ? path : tr("Eintrag %1").arg(position);
}

bool FolderCompressor::checkArchive(const QString &targetFolder)
{
    qint64 stated = 0;
    RecordHead head;
    for (int position = 1; !archiveFile.atEnd(); ++position) {
        head.path.clear();
        if (!readHead(archiveFile, archiveStream, &head)) {
            qWarning().noquote() << "Restore: archive ends inside a record after" << archiveFile.pos() << "bytes";
            m_damagedRecords << (head.path.isEmpty() ? tr("Archivende") : head.path);
            return false;
        }
        const QString relative = safeRelativePath(head.path);
        if (relative.isEmpty() || relative == completeMarkerName()) {
            qWarning().noquote() << "Restore: refused record" << position << head.path;
            m_refusedRecords << recordName(head.path, position);
        }
        stated += qMax<qint64>(head.statedSize, 0);
    }
    if (!m_refusedRecords.isEmpty())
        return false;
    const qint64 free = freeSpaceFor(targetFolder);
    if (free >= 0 && stated > free) {
        qWarning().noquote() << "Restore: the archive states" << stated << "bytes, only" << free << "are free";
        m_restoreProblem = tr("zu wenig Speicherplatz: %1 nötig, %2 frei").arg(Dbfunc::sizeText(stated), Dbfunc::sizeText(free));
        return false;
    }
    return true;
}

bool FolderCompressor::unpackArchive(const QString &targetFolder)
{
    const bool existed = QFileInfo::exists(targetFolder);
    // The restored data is as private as the live data folder: folders 0700, files 0600.
    if (!PrivateFiles::makeFolder(targetFolder))
        return false;
    PrivateFiles::tighten(targetFolder);
    const QString root = QFileInfo(targetFolder).canonicalFilePath();
    const QString marker = root + QLatin1Char('/') + completeMarkerName();
    QFile::remove(marker);
    QStringList written;
    // What a failed restore wrote goes again: the folder it made, or the files it wrote into one that was there.
    const auto fail = [&] {
        if (!existed) {
            QDir(root).removeRecursively();
        } else {
            for (const QString &file : qAsConst(written))
                QFile::remove(file);
        }
        return false;
    };

    const int size = int(qMin<qint64>(archiveFile.size(), std::numeric_limits<int>::max()));
    emit getStatus(tr("Wiederherstellung..."), 0, size);
    if (!archiveFile.seek(0))
        return fail();
    RecordHead head;
    for (int position = 1; !archiveFile.atEnd(); ++position) {
        if (!readHead(archiveFile, archiveStream, &head))
            return fail(); // checked before: the archive changed meanwhile
        const QString name = recordName(head.path, position);
        const qint64 next = archiveFile.pos();
        const QString target = root + QLatin1Char('/') + safeRelativePath(head.path);
        const QString parent = QFileInfo(target).absolutePath();
        if (!makePrivateFolders(root, parent)
            || !(QFileInfo(parent).canonicalFilePath() + QLatin1Char('/')).startsWith(root + QLatin1Char('/'))) {
            qWarning().noquote() << "Restore: refused record" << position << head.path;
            m_refusedRecords << name;
            return fail();
        }
        if (!QFileInfo::exists(target))
            written << target; // made empty by the next line even when it can't be opened after
        PrivateFiles::prepareFile(target);
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            qWarning().noquote() << "Restore: cannot write" << target << out.errorString();
            m_restoreProblem = tr("nicht beschreibbar: %1 (%2)").arg(name, out.errorString());
            return fail();
        }
        written << target;
        // A stated length of 0 is an empty file whatever stream follows: qCompress writes
        // none, other writers an empty deflate stream.
        const Inflated inflated = head.statedSize == 0 ? Inflated::Ok
            : head.statedSize < 0                      ? Inflated::Damaged
                                                       : inflateInto(archiveFile, head, out);
        if (inflated == Inflated::Damaged) {
            qWarning().noquote() << "Restore: record does not uncompress:" << position << head.path;
            m_damagedRecords << name;
            return fail();
        }
        if (inflated == Inflated::WriteFailed || !out.flush()) {
            qWarning().noquote() << "Restore: cannot write" << target << out.errorString();
            m_restoreProblem = tr("nicht beschreibbar: %1 (%2)").arg(name, out.errorString());
            return fail();
        }
        out.close();
        if (!archiveFile.seek(next))
            return fail();
        emit getStatus(tr("Wiederherstellung..."), size, int(qMin<qint64>(next, size)));
    }
    PrivateFiles::prepareFile(marker);
    QFile done(marker);
    if (!done.open(QIODevice::WriteOnly) || !done.flush())
        return fail();
    return true;
}

QString FolderCompressor::backupFolder(const QString &backupPathOption, const QString &backupPathLinuxOption)
{
    QString folder = backupPathOption;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Adverdo_Backups");
    if (!backupPathLinuxOption.isEmpty())
        folder = backupPathLinuxOption;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString FolderCompressor::datedBackupFolder(const QString &backupFolder, const QDate &date)
{
    QString folder = backupFolder;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/');
}

QString FolderCompressor::nextArchiveName(const QString &folder)
{
    const QDir dir(folder);
    QString name = QStringLiteral("Adverdo.backup");
    for (qint64 n = 1; QFileInfo::exists(dir.filePath(name)); ++n)
        name = QStringLiteral("Adverdo_%1.backup").arg(n);
    return name;
}

QString FolderCompressor::nextFreeFolder(const QString &folder, const QString &suffix)
{
    QString candidate = withoutFinalSlash(folder) + suffix;
    while (QFileInfo::exists(candidate))
        candidate += suffix;
    return candidate;
}

PendingRestoreResult performPendingRestore(const QString &dataDir, const QString &restoreDir)
{
    PendingRestoreResult result;
    const QString data = withoutFinalSlash(dataDir);
    const QString restore = withoutFinalSlash(restoreDir);
    if (restore.isEmpty() || !QFileInfo(restore).isDir()) {
        result.outcome = PendingRestoreResult::RestoreMissing;
        return result;
    }
    if (!QFileInfo::exists(restore + QLatin1Char('/') + FolderCompressor::completeMarkerName())) {
        qWarning().noquote() << "Restore: folder" << restore << "was not unpacked completely, not swapping it in";
        result.outcome = PendingRestoreResult::RestoreIncomplete;
        return result;
    }
    result.oldDataDir = FolderCompressor::nextFreeFolder(data, QStringLiteral("_old"));
    if (!QDir().rename(data, result.oldDataDir)) {
        qWarning().noquote() << "Restore: cannot move" << data << "to" << result.oldDataDir;
        result.outcome = PendingRestoreResult::DataMoveFailed;
        return result;
    }
    if (!QDir().rename(restore, data)) {
        qWarning().noquote() << "Restore: cannot move" << restore << "to" << data;
        result.outcome = PendingRestoreResult::RestoreMoveFailed;
        return result;
    }
    QFile::remove(data + QLatin1Char('/') + FolderCompressor::completeMarkerName());
    result.outcome = PendingRestoreResult::Swapped;
    return result;
}
