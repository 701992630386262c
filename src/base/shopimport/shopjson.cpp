#include "shopimport/shopjson.h"

#include "common/numberrange.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace ShopJson {

QString idText(const QJsonValue &value)
{
    if (value.isDouble())
        return QString::number(truncatedOr(value.toDouble(), 0));
    if (value.isString())
        return value.toString().trimmed();
    return QStringLiteral("0");
}

void sortByIntMember(QJsonArray &array, const QString &member)
{
    if (array.size() < 2)
        return;
    std::vector<std::pair<int, QJsonValue>> keyed;
    keyed.reserve(size_t(array.size()));
    for (const QJsonValue &value : qAsConst(array))
        keyed.emplace_back(value.toObject().value(member).toInt(0), value);
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<int, QJsonValue> &a, const std::pair<int, QJsonValue> &b) {
                  return a.first < b.first;
              });
    QJsonArray sorted;
    for (const auto &entry : keyed)
        sorted.append(entry.second);
    array = sorted;
}

} // namespace ShopJson
