#include "categories/attributemetadatacache.h"

#include "storage/dbfunc.h"

#include <QDate>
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
    const QDate day = QDate::fromString(
        m_db->getOptionLossy(dayOption, QDate::currentDate().addDays(-10).toString(kDayFormat)), kDayFormat);
    const bool fresh = day.isValid() && QDateTime::currentDateTime() < day.startOfDay().addDays(1);

    if (fresh) {
        const QString stored = m_db->getOptionLossy(dayOption + QStringLiteral("_data"), QString());
        if (stored.contains(m_marker))
            return stored;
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
    m_db->setOption(m_prefix + categoryId, QDate::currentDate().toString(kDayFormat));
    m_db->setOption(m_prefix + categoryId + QStringLiteral("_data"), answer);
}
