#include "marketplaces/pricecheck.h"

#include <QSet>

bool PriceCheck::isPriceOK(const QString &categoryId)
{
    static const QSet<QString> noPrice{
        QStringLiteral("1807000000"), QStringLiteral("1803000000"), QStringLiteral("1802000000"),
        QStringLiteral("1808000000"), QStringLiteral("1804000000"), QStringLiteral("1805000000"),
        QStringLiteral("1813000000"), QStringLiteral("1809000000"), QStringLiteral("1814000000"),
        QStringLiteral("1823000000"), QStringLiteral("1812000000"), QStringLiteral("1811000000"),
        QStringLiteral("1820000000"), QStringLiteral("1810000000"), QStringLiteral("1816000000"),
        QStringLiteral("1806000000"), QStringLiteral("1829000000"), QStringLiteral("1819000000"),
        QStringLiteral("1801000000"), QStringLiteral("1821000000"), QStringLiteral("1822000000"),
        QStringLiteral("1817000000"), QStringLiteral("1302000000"), QStringLiteral("1304000000"),
        QStringLiteral("1301040000"), QStringLiteral("1301030000"), QStringLiteral("1301010000"),
        QStringLiteral("1301020000"), QStringLiteral("1303160000"), QStringLiteral("1303040000"),
        QStringLiteral("1303030000"), QStringLiteral("1303090000"), QStringLiteral("1303180000"),
        QStringLiteral("1303110000"), QStringLiteral("1303150000"), QStringLiteral("1303060000"),
        QStringLiteral("1303140000"), QStringLiteral("1303050000"), QStringLiteral("1303010000"),
        QStringLiteral("1303020000"), QStringLiteral("1303080000"), QStringLiteral("1303120000"),
        QStringLiteral("1303190000"), QStringLiteral("1303170000"), QStringLiteral("1303130000")};
    return !noPrice.contains(categoryId);
}
