// Feeds arbitrary bytes as a backup archive to the restore; a read outside a record, a path
// outside the target folder or a loop without end trips the sanitizers, the check below or
// the fuzzer's time-out.
#include "app/foldercompressor.h"
#include "fuzzkit.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzKit::Stage &stage = FuzzKit::stage();
    const QString archive = stage.dir->filePath(QStringLiteral("fuzz.bak"));
    const QString target = stage.dir->filePath(QStringLiteral("restore"));
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    FolderCompressor compressor(archive, target);
    compressor.decompressFolder(archive, target);
    // Nothing may land beside the target folder.
    const QStringList entries =
        QDir(stage.dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    static const QStringList before = entries;
    if (entries != before)
        abort();
    return 0;
}
