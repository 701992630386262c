// The listing worker's activity entries: each is written to itemshistory first
// and sent only as the row the database holds. Inside a unit of work they are
// held back and sent once the unit stands.
#include "workers/ebaykl_lister.h"

#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

int EbayKl_Lister::writeEntry(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                               const QString &platform, const QString &itemId)
{
    const int id = db->insertSql(
        QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,itemid) "
                       "VALUES (0,0,?,?,?,?,?,?)"),
        {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), text, title, platform, type,
         itemId});
    if (id <= 0)
        return 0;
    m_heldEntries << id;
    if (!m_holdEntries)
        sendHeldEntries(db);
    return id;
}

void EbayKl_Lister::sendHeldEntries(Dbfunc *db)
{
    if (m_heldEntries.isEmpty())
        return;
    QStringList ids;
    for (int id : qAsConst(m_heldEntries))
        ids << QString::number(id);
    m_heldEntries.clear();
    const DbRead<QList<NewsItem>> news =
        db->selectNews(QStringLiteral("id IN (") + ids.join(QLatin1Char(',')) + QStringLiteral(") ORDER BY id"));
    // Stored, they are listed at the next start.
    if (!news.ok()) {
        qWarning() << "Lister: entries" << ids.join(QLatin1Char(',')) << "could not be read back, not sent:" << news.error();
        return;
    }
    for (const NewsItem &item : news.value())
        emit sendaddNewsItem(item);
}

void EbayKl_Lister::emitwhat(QString type, QString title, QString text, QString itemId)
{
    writeEntry(m_db, type, title, text, QString(""), itemId);
}

void EbayKl_Lister::addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                                const QString &platform)
{
    writeEntry(db, type, title, text, platform, QString(""));
}

void EbayKl_Lister::SetAndEmitFail(const QString &error, const QString &adId, const QString &title)
{
    // A marketplace's reason is outside text: bounded before it is kept and shown.
    const QString text = error.size() > kFailureTextLimit ? error.left(kFailureTextLimit) + QStringLiteral(" …") : error;
    // Unkept, the failure is still told: in its entry where that is written, and in the pass's report.
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=? WHERE id=?"), {text, Dbfunc::idValue(adId)}))
        qWarning() << "Lister: the failure text of ad" << adId << "could not be kept:" << m_db->lastError;
    emitwhat(QStringLiteral("newaderror"), title, text, adId);
    if (!m_failedAds.contains(adId))
        m_failedAds << adId;
    m_lastFailure = text;
    m_lastFailureTitle = title;
}

void EbayKl_Lister::reportFailures()
{
    if (m_failedAds.isEmpty())
        return;
    // One failed ad: the notice has its entry's title and text, so a feed that shows notices
    // lists the failure once.
    const QString text = m_failedAds.size() == 1
        ? Statics::NotificationText(m_lastFailureTitle, m_lastFailure)
        : QCoreApplication::translate("QObject", "%1 Anzeigen konnten nicht hochgeladen werden, zuletzt: %2")
              .arg(m_failedAds.size())
              .arg(m_lastFailure);
    m_failedAds.clear();
    m_lastFailure.clear();
    m_lastFailureTitle.clear();
    emit SendError(text);
}
