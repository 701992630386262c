#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>

// The local time as "yyyy-MM-dd HH:mm:ss", converted once per second: each conversion to
// local time reads the time zone again, which costs more than writing an ad's row.
// One object per thread.
class SecondStamp
{
public:
    QString now();
    // The text of the second that holds `msecsSinceEpoch`.
    QString at(qint64 msecsSinceEpoch);

private:
    qint64 m_second = std::numeric_limits<qint64>::min();
    QString m_text;
};
