// The listing worker's activity entries: each is written to itemshistory first
// and sent only as the row the database holds. Inside a unit of work they are
// held back and sent once the unit stands.
#include "workers/ebaykl_lister.h"

#include "common/counttext.h"
#include "common/statics.h"
#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>

int EbayKl_Lister::writeEntry(Dbfunc *db, const QString &type, const QString &title, const QString &text,
                               const QString &platform, const QString &itemId)
{
    FeedEntry entry;
    entry.type = type;
    entry.title = title;
    entry.text = text;
    entry.platform = platform;
    entry.itemId = itemId;
    const int id = db->addFeedEntry(entry);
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

QString EbayKl_Lister::keepAndEmit(const QString &error, const QString &adId, const QString &title)
{
    // A marketplace's reason is outside text: bounded before it is kept and shown.
    const QString text = error.size() > kFailureTextLimit ? error.left(kFailureTextLimit) + QStringLiteral(" …") : error;
    // Unkept, the failure is still told: in its entry where that is written, and in the pass's report.
    if (!m_db->executeSQL(QStringLiteral("UPDATE items SET lasterror=? WHERE id=?"), {text, Dbfunc::idValue(adId)}))
        qWarning() << "Lister: the failure text of ad" << adId << "could not be kept:" << m_db->lastError;
    emitwhat(QStringLiteral("newaderror"), title, text, adId);
    return text;
}

void EbayKl_Lister::Told::note(const QString &adId, const QString &lastText, const QString &lastTitle)
{
    if (!ads.contains(adId))
        ads << adId;
    text = lastText;
    title = lastTitle;
}

void EbayKl_Lister::Told::clear()
{
    ads.clear();
    text.clear();
    title.clear();
}

void EbayKl_Lister::SetAndEmitFail(const QString &error, const QString &adId, const QString &title)
{
    m_failed.note(adId, keepAndEmit(error, adId, title), title);
}

void EbayKl_Lister::SetAndEmitHeld(const QString &reason, const QString &adId, const QString &title)
{
    m_held.note(adId, keepAndEmit(reason, adId, title), title);
}

void EbayKl_Lister::reportFailures()
{
    // An ad held for its lost answer may be online: it is told as such, never as not uploaded,
    // even where another marketplace refused it before.
    for (const QString &id : qAsConst(m_held.ads))
        m_failed.ads.removeAll(id);
    const int failed = m_failed.ads.size();
    const int held = m_held.ads.size();
    if (failed + held == 0)
        return;
    QString text;
    // One ad: the notice has its entry's title and text, so a feed that shows notices lists it once.
    if (failed + held == 1) {
        const Told &one = failed == 1 ? m_failed : m_held;
        text = Statics::NotificationText(one.title, one.text);
    } else {
        QStringList parts;
        if (held > 0)
            parts << countText(held,
                               QCoreApplication::translate("QObject",
                                                           "%1 Anzeige ist vielleicht online: Auf das Inserieren kam "
                                                           "keine lesbare Antwort, bitte prüfe sie im Konto, bevor Du "
                                                           "sie erneut einstellst."),
                               QCoreApplication::translate("QObject",
                                                           "%1 Anzeigen sind vielleicht online: Auf das Inserieren kam "
                                                           "keine lesbare Antwort, bitte prüfe sie im Konto, bevor Du "
                                                           "sie erneut einstellst."));
        if (failed > 0)
            parts << countText(failed,
                               QCoreApplication::translate("QObject", "%1 Anzeige konnte nicht hochgeladen werden: %2"),
                               QCoreApplication::translate("QObject",
                                                           "%1 Anzeigen konnten nicht hochgeladen werden, zuletzt: %2"))
                         .arg(m_failed.text);
        text = parts.join(QLatin1Char(' '));
    }
    m_failed.clear();
    m_held.clear();
    emit SendError(text);
}
