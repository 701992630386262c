#include "storage/keptoptions.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace KeptOptions {

namespace {
// Far beyond what the window's choices take; a larger file is no file of ours.
constexpr qint64 kMaxBytes = 1024 * 1024;

QString pathIn(const QString &dataDir)
{
    return dataDir + QLatin1String(kFileName);
}
} // namespace

std::optional<QMap<QString, QString>> read(const QString &dataDir)
{
    QMap<QString, QString> options;
    QFile file(pathIn(dataDir));
    if (!file.exists())
        return options;
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes) {
        qWarning() << "Kept options not read:" << file.fileName() << file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qWarning() << "Kept options not read:" << file.fileName() << error.errorString();
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString())
            options.insert(it.key(), it.value().toString());
    }
    return options;
}

bool write(const QString &dataDir, const QMap<QString, QString> &options)
{
    const QString path = pathIn(dataDir);
    if (options.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    QJsonObject object;
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        object.insert(it.key(), it.value());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson();
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace KeptOptions
