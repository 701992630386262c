#include "common/statics.h"

#include <QHostInfo>
#include <QRandomGenerator>

QString Statics::GetOSName()
{
    return QStringLiteral("linux");
}

QString Statics::GetComputerNameFromPC()
{
    return QHostInfo::localHostName();
}

int Statics::randInt(int low, int high)
{
    if (high <= low)
        return low;
    const quint64 span = quint64(qint64(high) - low + 1);
    return int(low + qint64(QRandomGenerator::global()->generate64() % span));
}

int Statics::GetRandomInt(int low, int high)
{
    return randInt(low, high);
}
