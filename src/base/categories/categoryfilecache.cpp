#include "categories/categoryfilecache.h"

#include "common/jsonparse.h"
#include "common/replybody.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QDate>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
const QString kEbayDocument = QStringLiteral("ebayklcats");
const QString kEbayDay = QStringLiteral("catref");

QString today()
{
    return QDate::currentDate().toString(kDayFormat);
}
}

CategoryFileCache::CategoryFileCache(const QString &dataDir, const QString &baseUrl)
    : m_dataDir(dataDir)
    , m_baseUrl(baseUrl)
{
}

QString CategoryFileCache::read(const QString &fileName, const QString &logLine)
{
    const QString path = m_dataDir + fileName;
    const QFileInfo info(path);
    m_earlierDay = QDate();
    m_failure.clear();
    if (!info.exists() || info.lastModified().toString(kDayFormat) != today()) {
        qInfo().noquote() << logLine;
        // A failed download leaves the earlier file in use.
        if (!refresh(path, fileName) && info.exists())
            m_earlierDay = info.lastModified().date();
    }
    QFile file(path);
    m_hasFile = file.exists();
    if (!m_hasFile || !file.open(QIODevice::ReadOnly))
        return QString();
    return lenientUtf8(file.readAll());
}

// Fetches the file into a side file and puts it in place only when it reads as a document.
bool CategoryFileCache::refresh(const QString &path, const QString &fileName)
{
    const QString download = path + QStringLiteral(".download");
    QFile::remove(download);
    QString transport;
    const bool fetched = Statics::DownloadURL(m_baseUrl + QLatin1Char('/') + fileName, download, true, QString(),
                                              120, ReplyBody::kPageLimit, &transport);
    QByteArray text;
    if (fetched) {
        QFile file(download);
        if (file.open(QIODevice::ReadOnly))
            text = file.readAll();
    }
    QFile::remove(download);
    if (!fetched) {
        // The transport's own text tells a service that is down from a missing connection.
        m_failure = transport.isEmpty() ? tr("Der Dienst für die Kategorien hat die Datei nicht geliefert") : transport;
        return false;
    }
    if (!isCategoryDocument(text)) {
        qWarning().noquote() << "Category file" << fileName << "was not replaced: the answer is no category document";
        m_failure = tr("Die Antwort des Dienstes ist keine Liste der Kategorien");
        return false;
    }
    QSaveFile target(path);
    if (!target.open(QIODevice::WriteOnly) || target.write(text) != text.size() || !target.commit()) {
        qWarning().noquote() << "Can't write category file" << path;
        m_failure = tr("Die Datei konnte nicht im Datenordner gespeichert werden");
        return false;
    }
    return true;
}

bool CategoryFileCache::isCategoryDocument(const QByteArray &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const QJsonValue top = document.object().value(QStringLiteral("category")).toObject().value(QStringLiteral("value"));
    return document.isObject() && top.toObject().value(QStringLiteral("category")).isArray();
}

QString CategoryFileCache::storedEbayDocument(Dbfunc *db)
{
    const QString day = today();
    // Unread, there is no copy of today: the categories are asked for.
    const OptionRead stored = db->getOption(kEbayDay);
    if (!stored.ok() || stored.valueOr(day) != day)
        return QString();
    const OptionRead text = db->getOption(kEbayDocument);
    if (!text.ok())
        return QString();
    const QString document = text.valueOr(QString());
    return document.contains(QLatin1String("category")) ? document : QString();
}

QString CategoryFileCache::earlierEbayDocument(Dbfunc *db, QDate *day)
{
    const OptionRead stored = db->getOption(kEbayDocument);
    const OptionRead storedDay = db->getOption(kEbayDay);
    if (!stored.ok() || !storedDay.ok())
        return QString();
    const QString text = stored.valueOr(QString());
    if (!isCategoryDocument(text.toUtf8()))
        return QString();
    *day = QDate::fromString(storedDay.valueOr(QString()), kDayFormat);
    return text;
}

void CategoryFileCache::storeEbayDocument(Dbfunc *db, const QString &text)
{
    // The document first: a day stored without it would mark an old copy as today's.
    if (!db->setOption(kEbayDocument, text) || !db->setOption(kEbayDay, today()))
        qWarning() << "The eBay Kleinanzeigen categories could not be kept, they are asked for again:" << db->lastError;
}
