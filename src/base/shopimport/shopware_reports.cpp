// The reporters and readers every import of the shop worker shares.
#include "shopimport/shopware.h"

#include "common/jsonparse.h"
#include "common/statics.h"
#include "storage/serverreachability.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <QXmlStreamReader>

namespace {

// Writes one activity entry and sends it as the database holds it; false when it was not written.
bool writeNews(Shopware &worker, Dbfunc *db, const FeedEntry &entry)
{
    const int id = db->addFeedEntry(entry);
    if (id <= 0)
        return false;
    // Unread, the entry shows when the activity list is next read.
    const DbRead<QList<NewsItem>> news = db->selectNews(QStringLiteral("id=") + QString::number(id));
    if (news.ok() && !news->isEmpty())
        emit worker.sendaddNewsItem(news->first());
    return true;
}

QString now()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Columns are NOT NULL: a null text is written empty.
QString filled(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

void Shopware::sendErrorAsEmit(const QString &message, Dbfunc *db)
{
    // Behind the reports still held, so the feed keeps their order.
    m_heldReports << HeldReport{now(), filled(message), filled(name)};
    if (m_heldReports.size() > kMaxHeldReports) {
        qWarning() << "Shop failure report dropped: the database has not taken the reports since"
                   << m_heldReports.first().time;
        m_heldReports.removeFirst();
    }
    sendHeldReports(*db);
    if (!m_heldReports.isEmpty())
        qWarning() << "Shop failure report held until the database takes it:" << m_heldReports.size() << "waiting";
}

void Shopware::sendHeldReports(Dbfunc &db)
{
    while (!m_heldReports.isEmpty()) {
        const HeldReport &report = m_heldReports.first();
        FeedEntry entry;
        entry.type = QStringLiteral("xfail");
        entry.title = report.title;
        entry.text = report.message;
        entry.itemId = QStringLiteral("0");
        entry.indate = report.time;
        if (!writeNews(*this, &db, entry))
            return;
        m_heldReports.removeFirst();
    }
}

void Shopware::watchServer(Dbfunc *db)
{
    m_loopDb = db;
    QObject::disconnect(m_serverWatch);
    if (!db)
        return;
    // Queued: the report runs in the worker's own waits. A moment later, so the worker's
    // connection may try the server again; never inside a pass, whose unit it would join.
    m_serverWatch = connect(
        ServerReachability::instance(), &ServerReachability::reachabilityChanged, this,
        [this](bool reachable) {
            if (!reachable || m_heldReports.isEmpty())
                return;
            QTimer::singleShot(Dbfunc::kReopenPauseMs, this, [this] {
                if (m_loopDb && !m_passRunning)
                    sendHeldReports(*m_loopDb);
            });
        },
        Qt::QueuedConnection);
}

void Shopware::addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                           const QString &platform)
{
    FeedEntry entry;
    entry.type = type;
    entry.title = title;
    entry.text = text;
    entry.platform = platform;
    writeNews(*this, db, entry);
}

QJsonObject Shopware::GetJsonObjectFromString(const QString &text)
{
    return readReply(text, false).toObject();
}

QJsonArray Shopware::GetJsonArrayFromString(const QString &text)
{
    return readReply(text, true).toArray();
}

QJsonValue Shopware::readReply(const QString &text, bool array)
{
    lastError = QStringLiteral("");
    QString parseError;
    const QJsonValue value = parseJson(text, parseError);
    if (array ? value.isArray() : value.isObject())
        return value;
    if (value.isUndefined())
        lastError = tr("Die Rückgabe konnte nicht gelesen werden: %1").arg(parseError);
    else
        lastError = array ? tr("Die Rückgabe ist kein gültiges Array") : tr("Die Rückgabe ist kein gültiges Objekt");
    return QJsonValue();
}

QString Shopware::getXmlErrors(const QString &xml)
{
    QStringList errors;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd() && !reader.hasError()) {
        if (reader.readNext() == QXmlStreamReader::StartElement
            && reader.name() == QLatin1String("ErrorLongDescription")) {
            // A child element inside makes the reader fail, which ends the reading.
            const QString text = reader.readElementText();
            if (!reader.hasError())
                errors << text;
        }
    }
    return errors.join(QLatin1Char('\r'));
}
