#include "storage/keptoptions.h"

#include "common/statics.h"
#include "storage/privatefiles.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace KeptOptions {

namespace {
// Far beyond what the window's choices take; a larger file is no file of ours.
constexpr qint64 kMaxBytes = 1024 * 1024;
// The window keeps a read mark per notice of the maker it closed: a few per run at most.
constexpr int kMaxReadMarks = 16;
constexpr int kMaxNoticeIdLength = 64;
// Names shown in the log line about what was left out.
constexpr int kNamesTold = 5;
constexpr int kNameLengthTold = 40;

QString pathIn(const QString &dataDir)
{
    return dataDir + QLatin1String(kFileName);
}

bool isWholeNumberIn(const QString &value, int low, int high)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= low && number <= high && QString::number(number) == value;
}

bool isOneOf(const QString &value, std::initializer_list<const char *> allowed)
{
    for (const char *one : allowed) {
        if (value == QLatin1String(one))
            return true;
    }
    return false;
}

bool isHash(const QString &value)
{
    static const QRegularExpression md5(QStringLiteral("^[0-9a-f]{32}$"));
    return md5.match(value).hasMatch();
}

using Kind = std::function<bool(const QString &)>;

struct Entry
{
    const char *name;
    Kind kind;
    bool onlyWhereNoneStored;
};

const QList<Entry> &entries()
{
    static const Kind flag = [](const QString &v) { return isOneOf(v, {"0", "1"}); };
    static const Kind sortCode = [](const QString &v) { return isWholeNumberIn(v, 1, 99); };
    static const QList<Entry> list{
        {"acceptpriv", [](const QString &v) { return v == QLatin1String("1"); }, true},
        {"appuid", [](const QString &v) { return !QUuid::fromString(v).isNull() && !v.startsWith(QLatin1Char('{')); },
         true},
        {"localName", isHash, false},
        {"toolbarstyle", [](const QString &v) { return isOneOf(v, {"1", "2"}); }, false},
        {"viewstyle", flag, false},
        {"RightActWidget", [](const QString &v) { return isOneOf(v, {"", "hidden"}); }, false},
        {"ComIsVisibleY", flag, false},
        {"actionNeue_Suchergebnisse_anzeigen", flag, false},
        {"actionNeue_Besucher_anzeigen", flag, false},
        {"actionNeue_Beobachter_anzeigen", flag, false},
        {"sagent_limit", [](const QString &v) { return isOneOf(v, {"0", "200", "500", "1000"}); }, false},
        // The window only clears the address of the last search agent's message.
        {"lastsearchagenturl", [](const QString &v) { return v.isEmpty(); }, false},
        {"folderXsort", sortCode, false},
        {"folderSsort", sortCode, false},
        {"folderVsort", sortCode, false},
        {"folder10sort", sortCode, false},
    };
    return list;
}

const Entry *entryFor(const QString &name)
{
    for (const Entry &entry : entries()) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// The text size is kept per workstation: only this one's name is the window's.
QString textSizeName()
{
    static const QString name = QStringLiteral("ts_") + Statics::HashString(Statics::GetComputerNameFromPC());
    return name;
}

const QString kReadMark = QStringLiteral("messageread");

bool isReadMark(const QString &name)
{
    static const QRegularExpression id(QStringLiteral("^[A-Za-z0-9_.-]{1,%1}$").arg(kMaxNoticeIdLength));
    return name.startsWith(kReadMark) && id.match(name.mid(kReadMark.size())).hasMatch();
}

QString toldName(const QString &name)
{
    return name.size() > kNameLengthTold ? name.left(kNameLengthTold) + QStringLiteral("…") : name;
}
} // namespace

bool listed(const QString &name)
{
    return entryFor(name) || name == textSizeName() || isReadMark(name);
}

bool accepts(const QString &name, const QString &value)
{
    if (const Entry *entry = entryFor(name))
        return entry->kind(value);
    if (name == textSizeName())
        return isWholeNumberIn(value, -99, 99);
    if (isReadMark(name))
        return value == QLatin1String("1");
    return false;
}

bool onlyWhereNoneStored(const QString &name)
{
    const Entry *entry = entryFor(name);
    return entry && entry->onlyWhereNoneStored;
}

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
    int readMarks = 0;
    int leftOut = 0;
    QStringList told;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString name = it.key();
        bool taken = it.value().isString() && accepts(name, it.value().toString());
        if (taken && isReadMark(name))
            taken = ++readMarks <= kMaxReadMarks;
        if (taken) {
            options.insert(name, it.value().toString());
            continue;
        }
        ++leftOut;
        if (told.size() < kNamesTold)
            told << toldName(name);
    }
    if (leftOut > 0)
        qWarning().noquote() << "Kept options: left out" << leftOut
                             << "entries the window does not keep or not of their option's kind, among them"
                             << told.join(QStringLiteral(", "));
    return options;
}

bool write(const QString &dataDir, const QMap<QString, QString> &options)
{
    const QString path = pathIn(dataDir);
    QJsonObject object;
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        if (accepts(it.key(), it.value()))
            object.insert(it.key(), it.value());
        else
            qWarning().noquote() << "Option not kept, the window does not keep it so:" << toldName(it.key());
    }
    if (object.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    // QSaveFile keeps the rights of the file it replaces: a new one starts as the seller's alone.
    PrivateFiles::prepareFile(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = QJsonDocument(object).toJson();
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace KeptOptions
