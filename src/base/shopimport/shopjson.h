#pragma once

#include "common/outsidefield.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Reading the fields of shop answers. A field is read with its type or not at all: a field that
// was not read leaves what the seller's ad holds, and an article without a readable id is neither
// imported nor matched with an ad.
namespace ShopJson {

// An id as text: a text (trimmed, not empty) or a whole number in decimal.
FieldRead<QString> id(const QJsonValue &value);

// The member `key` of a list's element: Absent where it is missing, OtherType where the element is
// no object. The readers of OutsideField take it as they take a value.
FieldRead<QJsonValue> member(const QJsonValue &element, const QString &key);
// The ids (as id() reads them) at `key` of every object of a list the shop may leave out (an absent
// list has none); OtherType where the list or one of its ids can't be read.
FieldRead<QStringList> ids(const QJsonValue &list, const QString &key);

// A title: a text that is not blank (an ad without its title is never right).
FieldRead<QString> title(const QJsonValue &value);

// A text the shop may leave out (a description, a SKU): missing or null reads as empty, a whole
// number as its digits; any other type is OtherType.
FieldRead<QString> optionalText(const QJsonValue &value);
// A list the shop may leave out: missing or null reads as empty; another type is OtherType.
FieldRead<QJsonArray> optionalArray(const QJsonValue &value);
// A flag the shop may leave out: missing or null reads as false; besides true and false (also as
// texts) the numbers and texts 1 and 0, as shop scripts send them.
FieldRead<bool> optionalFlag(const QJsonValue &value);

// A price in whole units, from a number or a decimal text ("19.90", "19,90"), rounded as the
// shop imports round prices (Statics::FixPrice); a negative price is OtherType.
FieldRead<int> price(const QJsonValue &value, bool roundUp = true);

// A stock or another count: a whole number within int, also as text or as a decimal without
// fraction ("5", 5, 5.0); anything else is OtherType.
FieldRead<int> count(const QJsonValue &value);

// The same for the value at a path (OutsideField::at): a missing member reads as the field
// missing, a step that is no object as OtherType.
FieldRead<QString> id(const FieldRead<QJsonValue> &value);
FieldRead<QString> optionalText(const FieldRead<QJsonValue> &value);
FieldRead<QJsonArray> optionalArray(const FieldRead<QJsonValue> &value);
FieldRead<int> count(const FieldRead<QJsonValue> &value);

// Orders an array of objects in place, ascending by an integer member; a member that is not read
// as a whole number sorts first, as the tree's roots do. Equal keys keep no defined order.
void sortByIntMember(QJsonArray &array, const QString &member);

// The fields of one article that could not be read, by the names the reports give them.
class UnreadFields
{
public:
    // Writes the read value into `target`; otherwise notes `name` and leaves `target` as it was.
    template <typename T>
    bool take(const FieldRead<T> &read, const QString &name, T &target)
    {
        if (read.assignTo(target))
            return true;
        note(name);
        return false;
    }
    void note(const QString &name)
    {
        if (!m_names.contains(name))
            m_names << name;
    }
    // The field was read after all (another request gave it).
    void drop(const QString &name) { m_names.removeAll(name); }
    bool any() const { return !m_names.isEmpty(); }
    bool contains(const QString &name) const { return m_names.contains(name); }
    QString names() const { return m_names.join(QStringLiteral(", ")); }

private:
    QStringList m_names;
};

// The names the reports give the fields.
QString titleField();
QString priceField();
QString stockField();
QString categoriesField();
QString descriptionField();

// Whether a field a new article can't do without (title, price, stock) could not be read.
bool missesKey(const UnreadFields &fields);
// The report of an article whose fields could not all be read: a known one keeps what its ads
// hold of them; a new one is not imported without its title, price and stock, and else imported
// without the others.
QString unreadReport(const QString &article, const UnreadFields &fields, bool known);
// The same where the import decides itself whether a new article goes in without them.
QString unreadReport(const QString &article, const UnreadFields &fields, bool known, bool imported);
// The report of the articles of a pass that had no readable id.
QString withoutIdReport(int count);

} // namespace ShopJson
