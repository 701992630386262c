#include "categories/attributemetadatacache.h"

#include "storage/dbfunc.h"

#include <QDate>
#include <QDebug>
#include <QDateTime>

namespace {
const QString kDayFormat = QStringLiteral("yyyy-MM-dd");
}

AttributeMetadataCache::AttributeMetadataCache(Dbfunc *db, const QString &prefix, const QString &marker)
    : m_db(db)
    , m_prefix(prefix)
    , m_marker(marker)
{
}

QString AttributeMetadataCache::fetch(const QString &categoryId, const Download &download, const Busy &busy)
{
    const QString dayOption = m_prefix + categoryId;
    // Unread, the copy counts as old: the marketplace is asked, nothing is taken from a guess.
    const OptionRead dayRead = m_db->getOption(dayOption);
    const QDate day = dayRead.ok() ? QDate::fromString(dayRead.valueOr(QString()), kDayFormat) : QDate();
    const bool fresh = day.isValid() && QDateTime::currentDateTime() < day.startOfDay().addDays(1);

    if (fresh) {
        const OptionRead stored = m_db->getOption(dayOption + QStringLiteral("_data"));
        if (stored.ok() && stored.valueOr(QString()).contains(m_marker))
            return stored.valueOr(QString());
        // Today's answer was unusable: ask again and keep whatever comes.
        const QString answer = download();
        store(categoryId, answer);
        return answer;
    }

    if (busy)
        busy(true);
    const QString answer = download();
    if (answer.contains(m_marker))
        store(categoryId, answer);
    if (busy)
        busy(false);
    return answer;
}

void AttributeMetadataCache::store(const QString &categoryId, const QString &answer)
{
    // The answer first: a day stored without it would mark a copy fresh that is not there.
    // Unstored, the next use asks the marketplace again.
    if (!m_db->setOption(m_prefix + categoryId + QStringLiteral("_data"), answer)
        || !m_db->setOption(m_prefix + categoryId, QDate::currentDate().toString(kDayFormat)))
        qWarning() << "The attributes of category" << categoryId << "could not be kept:" << m_db->lastError;
}
