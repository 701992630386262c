#include "shopimport/shopjson.h"

#include "common/numberrange.h"
#include "common/outsidefield.h"
#include "common/statics.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace ShopJson {

FieldRead<QString> id(const QJsonValue &value)
{
    const FieldRead<QString> read = OutsideField::text(value);
    if (!read.ok())
        return read;
    const QString text = read.value().trimmed();
    return text.isEmpty() ? FieldRead<QString>::otherType() : FieldRead<QString>::read(text);
}

FieldRead<QJsonValue> member(const QJsonValue &element, const QString &key)
{
    const FieldRead<QJsonObject> object = OutsideField::object(element);
    return object.ok() ? OutsideField::at(object.value(), {key}) : FieldRead<QJsonValue>::otherType();
}

FieldRead<QStringList> ids(const QJsonValue &list, const QString &key)
{
    const FieldRead<QJsonArray> elements = optionalArray(list);
    if (!elements.ok())
        return FieldRead<QStringList>::otherType();
    QStringList result;
    for (const QJsonValue &element : elements.value()) {
        const FieldRead<QString> read = id(member(element, key));
        if (!read.ok())
            return FieldRead<QStringList>::otherType();
        result << read.value();
    }
    return FieldRead<QStringList>::read(result);
}

FieldRead<QString> title(const QJsonValue &value)
{
    const FieldRead<QString> read = OutsideField::text(value);
    return read.ok() && read.value().trimmed().isEmpty() ? FieldRead<QString>::otherType() : read;
}

FieldRead<QString> optionalText(const QJsonValue &value)
{
    const FieldRead<QString> read = OutsideField::text(value);
    return read.state() == FieldState::Absent ? FieldRead<QString>::read(QStringLiteral("")) : read;
}

FieldRead<QJsonArray> optionalArray(const QJsonValue &value)
{
    const FieldRead<QJsonArray> read = OutsideField::array(value);
    return read.state() == FieldState::Absent ? FieldRead<QJsonArray>::read(QJsonArray()) : read;
}

FieldRead<bool> optionalFlag(const QJsonValue &value)
{
    const FieldRead<bool> read = OutsideField::flag(value);
    if (read.state() != FieldState::OtherType)
        return read.ok() ? read : FieldRead<bool>::read(false);
    const FieldRead<qint64> number = OutsideField::whole(value);
    if (number.ok() && (number.value() == 0 || number.value() == 1))
        return FieldRead<bool>::read(number.value() == 1);
    return read;
}

FieldRead<int> price(const QJsonValue &value, bool roundUp)
{
    return Statics::WholePrice(OutsideField::decimal(value), roundUp, false);
}

FieldRead<int> count(const QJsonValue &value)
{
    FieldRead<qint64> whole = OutsideField::whole(value);
    if (whole.state() == FieldState::OtherType) {
        // "5.0000" as some shops write stocks.
        const FieldRead<double> decimal = OutsideField::decimal(value);
        qint64 number = 0;
        if (decimal.ok() && wholeNumberOf(decimal.value(), number))
            whole = FieldRead<qint64>::read(number);
    }
    if (!whole.ok())
        return whole.state() == FieldState::Absent ? FieldRead<int>::absent() : FieldRead<int>::otherType();
    int number = 0;
    return wholeNumberOf(double(whole.value()), number) ? FieldRead<int>::read(number) : FieldRead<int>::otherType();
}

namespace {
template <typename T>
FieldRead<T> atPath(const FieldRead<QJsonValue> &value, FieldRead<T> (*read)(const QJsonValue &))
{
    if (value.ok())
        return read(value.value());
    // A missing member is read as the field's own absence.
    return value.state() == FieldState::Absent ? read(QJsonValue(QJsonValue::Undefined)) : FieldRead<T>::otherType();
}
} // namespace

FieldRead<QString> id(const FieldRead<QJsonValue> &value)
{
    return atPath<QString>(value, &id);
}

FieldRead<QString> optionalText(const FieldRead<QJsonValue> &value)
{
    return atPath<QString>(value, &optionalText);
}

FieldRead<QJsonArray> optionalArray(const FieldRead<QJsonValue> &value)
{
    return atPath<QJsonArray>(value, &optionalArray);
}

FieldRead<int> count(const FieldRead<QJsonValue> &value)
{
    return atPath<int>(value, &count);
}

void sortByIntMember(QJsonArray &array, const QString &member)
{
    if (array.size() < 2)
        return;
    std::vector<std::pair<qint64, QJsonValue>> keyed;
    keyed.reserve(size_t(array.size()));
    for (const QJsonValue &value : qAsConst(array)) {
        const FieldRead<QJsonObject> object = OutsideField::object(value);
        const FieldRead<qint64> key =
            object.ok() ? OutsideField::whole(object.value(), member) : FieldRead<qint64>::absent();
        keyed.emplace_back(key.ok() ? key.value() : 0, value);
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const std::pair<qint64, QJsonValue> &a, const std::pair<qint64, QJsonValue> &b) {
                  return a.first < b.first;
              });
    QJsonArray sorted;
    for (const auto &entry : keyed)
        sorted.append(entry.second);
    array = sorted;
}

QString titleField()
{
    return QCoreApplication::translate("ShopJson", "Titel");
}

QString priceField()
{
    return QCoreApplication::translate("ShopJson", "Preis");
}

QString stockField()
{
    return QCoreApplication::translate("ShopJson", "Bestand");
}

QString categoriesField()
{
    return QCoreApplication::translate("ShopJson", "Kategorien");
}

QString descriptionField()
{
    return QCoreApplication::translate("ShopJson", "Beschreibung");
}

bool missesKey(const UnreadFields &fields)
{
    return fields.contains(titleField()) || fields.contains(priceField()) || fields.contains(stockField());
}

QString unreadReport(const QString &article, const UnreadFields &fields, bool known)
{
    return unreadReport(article, fields, known, !missesKey(fields));
}

QString unreadReport(const QString &article, const UnreadFields &fields, bool known, bool imported)
{
    if (known)
        return QCoreApplication::translate("ShopJson", "Der Artikel %1 wurde nicht vollständig gelesen (%2 nicht "
                                                       "lesbar), seine Anzeigen behalten diese Angaben")
            .arg(article, fields.names());
    if (!imported)
        return QCoreApplication::translate("ShopJson", "Der Artikel %1 wurde nicht eingelesen (%2 nicht lesbar)")
            .arg(article, fields.names());
    return QCoreApplication::translate("ShopJson", "Der Artikel %1 wurde ohne %2 eingelesen, diese Angaben waren nicht "
                                                   "lesbar")
        .arg(article, fields.names());
}

QString withoutIdReport(int count)
{
    return count == 1 ? QCoreApplication::translate("ShopJson", "Ein Artikel ohne lesbare Kennung wurde nicht eingelesen")
                      : QCoreApplication::translate("ShopJson", "%1 Artikel ohne lesbare Kennung wurden nicht eingelesen")
                            .arg(count);
}

} // namespace ShopJson
