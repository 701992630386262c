#include "shopimport/secondstamp.h"

#include <QDateTime>

QString SecondStamp::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

QString SecondStamp::at(qint64 msecsSinceEpoch)
{
    // Rounded down, also before 1970, so that every moment of a second shares its text.
    const qint64 second = msecsSinceEpoch / 1000 - (msecsSinceEpoch % 1000 < 0 ? 1 : 0);
    if (second != m_second) {
        m_text = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        m_second = second;
    }
    return m_text;
}
