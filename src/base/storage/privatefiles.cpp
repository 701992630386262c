#include "storage/privatefiles.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool PrivateFiles::makeFolder(const QString &folder)
{
    const bool existed = QDir(folder).exists();
    if (!QDir().mkpath(folder))
        return false;
    if (!existed)
        tighten(folder);
    return true;
}

void PrivateFiles::prepareFile(const QString &file)
{
    if (QFileInfo::exists(file)) {
        tighten(file);
        return;
    }
    if (!makeFolder(QFileInfo(file).absolutePath()))
        return;
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

void PrivateFiles::tighten(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    // lstat: a link is left as it is, never the file it points to.
    if (path.isEmpty() || ::lstat(name.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    const mode_t wanted = S_ISDIR(info.st_mode) ? S_IRWXU : (S_IRUSR | S_IWUSR);
    if (::chmod(name.constData(), wanted) != 0)
        qWarning() << "Cannot restrict the rights of" << path;
    else
        qInfo() << "Rights restricted to the owner:" << path;
}
