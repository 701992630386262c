#include "common/pagedumps.h"

#include "common/loggableurl.h"
#include "storage/dbfunc.h"
#include "storage/privatefiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <algorithm>

namespace {

// The kinds of dumps (folder, prefix and suffix) tidied since the program started. Once tidied,
// a kind only grows by our own writes, and each write tidies again.
bool firstTidying(const QString &kind)
{
    static QMutex mutex;
    static QSet<QString> tidied;
    const QMutexLocker lock(&mutex);
    if (tidied.contains(kind))
        return false;
    tidied.insert(kind);
    return true;
}

} // namespace

PageDumps::PageDumps(const QString &folder, const QString &prefix, const QString &suffix, bool everyPage)
    : m_suffix(suffix)
    , m_everyPage(everyPage)
{
    // A sub-folder in the prefix belongs to the folder, so the files are listed where they lie.
    const int slash = prefix.lastIndexOf(QLatin1Char('/'));
    m_folder = folder.isEmpty() ? QString() : folder + prefix.left(slash + 1);
    m_prefix = prefix.mid(slash + 1);
    // Dumps of earlier runs, also from before they were bounded, are cut down at the first walk
    // of the run: a walk that writes nothing leaves the folder as it found it.
    if (!m_folder.isEmpty() && firstTidying(m_folder + QLatin1Char('\n') + m_prefix + QLatin1Char('\n') + m_suffix)) {
        prune();
        // Earlier runs wrote their dumps with the process's rights.
        for (const QFileInfo &file : files())
            PrivateFiles::tighten(file.filePath());
    }
}

PageDumps::PageDumps(Dbfunc &db, const QString &prefix, const QString &suffix)
    : PageDumps(db.getCurrentLogDir(), prefix, suffix, everyPage(db))
{
}

bool PageDumps::everyPage(Dbfunc &db)
{
    // A diagnostic switch: unread, the pages are not kept.
    const OptionRead dumps = db.getOption(QStringLiteral("shopdumps"));
    if (!dumps.ok())
        qWarning() << "Whether to keep the shop pages could not be read, they are not kept:" << dumps.error();
    return dumps.ok() && dumps.valueOr(QStringLiteral("0")) == QLatin1String("1");
}

void PageDumps::add(int page, const QString &answer)
{
    m_lastPage = page;
    m_lastAnswer = answer;
    m_lastWritten = m_everyPage;
    if (m_everyPage)
        write(page, answer);
}

void PageDumps::failed()
{
    if (m_lastWritten)
        return;
    m_lastWritten = true;
    write(m_lastPage, m_lastAnswer);
}

int PageDumps::pageOf(const QFileInfo &file) const
{
    const QString name = file.fileName();
    if (!name.startsWith(m_prefix) || !name.endsWith(m_suffix))
        return -1;
    const QString number = name.mid(m_prefix.size(), name.size() - m_prefix.size() - m_suffix.size());
    if (number.isEmpty() || !std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c.isDigit(); }))
        return -1;
    return number.toInt();
}

void PageDumps::write(int page, const QString &answer)
{
    if (m_folder.isEmpty())
        return;
    const QString name = m_prefix + QString::number(page) + m_suffix;
    // One answer alone never takes the whole room.
    writeDump(m_folder + name, answer.left(kMaxFileChars));
    prune(name);
}

void PageDumps::writeDump(const QString &path, const QString &answer)
{
    if (!PrivateFiles::makeFolder(QFileInfo(path).absolutePath()))
        return;
    // Made anew, so a dump of an earlier run with wider rights does not keep them.
    QFile::remove(path);
    PrivateFiles::prepareFile(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::ExistingOnly))
        return;
    file.write(loggableText(answer).toUtf8());
}

QFileInfoList PageDumps::files() const
{
    QFileInfoList files;
    const QDir folder(m_folder);
    if (m_folder.isEmpty() || !folder.exists())
        return files;
    // Only the files of this kind: prefix, page number, suffix.
    for (const QFileInfo &file : folder.entryInfoList({m_prefix + QLatin1Char('*') + m_suffix}, QDir::Files)) {
        if (pageOf(file) >= 0)
            files << file;
    }
    return files;
}

void PageDumps::prune(const QString &newest) const
{
    if (m_folder.isEmpty())
        return;
    QFileInfoList files = this->files();
    if (files.size() <= kMaxFiles) {
        qint64 bytes = 0;
        for (const QFileInfo &file : qAsConst(files))
            bytes += file.size();
        if (bytes <= kMaxBytes)
            return;
    }
    // Newest first; files of the same moment by their page, the one just written before all.
    std::sort(files.begin(), files.end(), [this, &newest](const QFileInfo &a, const QFileInfo &b) {
        if ((a.fileName() == newest) != (b.fileName() == newest))
            return a.fileName() == newest;
        if (a.lastModified() != b.lastModified())
            return a.lastModified() > b.lastModified();
        return pageOf(a) > pageOf(b);
    });
    int kept = 0;
    qint64 bytes = 0;
    for (const QFileInfo &file : qAsConst(files)) {
        if (kept < kMaxFiles && bytes + file.size() <= kMaxBytes) {
            ++kept;
            bytes += file.size();
        } else {
            QFile::remove(file.filePath());
        }
    }
}
