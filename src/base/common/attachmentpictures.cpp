#include "common/attachmentpictures.h"

#include "common/refusedpictures.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

// How many kept attachments are remembered before the memory starts afresh.
constexpr int kRemembered = 10000;

struct Kept
{
    QMutex mutex;
    QHash<QString, QString> names; // the local name of each key
};

Kept &kept()
{
    static Kept memory;
    return memory;
}

QString keptName(const QString &key)
{
    Kept &memory = kept();
    QMutexLocker lock(&memory.mutex);
    return memory.names.value(key);
}

void keep(const QString &key, const QString &name)
{
    Kept &memory = kept();
    QMutexLocker lock(&memory.mutex);
    if (memory.names.size() >= kRemembered)
        memory.names.clear();
    memory.names.insert(key, name);
}

} // namespace

namespace AttachmentPictures {

Settled settle(const QString &key, const QString &folder, const QString &fixedName,
               const std::function<QString()> &address, const std::function<QString(const QString &)> &nameFor,
               const PictureStore::SizedFetch &fetch, RefusedPictures *refused)
{
    Settled result;
    if (key.isEmpty() || folder.isEmpty())
        return result;
    if (RefusedPictures::isRemembered(key)) {
        result.refused = true;
        return result;
    }
    QString name = fixedName.isEmpty() ? keptName(key) : fixedName;
    if (!name.isEmpty() && QFile::exists(folder + name)) {
        keep(key, name);
        result.file = name;
        return result;
    }
    const QString url = address();
    if (url.isEmpty())
        return result;
    if (fixedName.isEmpty())
        name = nameFor ? nameFor(url) : QString();
    if (name.isEmpty())
        return result;
    if (!QFile::exists(folder + name)) {
        const PictureStore::Stored stored =
            PictureStore::download(url, folder, name, PictureStore::Naming::Kept, refused, fetch);
        if (stored.refused) {
            RefusedPictures::remember(key, RefusedPictures::rememberedReason(url));
            result.refused = true;
            return result;
        }
        if (!stored.ok()) {
            result.file = name;
            result.missing = true;
            return result;
        }
    }
    keep(key, name);
    result.file = name;
    return result;
}

void forgetKept()
{
    Kept &memory = kept();
    QMutexLocker lock(&memory.mutex);
    memory.names.clear();
}

} // namespace AttachmentPictures
