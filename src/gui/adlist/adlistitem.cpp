#include "adlist/adlistitem.h"

#include "adlist/adlistmodel.h"

#include "common/statics.h"

#include <array>
#include <cstring>
#include <utility>

namespace {

constexpr int R = Qt::UserRole;
constexpr int kLocationRole = 6;
constexpr int kPictureBit = 0;
constexpr int kColumnBit = AdListRecord::kRoles + 1;

constexpr bool numberRole(int offset)
{
    switch (offset) {
    case 2: case 3: case 15: case 18: case 19: case 21: case 22: case 24: case 39:
    case 51: case 52: case 53: case 54: case 55: case 56:
        return true;
    default:
        return false;
    }
}

// Slot of each role offset in the record's number or text array; -1 for +6.
constexpr std::array<int, AdListRecord::kRoles + 1> makeSlots()
{
    std::array<int, AdListRecord::kRoles + 1> table{};
    int numbers = 0;
    int texts = 0;
    table[0] = -1;
    for (int offset = 1; offset <= AdListRecord::kRoles; ++offset) {
        if (offset == kLocationRole)
            table[offset] = -1;
        else
            table[offset] = numberRole(offset) ? numbers++ : texts++;
    }
    return table;
}
constexpr std::array<int, AdListRecord::kRoles + 1> kSlots = makeSlots();

} // namespace

bool AdListRecord::isNumberRole(int offset)
{
    return numberRole(offset);
}

int AdListRecord::slot(int offset)
{
    return offset >= 1 && offset <= kRoles ? kSlots[offset] : -1;
}

namespace {

// Texts read from the database that the list shows cut to one line, made so when asked for.
QString shaped(int slot, QString text)
{
    if (slot == kSlots[1]) {
        text = Statics::OneLine(text);
        text.remove(QStringLiteral("<p class=\"text-module-end\">"));
        return text.trimmed().left(130);
    }
    if (slot == kSlots[12])
        return Statics::OneLine(text);
    if (slot == AdListRecord::Title || slot == kSlots[45]) {
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        if (slot != AdListRecord::Title && text.contains(QLatin1Char('[')))
            text = text.section(QLatin1Char('['), 0, 0).trimmed();
    }
    return text;
}

} // namespace

char *AdListRecord::Arena::take(int size, QByteArray &block, quint32 &offset)
{
    constexpr int kLargestBlock = 64 * 1024;
    if (size > kLargestBlock / 4) {
        // A large row gets a block of its own rather than leaving most of one unused.
        block = QByteArray(size, Qt::Uninitialized);
        offset = 0;
        return block.data();
    }
    if (size > m_left) {
        m_block = QByteArray(m_nextSize, Qt::Uninitialized);
        m_free = m_block.data();
        m_left = m_nextSize;
        m_nextSize = qMin(m_nextSize * 2, kLargestBlock);
    }
    block = m_block;
    offset = quint32(m_free - m_block.constData());
    char *to = m_free;
    m_free += size;
    m_left -= size;
    return to;
}

void AdListRecord::takeUtf8(const Utf8 (&texts)[kStrings], const QString &picturePrefix, Arena *arena)
{
    int total = 0;
    for (const Utf8 &text : texts)
        total += text.size;
    char *to = nullptr;
    if (total == 0) {
        m_utf8 = QByteArray();
        m_base = 0;
    } else if (arena) {
        to = arena->take(total, m_utf8, m_base);
    } else {
        m_utf8 = QByteArray(total, Qt::Uninitialized);
        m_base = 0;
        to = m_utf8.data();
    }
    quint32 end = 0;
    for (int i = 0; i < kStrings; ++i) {
        if (texts[i].size > 0)
            std::memcpy(to + end, texts[i].data, size_t(texts[i].size));
        end += quint32(texts[i].size);
        m_ends[i] = end;
    }
    m_picturePrefix = picturePrefix;
    m_isSet.reset();
    m_set.clear();
}

QString AdListRecord::string(int slot) const
{
    if (m_isSet.test(size_t(slot)))
        return m_set.at(slot);
    const quint32 begin = slot > 0 ? m_ends[slot - 1] : 0;
    const int size = int(m_ends[slot] - begin);
    if (size == 0)
        return QString();
    const QString text = QString::fromUtf8(m_utf8.constData() + m_base + begin, size);
    return slot == Picture ? m_picturePrefix + text : shaped(slot, text);
}

void AdListRecord::setString(int slot, const QString &value)
{
    if (m_set.isEmpty())
        m_set.resize(kStrings);
    m_set[slot] = value;
    m_isSet.set(size_t(slot));
}

QString AdListRecord::text(int offset) const
{
    if (offset == kLocationRole)
        return string(kSlots[45]) + dateText();
    return numberRole(offset) ? QString::number(numbers[kSlots[offset]]) : string(kSlots[offset]);
}

int AdListRecord::number(int offset) const
{
    return numberRole(offset) ? numbers[kSlots[offset]] : 0;
}

namespace {

// Digits with an optional minus in front, at most 18 of them.
template<typename Char, typename Code>
bool parseWhole(const Char *data, int size, Code code, qint64 *value)
{
    const bool negative = size > 0 && code(data[0]) == '-';
    const int first = negative ? 1 : 0;
    if (size <= first || size - first > 18)
        return false;
    qint64 result = 0;
    for (int i = first; i < size; ++i) {
        const unsigned digit = unsigned(code(data[i])) - '0';
        if (digit > 9)
            return false;
        result = result * 10 + digit;
    }
    *value = negative ? -result : result;
    return true;
}

bool parseWhole(const QString &text, qint64 *value)
{
    return parseWhole(text.constData(), text.size(), [](QChar c) { return c.unicode(); }, value);
}

} // namespace

bool AdListRecord::wholeNumber(int offset, qint64 *value) const
{
    if (offset < 1 || offset > kRoles || offset == kLocationRole)
        return false;
    if (numberRole(offset)) {
        *value = numbers[kSlots[offset]];
        return true;
    }
    const int at = kSlots[offset];
    // The first slot's text is shaped when asked for; a set one is a string already.
    if (at == kSlots[1] || m_isSet.test(size_t(at)))
        return parseWhole(string(at), value);
    const quint32 begin = at > 0 ? m_ends[at - 1] : 0;
    return parseWhole(m_utf8.constData() + m_base + begin, int(m_ends[at] - begin),
                      [](char c) { return uchar(c); }, value);
}

void AdListRecord::setText(int offset, const QString &value)
{
    setString(kSlots[offset], value);
}

void AdListRecord::setNumber(int offset, int value)
{
    numbers[kSlots[offset]] = value;
}

QVariant AdListRecord::role(int offset) const
{
    if (numberRole(offset))
        return numbers[kSlots[offset]];
    return text(offset);
}

QString AdListRecord::columnText(int column) const
{
    switch (column) {
    case 0:
        return title();
    case 1:
        return text(43);
    case 2:
        return Statics::GetPriceText(text(5), text(4));
    case 3:
        return QString::number(number(2));
    case 4:
        return QString::number(number(3));
    case 5:
        return QStringLiteral("OOOOOOOOOOO");
    case 6:
        return text(7);
    case 7:
        return dateText().remove(QLatin1Char('(')).remove(QLatin1Char(')')).trimmed();
    case 8: case 9: case 10: case 11: case 12:
        return string(FreeField + column - 8);
    case 13:
        return text(12);
    case 14:
        return text(42);
    case 15:
        return text(37);
    default:
        return QString();
    }
}

AdListItem::AdListItem() = default;

AdListItem::AdListItem(AdListRecord record) : m_record(std::move(record)) {}

AdListItem::AdListItem(const AdListItem &other)
    : m_record(other.m_record), m_apart(other.m_apart), m_kept(other.m_kept)
{
}

AdListItem::~AdListItem()
{
    if (m_model)
        m_model->takeItem(m_model->rowOf(this));
}

const QVariant *AdListItem::kept(int column, int role) const
{
    for (const Kept &value : m_kept) {
        if (value.column == column && value.role == role)
            return &value.value;
    }
    return nullptr;
}

QVariant AdListItem::data(int column, int role) const
{
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    if (column == 0 && role > R && role <= R + AdListRecord::kRoles) {
        if (!m_apart.test(role - R))
            return m_record.role(role - R);
    } else if (column == 0 && role == Qt::DecorationRole) {
        if (!m_apart.test(kPictureBit))
            return m_record.picture();
    } else if (role == Qt::DisplayRole && column >= 0 && column < kColumns) {
        if (!m_apart.test(kColumnBit + column))
            return m_record.columnText(column);
    }
    const QVariant *value = kept(column, role);
    return value ? *value : QVariant();
}

bool AdListItem::wholeNumber(int role, qint64 *value) const
{
    if (role > R && role <= R + AdListRecord::kRoles && !m_apart.test(role - R))
        return m_record.wholeNumber(role - R, value);
    const QVariant kept = data(0, role);
    if (kept.type() == QVariant::Int || kept.type() == QVariant::LongLong) {
        *value = kept.toLongLong();
        return true;
    }
    return kept.type() == QVariant::String && parseWhole(kept.toString(), value);
}

void AdListItem::setData(int column, int role, const QVariant &value)
{
    if (role == Qt::EditRole)
        role = Qt::DisplayRole;
    const bool isText = value.type() == QVariant::String;
    if (column == 0 && role > R && role <= R + AdListRecord::kRoles) {
        const int offset = role - R;
        const bool number = AdListRecord::isNumberRole(offset);
        if (offset != kLocationRole && (number ? value.type() == QVariant::Int : isText)) {
            if (number)
                m_record.setNumber(offset, value.toInt());
            else
                m_record.setText(offset, value.toString());
            m_apart.reset(offset);
            changed();
            return;
        }
        m_apart.set(offset);
    } else if (column == 0 && role == Qt::DecorationRole) {
        if (isText) {
            m_record.setString(AdListRecord::Picture, value.toString());
            m_apart.reset(kPictureBit);
            changed();
            return;
        }
        m_apart.set(kPictureBit);
    } else if (role == Qt::DisplayRole && column >= 0 && column < kColumns) {
        const int inRecord = column == 0 ? int(AdListRecord::Title)
                                         : (column >= 8 && column <= 12 ? AdListRecord::FreeField + column - 8 : -1);
        if (inRecord >= 0 && isText) {
            m_record.setString(inRecord, value.toString());
            m_apart.reset(kColumnBit + column);
            changed();
            return;
        }
        m_apart.set(kColumnBit + column);
    }
    for (Kept &kept : m_kept) {
        if (kept.column == column && kept.role == role) {
            kept.value = value;
            changed();
            return;
        }
    }
    m_kept.append({column, role, value});
    changed();
}

void AdListItem::setRecord(AdListRecord record)
{
    m_record = std::move(record);
    // Everything the record holds counts again; a badge or other role outside it stays.
    m_apart.reset();
    changed();
}

void AdListItem::takeValuesOf(const AdListItem &made)
{
    m_record = made.m_record;
    m_apart = made.m_apart;
    m_kept = made.m_kept;
    changed();
}

bool AdListItem::holdsPlainValuesOnly() const
{
    for (const Kept &kept : m_kept) {
        switch (kept.value.userType()) {
        case QMetaType::UnknownType:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QString:
        case QMetaType::QStringList:
        case QMetaType::QByteArray:
            break;
        default:
            return false;
        }
    }
    return true;
}

bool AdListItem::isSelected() const
{
    return m_model && m_model->isRowSelected(m_model->rowOf(this));
}

void AdListItem::setSelected(bool selected)
{
    if (m_model)
        m_model->setRowSelected(m_model->rowOf(this), selected);
}

void AdListItem::changed()
{
    if (m_model)
        m_model->rowChanged(this);
}
