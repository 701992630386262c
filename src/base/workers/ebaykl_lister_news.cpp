// The listing worker's activity entries: each is written to itemshistory first
// and sent only as the row the database holds.
#include "workers/ebaykl_lister.h"

#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {
void writeEntry(EbayKl_Lister *worker, Dbfunc *db, const QString &type, const QString &title, const QString &text,
                const QString &platform, const QString &itemId)
{
    const int id = db->insertSql(
        QStringLiteral("INSERT INTO itemshistory (price,pricetype,indate,textinfo,title,platform,infotype,itemid) "
                       "VALUES (0,0,?,?,?,?,?,?)"),
        {QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), text, title, platform, type,
         itemId});
    if (id <= 0)
        return;
    const QList<NewsItem> news = db->selectNews(QStringLiteral("id=") + QString::number(id));
    if (!news.isEmpty())
        emit worker->sendaddNewsItem(news.first());
}
} // namespace

void EbayKl_Lister::emitwhat(QString type, QString title, QString text, QString itemId)
{
    writeEntry(this, m_db, type, title, text, QString(""), itemId);
}

void EbayKl_Lister::addFullNews(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                                const QString &platform)
{
    writeEntry(this, db, type, title, text, platform, QString(""));
}

void EbayKl_Lister::SetAndEmitFail(const QString &error, const QString &adId, const QString &title)
{
    m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=? WHERE id=?"), {error, Dbfunc::idValue(adId)});
    emitwhat(QStringLiteral("newaderror"), title, error, adId);
    if (!m_failedAds.contains(adId))
        m_failedAds << adId;
    m_lastFailure = error;
}

void EbayKl_Lister::reportFailures()
{
    if (m_failedAds.isEmpty())
        return;
    const QString text = m_failedAds.size() == 1
        ? m_lastFailure
        : QCoreApplication::translate("QObject", "%1 Anzeigen konnten nicht hochgeladen werden, zuletzt: %2")
              .arg(m_failedAds.size())
              .arg(m_lastFailure);
    m_failedAds.clear();
    m_lastFailure.clear();
    emit SendError(text);
}
