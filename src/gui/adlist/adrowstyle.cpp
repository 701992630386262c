#include "adlist/adrowstyle.h"

#include "adlist/agentfolder.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QVariant>
#include <QtMath>

AdRowStyle::Gradient AdRowStyle::unread()
{
    return {QColor(160, 213, 243), QColor(134, 201, 240)};
}

AdRowStyle::Gradient AdRowStyle::error()
{
    return {QColor(255, 164, 164), QColor(255, 125, 125)};
}

AdRowStyle::Gradient AdRowStyle::marker(int marker)
{
    switch (marker) {
    case 1:
        return {QColor(255, 174, 174), QColor(255, 125, 125)};
    case 2:
        return {QColor(160, 213, 243), QColor(134, 201, 240)};
    case 3:
        return {QColor(181, 242, 182), QColor(143, 237, 146)};
    case 4:
        return {QColor(227, 194, 228), QColor(206, 146, 207)};
    case 5:
        return {QColor(244, 235, 113), QColor(238, 221, 17)};
    default:
        break;
    }
    if (marker < 6)
        return {};
    const QVariant published = qApp ? qApp->property("markerColors_0") : QVariant();
    const QString colors = published.toString();
    const QString key = QLatin1Char('|') + QString::number(marker) + QLatin1Char('=');
    if (!published.isValid() || !colors.contains(key))
        return {};
    const QColor colour(Statics::getstr(colors, key, QStringLiteral("|")));
    if (!colour.isValid())
        return {};
    return {colour, colour};
}

QColor AdRowStyle::textOn(const QColor &background)
{
    const qreal r = background.red();
    const qreal g = background.green();
    const qreal b = background.blue();
    const qreal brightness = qSqrt(0.241 * r * r + 0.691 * g * g + 0.068 * b * b);
    return brightness >= 130 ? QColor(Qt::black) : QColor(Qt::white);
}

bool AdRowStyle::isAgentHitFolder(int folder)
{
    return AgentFolder::isAgentFolderId(folder);
}

bool AdRowStyle::hasStatusWord(const QString &status)
{
    return status.contains(QLatin1String("WILLSEND")) || status.contains(QLatin1String("WILLUPDATE"))
           || status.contains(QLatin1String("PROGRESS"));
}

QString AdRowStyle::withoutStatusWords(QString status)
{
    status.remove(QStringLiteral("WILLSEND"));
    status.remove(QStringLiteral("WILLUPDATE"));
    status.remove(QStringLiteral("PROGRESS"));
    return status;
}

bool AdRowStyle::isErrorStatus(const QString &status)
{
    return !status.trimmed().isEmpty() && !hasStatusWord(status);
}

bool AdRowStyle::isLiveState(const QString &state, bool caseSensitive)
{
    const QString value = caseSensitive ? state : state.toUpper();
    return value.contains(QLatin1String("ACTIVE")) || value == QLatin1String("PAUSED");
}
