#include "adlist/adlistfiller.h"

#include "adlist/adlistitem.h"
#include "adlist/adrowstyle.h"
#include "adlist/picturecache.h"

#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/sqliterows.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QVector>
#include <QTreeWidgetItem>
#include <QVarLengthArray>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

constexpr int R = Qt::UserRole;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Every column the rows are made of; a large list reads only these, by index.
enum Column {
    Id, Starttime, Enddate, EbayActive, MarktdeEnddate, MarktdeActive, QuokaEnddate, QuokaActive, KalaydoEnddate,
    KalaydoActive, Folderold, Readin, Desc, Postalcode, Title, Totalviewcount, Totalwatchcount, Price, Pricetype,
    Itemid, Account, Folder, Seourl, Notes, Marker, Planning, Messageunread, Lasterror, Questionsenddate,
    Questionsfromac, Canextend, State, AccountMarktde, Marktdestate, Marktdeid, Quokastate, AccountQuoka,
    AccountKalaydo, Kalaydostate, Messagecount, Hasonline, Hasonlinesince, Externalid, Quantity, Sku, Folderactive,
    Features, Currency, Kalaydoid, Quokaid, Viewcount, MarktdeViewcount, KalaydoViewcount, QuokaViewcount,
    SalePrice, SaleDatetime, SaleOn, SalePayDatetime, SaleShipDatetime, Image, ImageThumb, Free01, Free02, Free03,
    Free04, Free05, IpPlatformtype, IpActive, IpState, IpItemid, IpViewcount, IpAccount, ColumnCount
};

const char *const kColumns[ColumnCount] = {
    "id", "starttime", "enddate", "ebay_active", "marktdeenddate", "marktde_active", "quokaenddate", "quoka_active",
    "kalaydoenddate", "kalaydo_active", "folderold", "readin", "desc", "postalcode", "title", "totalviewcount",
    "totalwatchcount", "price", "pricetype", "itemid", "account", "folder", "seourl", "notes", "marker", "planning",
    "messageunread", "lasterror", "questionsenddate", "questionsfromac", "canextend", "state", "account_marktde",
    "marktdestate", "marktdeid", "quokastate", "account_quoka", "account_kalaydo", "kalaydostate", "messagecount",
    "hasonline", "hasonlinesince", "externalid", "quantity", "sku", "folderactive", "features", "currency",
    "kalaydoid", "quokaid", "viewcount", "marktdeviewcount", "kalaydoviewcount", "quokaviewcount", "sale_price",
    "sale_datetime", "sale_on", "sale_pay_datetime", "sale_ship_datetime", "image", "image_thumb", "free_01",
    "free_02", "free_03", "free_04", "free_05", "ip_platformtype", "ip_active", "ip_state", "ip_itemid",
    "ip_viewcount", "ip_account",
};

// Column names as map keys, made once.
const QString &key(Column column)
{
    static const QVector<QString> keys = [] {
        QVector<QString> made;
        for (const char *name : kColumns)
            made << QString::fromLatin1(name);
        return made;
    }();
    return keys.at(column);
}

// Small numbers come as the same few texts in every row (flags, folders, counters):
// they share one string each instead of one per row.
constexpr int kSmallLow = -128;
constexpr int kSmallHigh = 1024;

const QString &smallNumberText(int value)
{
    static const QVector<QString> texts = [] {
        QVector<QString> made;
        for (int n = kSmallLow; n < kSmallHigh; ++n)
            made << QString::number(n);
        return made;
    }();
    return texts.at(value - kSmallLow);
}

bool isInteger(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::LongLong || type == QMetaType::Int;
}

QString integerText(qlonglong number)
{
    if (number >= kSmallLow && number < kSmallHigh)
        return smallNumberText(int(number));
    return QString::number(number);
}

// The digits of a number as UTF-8; small ones from a table made once, others written into `bytes`.
AdListRecord::Utf8 integerUtf8(qlonglong number, AdListFiller::RowBytes &bytes);

int integerNumber(qlonglong number)
{
    // Out of range reads as 0, as the text would.
    return number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max() ? int(number) : 0;
}

QString textOf(const QVariant &value)
{
    return isInteger(value) ? integerText(value.toLongLong()) : value.toString();
}

int numberOf(const QVariant &value)
{
    return isInteger(value) ? integerNumber(value.toLongLong()) : value.toString().trimmed().toInt();
}

} // namespace

// Where the result columns of a query lie; a column the query lacks reads as empty.
// With repeated names the last one counts, as in the database object's row maps.
class AdListFiller::ColumnIndex
{
public:
    explicit ColumnIndex(const QSqlRecord &record)
    {
        std::fill(std::begin(m_positions), std::end(m_positions), -1);
        for (int i = 0; i < record.count(); ++i)
            place(i, record.fieldName(i));
    }
    explicit ColumnIndex(const SqliteRows &rows)
    {
        std::fill(std::begin(m_positions), std::end(m_positions), -1);
        for (int i = 0; i < rows.columnCount(); ++i)
            place(i, rows.columnName(i));
    }
    int position(int column) const { return m_positions[column]; }

private:
    void place(int position, const QString &name)
    {
        for (int c = 0; c < ColumnCount; ++c) {
            if (name == QLatin1String(kColumns[c]))
                m_positions[c] = position;
        }
    }

    int m_positions[ColumnCount];
};

// Bytes made while one row is read (numbers written as digits, texts made of several
// columns or converted): a row's worth lies on the stack, more in blocks of its own. What
// it hands out stays valid as long as it lives; nothing here allocates for a common row.
class AdListFiller::RowBytes
{
public:
    RowBytes() = default;
    RowBytes(const RowBytes &) = delete;
    RowBytes &operator=(const RowBytes &) = delete;

    AdListRecord::Utf8 keep(const char *data, int size)
    {
        if (size <= 0)
            return {};
        char *to = room(size);
        std::memcpy(to, data, size_t(size));
        return {to, size};
    }
    AdListRecord::Utf8 keep(const QString &text)
    {
        if (text.isEmpty())
            return {};
        const QByteArray bytes = text.toUtf8();
        return keep(bytes.constData(), bytes.size());
    }
    // Room for `size` bytes the caller writes.
    char *room(int size)
    {
        if (size <= int(sizeof(m_fixed)) - m_used) {
            char *to = m_fixed + m_used;
            m_used += size;
            return to;
        }
        m_more.append(QByteArray(size, Qt::Uninitialized));
        return m_more.last().data();
    }

private:
    char m_fixed[2048];
    int m_used = 0;
    QList<QByteArray> m_more;
};

namespace {

AdListRecord::Utf8 integerUtf8(qlonglong number, AdListFiller::RowBytes &bytes)
{
    static const QVector<QByteArray> texts = [] {
        QVector<QByteArray> made;
        for (int n = kSmallLow; n < kSmallHigh; ++n)
            made << QByteArray::number(n);
        return made;
    }();
    if (number >= kSmallLow && number < kSmallHigh) {
        const QByteArray &text = texts.at(int(number) - kSmallLow);
        return {text.constData(), text.size()};
    }
    char digits[24];
    char *end = digits + sizeof(digits);
    char *at = end;
    quint64 left = number < 0 ? quint64(0) - quint64(number) : quint64(number);
    do {
        *--at = char('0' + left % 10);
        left /= 10;
    } while (left > 0);
    if (number < 0)
        *--at = '-';
    return bytes.keep(at, int(end - at));
}

} // namespace

// One row as the filler reads it: a row map of the database object, or the current
// row of a query read by column index, through Qt's SQL layer or SQLite's own interface.
class AdListFiller::RowView
{
public:
    using Slots = std::array<const QVariant *, ColumnCount>;

    explicit RowView(const Row *map) : m_map(map) {}
    explicit RowView(const Slots *values) : m_slots(values) {}
    RowView(const QSqlQuery *query, const ColumnIndex *columns) : m_query(query), m_columns(columns) {}
    RowView(const SqliteRows *rows, const ColumnIndex *columns) : m_rows(rows), m_columns(columns) {}
    QVariant value(int column) const
    {
        if (m_map)
            return m_map->value(key(Column(column)));
        if (m_slots) {
            const QVariant *value = (*m_slots)[column];
            return value ? *value : QVariant();
        }
        const int position = m_columns->position(column);
        if (position < 0)
            return QVariant();
        return m_rows ? m_rows->value(position) : m_query->value(position);
    }
    // The column as text and as number; straight from SQLite's values, the same as from Qt's.
    QString text(int column) const
    {
        const int position = m_rows ? m_columns->position(column) : -1;
        if (position < 0)
            return textOf(value(column));
        switch (m_rows->type(position)) {
        case SqliteRows::Text:
            return m_rows->text(position);
        case SqliteRows::Integer:
            return integerText(m_rows->integer(position));
        case SqliteRows::Null:
            return QString();
        default:
            return textOf(m_rows->value(position));
        }
    }
    // The column as UTF-8 bytes, straight from SQLite's text where it can; `made` keeps
    // the bytes made otherwise. Valid until the row changes.
    AdListRecord::Utf8 utf8(int column, RowBytes &made) const
    {
        const int position = m_rows ? m_columns->position(column) : -1;
        if (position >= 0) {
            switch (m_rows->type(position)) {
            case SqliteRows::Text: {
                AdListRecord::Utf8 bytes;
                bytes.data = m_rows->utf8(position, &bytes.size);
                return bytes;
            }
            case SqliteRows::Integer:
                return integerUtf8(m_rows->integer(position), made);
            case SqliteRows::Null:
                return {};
            default:
                break;
            }
        }
        const QVariant value = this->value(column);
        if (isInteger(value))
            return integerUtf8(value.toLongLong(), made);
        return made.keep(value.toString());
    }
    int number(int column) const
    {
        const int position = m_rows ? m_columns->position(column) : -1;
        if (position < 0)
            return numberOf(value(column));
        return m_rows->type(position) == SqliteRows::Integer ? integerNumber(m_rows->integer(position))
                                                             : numberOf(m_rows->value(position));
    }

private:
    const Row *m_map = nullptr;
    const Slots *m_slots = nullptr;
    const QSqlQuery *m_query = nullptr;
    const SqliteRows *m_rows = nullptr;
    const ColumnIndex *m_columns = nullptr;
};

namespace {

// Finds the columns in row maps by walking each map once. The maps of one result
// share their keys, so the keys of the map before are recognised by their data
// alone; any other map is looked up key by key.
class MapColumns
{
public:
    void read(const AdListFiller::Row &row, AdListFiller::RowView::Slots &values)
    {
        values.fill(nullptr);
        // One walk for the keys and the values; a map with other keys is learnt and walked again.
        if (row.size() == m_keys.size() && place(row, values))
            return;
        values.fill(nullptr);
        learn(row);
        place(row, values);
    }

private:
    bool place(const AdListFiller::Row &row, AdListFiller::RowView::Slots &values) const
    {
        int i = 0;
        for (auto it = row.cbegin(); it != row.cend(); ++it, ++i) {
            if (it.key().constData() != m_keys.at(i))
                return false;
            if (m_columns.at(i) >= 0)
                values[m_columns.at(i)] = &it.value();
        }
        return true;
    }

    void learn(const AdListFiller::Row &row)
    {
        m_keys.clear();
        m_columns.clear();
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            m_keys << it.key().constData();
            int column = -1;
            for (int c = 0; c < ColumnCount && column < 0; ++c) {
                if (it.key() == key(Column(c)))
                    column = c;
            }
            m_columns << column;
        }
    }

    QVector<const QChar *> m_keys;
    QVector<int> m_columns;
};

} // namespace

namespace {

QString text(const AdListFiller::RowView &row, Column column)
{
    return row.text(column);
}

int number(const AdListFiller::RowView &row, Column column)
{
    return row.number(column);
}

// A stored "yyyy-MM-dd HH:mm:ss" that names a real day and time. Its parts are
// shown as they are stored: no conversion through the local time zone per value.
class StoredTime
{
public:
    explicit StoredTime(const QString &value)
        : m_own(value.size() == 19 ? value.toLatin1() : QByteArray()), m_data(m_own.constData())
    {
        check(m_own.size());
    }
    // Bytes as read; only a text of ASCII digits and separators is valid, so UTF-8 reads as Latin-1 here.
    explicit StoredTime(AdListRecord::Utf8 value) : m_data(value.data) { check(value.size); }
    bool isValid() const { return m_valid; }
    // "dd.MM.yyyy", "dd.MM HH:mm" or "dd.MM.yyyy HH:mm" from the stored digits.
    QString day() const { return pick("dd.MM.yyyy"); }
    QString dayAndTime() const { return pick("dd.MM HH:mm"); }
    QString dayYearAndTime() const { return pick("dd.MM.yyyy HH:mm"); }
    // The day as bytes, for a text made without strings.
    template<typename Bytes>
    void appendDay(Bytes &to) const
    {
        const char *const pattern = "dd.MM.yyyy";
        const int length = int(qstrlen(pattern));
        const int at = to.size();
        to.resize(at + length);
        write(pattern, to.data() + at);
    }

private:
    void check(int size)
    {
        const char *value = m_data;
        if (size != 19 || value[4] != '-' || value[7] != '-' || value[10] != ' ' || value[13] != ':'
            || value[16] != ':')
            return;
        int parts[6];
        const int starts[6] = {0, 5, 8, 11, 14, 17};
        const int lengths[6] = {4, 2, 2, 2, 2, 2};
        for (int i = 0; i < 6; ++i) {
            int number = 0;
            for (int c = starts[i]; c < starts[i] + lengths[i]; ++c) {
                const char digit = value[c];
                if (digit < '0' || digit > '9')
                    return;
                number = number * 10 + (digit - '0');
            }
            parts[i] = number;
        }
        m_valid = QDate::isValid(parts[0], parts[1], parts[2]) && QTime::isValid(parts[3], parts[4], parts[5]);
    }
    static void put(char *&to, char c) { *to++ = c; }
    static void put(QChar *&to, char c) { *to++ = QLatin1Char(c); }
    // Writes `pattern` with the stored digits in; the result is as long as the pattern.
    template<typename Char>
    void write(const char *pattern, Char *to) const
    {
        for (int i = 0; pattern[i] != '\0';) {
            int from = -1;
            int count = 2;
            switch (pattern[i]) {
            case 'd': from = 8; break;
            case 'M': from = 5; break;
            case 'y': from = 0; count = 4; break;
            case 'H': from = 11; break;
            case 'm': from = 14; break;
            default: break;
            }
            if (from < 0) {
                put(to, pattern[i++]);
                continue;
            }
            for (int c = 0; c < count; ++c)
                put(to, m_data[from + c]);
            i += count;
        }
    }
    QString pick(const char *pattern) const
    {
        QString out(int(qstrlen(pattern)), Qt::Uninitialized);
        write(pattern, out.data());
        return out;
    }

    QByteArray m_own;     // the Latin-1 copy of a string; bytes as read are only referred to
    const char *m_data;   // refers to bytes that outlive it
    bool m_valid = false;
};

} // namespace

AdListFiller::AdListFiller(Dbfunc *db, QString viewStyle, QMap<QString, QString> accountNames, int folderId,
                           int folderGroup)
    : m_db(db),
      m_viewStyle(std::move(viewStyle)),
      m_accountNames(std::move(accountNames)),
      m_folderId(folderId),
      m_folderGroup(folderGroup),
      m_now(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
{
}

QStringList AdListFiller::headerLabels(QString *unread) const
{
    QStringList labels{tr("Titel"), tr("SKU"), tr("Preis"), tr("Besucher"), tr("Beobachter"), tr("Plattformen"),
                       tr("Nummer"), tr("Start/Ende")};
    for (int n = 1; n <= 5; ++n) {
        const OptionRead name = m_db->getOption(QStringLiteral("free0%1name").arg(n));
        if (!name.ok())
            *unread = name.error();
        labels << (name.ok() ? name.valueOr(tr("Freifeld %1").arg(n)) : QString());
    }
    labels << tr("Notizen") << tr("Menge") << tr("Anfragen");
    return labels;
}

namespace {

// A list of more rows than this learns the thumbnail folder's names in one read
// instead of asking for each row's file; a few rows ask for theirs.
constexpr int kLookupsBeforeFolderRead = 200;

const QString &thumbPrefix()
{
    static const QString prefix = QStringLiteral("thumb_");
    return prefix;
}

} // namespace

// File names in one buffer, found through an open table of their hashes: a look-up touches
// a slot of the table and the name's bytes, where a hash set of byte arrays also walks a
// node and a key of its own, each elsewhere in memory, for every row of a long list.
class AdListFiller::NameSet
{
public:
    void insert(const QByteArray &name) { insert(name.constData(), name.size()); }
    void insert(const char *data, int size)
    {
        if (contains(data, size))
            return;
        if ((m_count + 1) * 2 > int(m_table.size()))
            grow();
        place({hashOf(data, size), quint32(m_names.size()), quint32(size)});
        m_names.append(data, size);
        ++m_count;
    }
    bool contains(const char *data, int size) const
    {
        if (m_table.empty())
            return false;
        const quint32 hash = hashOf(data, size);
        const size_t mask = m_table.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const Slot &slot = m_table[at];
            if (slot.size == kEmpty)
                return false;
            if (slot.hash == hash && int(slot.size) == size
                && std::memcmp(m_names.constData() + slot.offset, data, size_t(size)) == 0)
                return true;
        }
    }

private:
    static constexpr quint32 kEmpty = std::numeric_limits<quint32>::max();
    struct Slot
    {
        quint32 hash = 0;
        quint32 offset = 0;
        quint32 size = kEmpty;
    };
    static quint32 hashOf(const char *data, int size) { return qHashBits(data, size_t(size), 0); }
    void place(const Slot &slot)
    {
        const size_t mask = m_table.size() - 1;
        size_t at = slot.hash & mask;
        while (m_table[at].size != kEmpty)
            at = (at + 1) & mask;
        m_table[at] = slot;
    }
    void grow()
    {
        std::vector<Slot> old(std::max<size_t>(1024, m_table.size() * 2));
        old.swap(m_table);
        for (const Slot &slot : old) {
            if (slot.size != kEmpty)
                place(slot);
        }
    }

    QByteArray m_names;
    std::vector<Slot> m_table; // a power of two long, at most half full
    int m_count = 0;
};

AdListRecord::Utf8 AdListFiller::thumbnail(const RowView &row, RowBytes &bytes, QString &made) const
{
    // The thumbnail's column is read only without a picture.
    const AdListRecord::Utf8 image = row.utf8(Image, bytes);
    const AdListRecord::Utf8 name = image.size > 0 ? image : row.utf8(ImageThumb, bytes);
    if (name.size == 0 || !m_db)
        return {};
    if (thumbnailNames().contains(name.data, name.size))
        return name;
    const QString thumbs = thumbnailFolder();
    const QString thumb = thumbPrefix() + QString::fromUtf8(name.data, name.size);
    // Not seen in the folder read (or none was made yet): the file itself answers.
    if (QFile::exists(thumbs + thumb))
        return name;
    if (image.size == 0)
        return {};
    const QString imageName = QString::fromUtf8(image.data, image.size);
    const QString adPicture = m_db->getCurrentAdImageDir() + imageName;
    const QString agentPicture = m_db->getCurrentAgentImageDir() + imageName;
    const bool agent = !QFile::exists(adPicture);
    if (agent && !QFile::exists(agentPicture))
        return {};
    // The window's thread decodes no picture: there the thumbnail is made on a picture thread
    // and the row shows it under its name once it is there.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        PictureCache::makeThumbnail(agent ? agentPicture : adPicture, thumbs, agent);
        return name;
    }
    if (!agent)
        made = thumbs + Statics::CreateThumb(adPicture, thumbs);
    else if (QFile::copy(agentPicture, thumbs + thumb))
        made = thumbs + Statics::CreateThumb(agentPicture, thumbs);
    return {};
}

const AdListFiller::NameSet &AdListFiller::thumbnailNames() const
{
    if (m_thumbnailNames || ++m_thumbnailLookups < kLookupsBeforeFolderRead) {
        static const NameSet none;
        return m_thumbnailNames ? *m_thumbnailNames : none;
    }
    m_thumbnailNames = readThumbnailNames(thumbnailFolder());
    return *m_thumbnailNames;
}

std::shared_ptr<AdListFiller::NameSet> AdListFiller::readThumbnailNames(const QString &thumbnails)
{
    const auto read = std::make_shared<NameSet>();
    NameSet &names = *read;
#ifdef Q_OS_UNIX
    // Read straight from the folder: a hundred thousand thumbnails cost a path, a file info
    // and a string each through QDirIterator, many times the folder read itself.
    const QByteArray folder = QFile::encodeName(thumbnails);
    if (DIR *dir = ::opendir(folder.constData())) {
        const QByteArray prefix = thumbPrefix().toLatin1();
        while (const dirent *entry = ::readdir(dir)) {
            const char *name = entry->d_name;
            const size_t length = std::strlen(name);
            if (length < size_t(prefix.size()) || std::memcmp(name, prefix.constData(), size_t(prefix.size())) != 0)
                continue;
            // Files and folders as QDir lists them; a link counts by what it leads to.
            if (entry->d_type != DT_REG && entry->d_type != DT_DIR) {
                struct stat info;
                const QByteArray path = folder + '/' + QByteArray(name, int(length));
                if (::stat(path.constData(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
                    continue;
            }
            const char *rest = name + prefix.size();
            const int restLength = int(length) - prefix.size();
            if (std::all_of(rest, rest + restLength, [](char c) { return uchar(c) < 0x80; }))
                names.insert(rest, restLength);
            else // a name the stored names would give in UTF-8, whatever the file names' encoding
                names.insert(QFile::decodeName(QByteArray(name, int(length))).mid(thumbPrefix().size()).toUtf8());
        }
        ::closedir(dir);
    }
#else
    QDirIterator files(thumbnails, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    while (files.hasNext()) {
        files.next();
        const QString file = files.fileName();
        if (file.startsWith(thumbPrefix()))
            names.insert(file.midRef(thumbPrefix().size()).toUtf8());
    }
#endif
    return read;
}

QString AdListFiller::thumbnailFolder() const
{
    if (m_thumbnails.isEmpty())
        m_thumbnails = m_db->getCurrentAdImageDirThumbs();
    return m_thumbnails;
}

QString AdListFiller::picturePrefix() const
{
    if (m_picturePrefix.isNull() && m_db)
        m_picturePrefix = thumbnailFolder() + thumbPrefix();
    return m_picturePrefix;
}

void AdListFiller::UpdateListItem(AdListItem *item, const Row &row) const
{
    fillItem(item, RowView(&row));
}

void AdListFiller::UpdateListItem(QTreeWidgetItem *item, const Row &row) const
{
    fillItem(item, RowView(&row));
}

template<typename Item>
void AdListFiller::updateWithOtherData(Item *item, const Rows &rows, int index) const
{
    if (index < 0 || index >= rows.size())
        return;
    // Only the rows of this ad are looked at: they follow its first row.
    const QString id = rows.at(index).value(key(Id)).toString();
    for (int i = index; i < rows.size() && rows.at(i).value(key(Id)).toString() == id; ++i)
        addOtherData(item, RowView(&rows.at(i)));
}

void AdListFiller::UpdateItemWithOtherData(AdListItem *item, const Rows &rows, int index) const
{
    updateWithOtherData(item, rows, index);
}

void AdListFiller::UpdateItemWithOtherData(QTreeWidgetItem *item, const Rows &rows, int index) const
{
    updateWithOtherData(item, rows, index);
}

AdListRecord AdListFiller::record(const RowView &row, AdListRecord::Arena *arena) const
{
    // Every text goes into the record as the bytes it was read as; only what is made of
    // several columns or checked here becomes a string on the way.
    AdListRecord::Utf8 texts[AdListRecord::kStrings];
    RowBytes made;
    const auto bytes = [&row, &made](Column column) { return row.utf8(column, made); };
    const auto setBytes = [&](int slot, Column column) { texts[slot] = row.utf8(column, made); };
    const auto setText = [&](int offset, Column column) { setBytes(AdListRecord::slot(offset), column); };
    const auto setString = [&](int slot, const QString &value) { texts[slot] = made.keep(value); };
    const auto stringOf = [](AdListRecord::Utf8 value) { return QString::fromUtf8(value.data, value.size); };

    // " (start - end - eingelesen: …)" written as bytes: the usual start day alone costs no string.
    QVarLengthArray<char, 160> date;
    const auto append = [&date](const char *data, int size) { date.append(data, size); };
    const auto appendString = [&append](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        append(utf8.constData(), utf8.size());
    };
    int parts = 0;
    append(" (", 2);
    const AdListRecord::Utf8 start = bytes(Starttime);
    if (start.size > 0) {
        const StoredTime when(start);
        if (when.isValid()) {
            when.appendDay(date);
            ++parts;
        } else {
            qWarning().noquote() << stringOf(start) + QStringLiteral(" is not valid date string");
        }
    }
    const Column ends[][2] = {{Enddate, EbayActive}, {MarktdeEnddate, MarktdeActive}, {QuokaEnddate, QuokaActive}};
    for (const auto &pair : ends) {
        if (number(row, pair[1]) != 1)
            continue;
        const StoredTime end(bytes(pair[0]));
        if (!end.isValid())
            continue;
        if (parts == 0) {
            appendString(tr("endet am %1").arg(end.day()));
            ++parts;
        } else if (parts == 1) {
            append(" - ", 3);
            end.appendDay(date);
            ++parts;
        }
    }
    if (number(row, Folderold) == -5) {
        const StoredTime read(bytes(Readin));
        if (read.isValid()) {
            const QString at = read.dayAndTime();
            appendString(parts == 0 ? tr("eingelesen: %1").arg(at) : QStringLiteral(" - eingelesen: ") + at);
            ++parts;
        }
    }
    if (parts > 0) {
        append(")", 1);
        texts[AdListRecord::DateText] = made.keep(date.constData(), date.size());
    }

    // Cut to one line when shown.
    setText(1, Desc);
    setText(45, Postalcode);
    setBytes(AdListRecord::Title, Title);
    setText(12, Notes);

    if (bytes(Planning).size > 0) {
        QString planning = text(row, Planning);
        const StoredTime planned(planning);
        // Stored times and now compare as texts of the same form.
        if (planned.isValid() && planning > m_now)
            planning = planned.dayYearAndTime();
        else
            qWarning().noquote() << planning + QStringLiteral(" is not valid enddate string");
        setString(AdListRecord::slot(16), planning);
    }
    const AdListRecord::Utf8 askedBytes = bytes(Questionsenddate);
    if (askedBytes.size > 0) {
        QString asked = stringOf(askedBytes);
        const StoredTime askedAt(askedBytes);
        if (askedAt.isValid())
            asked = tr("Angefragt am %1 vom Konto %2")
                        .replace(QStringLiteral("%1"), askedAt.dayAndTime())
                        .replace(QStringLiteral("%2"), text(row, Questionsfromac));
        setString(AdListRecord::slot(23), asked);
    }
    const AdListRecord::Utf8 onlineBytes = bytes(Hasonlinesince);
    if (onlineBytes.size > 0) {
        const StoredTime onlineSince(onlineBytes);
        setString(AdListRecord::slot(40), onlineSince.isValid() ? onlineSince.day() : stringOf(onlineBytes));
    }

    AdListRecord record;
    const auto setNumber = [&record](int offset, int value) { record.setNumber(offset, value); };
    setNumber(2, number(row, Totalviewcount));
    setNumber(3, number(row, Totalwatchcount));
    setText(4, Price);
    setText(5, Pricetype);
    setText(7, Itemid);
    setText(8, Account);
    setText(9, Folder);
    setText(10, EbayActive);
    setText(11, Seourl);
    setText(13, Id);
    setNumber(15, number(row, Marker));
    setText(17, MarktdeActive);
    setNumber(18, number(row, Messageunread));
    setNumber(19, number(row, Folderold));
    if (AdRowStyle::showsStatus(m_folderId))
        setText(20, Lasterror);
    setNumber(21, m_folderGroup);
    setNumber(22, m_folderId);
    setNumber(24, number(row, Canextend));
    setText(25, State);
    setText(26, AccountMarktde);
    setText(27, Marktdestate);
    setText(28, Marktdeid);
    setText(29, QuokaActive);
    setText(30, Quokastate);
    setText(31, AccountQuoka);
    setText(32, MarktdeEnddate);
    setText(33, QuokaEnddate);
    setText(34, AccountKalaydo);
    setText(35, KalaydoActive);
    setText(36, Kalaydostate);
    setText(37, Messagecount);
    setText(38, KalaydoEnddate);
    setNumber(39, number(row, Hasonline));
    setText(41, Externalid);
    setText(42, Quantity);
    setText(43, Sku);
    setText(44, Folderactive);

    QStringList labels;
    if (m_accountNames.size() > 1) {
        const QString account = text(row, Account);
        if (number(row, EbayActive) == 1 && m_accountNames.contains(account)) {
            QString label = QStringLiteral("eK: ") + m_accountNames.value(account);
            if (!text(row, Itemid).isEmpty())
                label += QStringLiteral(" (") + text(row, Itemid) + QLatin1Char(')');
            labels << label;
        }
        if (number(row, MarktdeActive) == 1 && m_accountNames.contains(text(row, AccountMarktde)))
            labels << QStringLiteral("m: ") + m_accountNames.value(text(row, AccountMarktde));
        if (number(row, QuokaActive) == 1 && m_accountNames.contains(text(row, AccountQuoka)))
            labels << QStringLiteral("Q: ") + m_accountNames.value(text(row, AccountQuoka));
    }
    setString(AdListRecord::slot(46), labels.join(QStringLiteral(", ")));
    setText(47, Features);
    setText(48, Currency);
    setText(49, Kalaydoid);
    setText(50, Quokaid);
    setNumber(51, int(labels.size()));
    setNumber(52, number(row, Viewcount));
    setNumber(53, number(row, MarktdeViewcount));
    setNumber(54, number(row, KalaydoViewcount));
    setNumber(55, number(row, QuokaViewcount));
    setNumber(56, number(row, SalePrice));
    setText(57, SaleDatetime);
    setText(58, SaleOn);
    setText(59, SalePayDatetime);
    setText(60, SaleShipDatetime);

    const Column free[] = {Free01, Free02, Free03, Free04, Free05};
    for (int i = 0; i < 5; ++i)
        setBytes(AdListRecord::FreeField + i, free[i]);
    if (m_viewStyle == QLatin1String("0")) {
        QString thumb;
        texts[AdListRecord::Picture] = thumbnail(row, made, thumb);
        record.takeUtf8(texts, picturePrefix(), arena);
        // A thumbnail made just now has a name of its own.
        if (!thumb.isNull())
            record.setString(AdListRecord::Picture, thumb);
        return record;
    }
    setBytes(AdListRecord::Picture, Image);
    record.takeUtf8(texts, QString(), arena);
    return record;
}

void AdListFiller::fillItem(AdListItem *item, const RowView &row) const
{
    item->setRecord(record(row));
}

void AdListFiller::fillItem(QTreeWidgetItem *item, const RowView &row) const
{
    const AdListRecord values = record(row);
    for (int column = 0; column < AdListItem::kColumns; ++column)
        item->setText(column, values.columnText(column));
    for (int offset = 1; offset <= AdListRecord::kRoles; ++offset)
        item->setData(0, R + offset, values.role(offset));
    item->setData(0, Qt::DecorationRole, values.picture());
}

template<typename Item>
void AdListFiller::addOtherData(Item *item, const RowView &row) const
{
    const QString type = text(row, IpPlatformtype);
    if (type.isEmpty())
        return;
    const bool active = number(row, IpActive) == 1;
    QStringList badges = item->data(0, R + 150).toString().split(QLatin1Char('|'));
    const auto replaceBadge = [&](const QString &prefix, const QColor &colour) {
        for (int b = badges.size() - 1; b >= 1; --b) {
            if (badges.at(b).length() > prefix.length() && badges.at(b).startsWith(prefix))
                badges.removeAt(b);
        }
        if (active)
            badges << prefix + QStringList{colour.name(), text(row, IpState), text(row, IpItemid),
                                           text(row, IpViewcount)}.join(QLatin1Char('='));
    };
    if (type == PlatformId::shpock())
        replaceBadge(QStringLiteral("sh="), QColor(69, 184, 98));
    else if (type == PlatformId::willhaben())
        replaceBadge(QStringLiteral("w="), QColor(0, 164, 232));
    item->setData(0, R + 150, badges.join(QLatin1Char('|')));

    QStringList labels = item->data(0, R + 46).toString().split(QStringLiteral(", "), Qt::SkipEmptyParts);
    const QString account = text(row, IpAccount);
    if (m_accountNames.size() > 1 && active && m_accountNames.contains(account)) {
        const QString lower = type.toLower();
        QString prefix;
        if (lower == PlatformId::gebraucht().toLower())
            prefix = QStringLiteral("g: ");
        else if (lower == PlatformId::shpock())
            prefix = QStringLiteral("sh: ");
        else if (lower == PlatformId::willhaben().toLower())
            prefix = QStringLiteral("w: ");
        else if (lower == QLatin1String("locanto.de"))
            prefix = QStringLiteral("L: ");
        if (!prefix.isEmpty())
            labels << prefix + m_accountNames.value(account);
    }
    item->setData(0, R + 46, labels.join(QStringLiteral(", ")));
    item->setData(0, R + 51, int(labels.size()));
}

// The rows of one ad (one per platform row of the join) follow each other: the
// first makes the list row, each adds its platform.
template<typename NextRow>
QList<AdListItem *> AdListFiller::makeRowsFrom(NextRow next, bool soldStage, int &priceTotal) const
{
    QList<AdListItem *> items;
    priceTotal = 0;
    AdListItem *item = nullptr;
    int previous = 0;
    AdListRecord::Arena arena;
    while (const auto row = next()) {
        const int id = number(*row, Id);
        if (!item || id != previous) {
            item = new AdListItem(record(*row, &arena));
            priceTotal += number(*row, soldStage ? SalePrice : Price);
            items << item;
            previous = id;
        }
        addOtherData(item, *row);
    }
    return items;
}

QList<AdListItem *> AdListFiller::makeRows(const Rows &rows, bool soldStage, int &priceTotal) const
{
    int at = 0;
    MapColumns columns;
    RowView::Slots values;
    return makeRowsFrom(
        [&]() {
            if (at >= rows.size())
                return std::optional<RowView>();
            columns.read(rows.at(at++), values);
            return std::optional<RowView>(RowView(&values));
        },
        soldStage, priceTotal);
}

QList<AdListItem *> AdListFiller::makeRows(QSqlQuery &query, bool soldStage, int &priceTotal) const
{
    QueryRows rows(*this, query, soldStage);
    const QList<AdListItem *> items = rows.read(std::numeric_limits<int>::max());
    priceTotal = rows.priceTotal();
    return items;
}

AdListFiller::QueryRows::QueryRows(const AdListFiller &filler, QSqlQuery &query, bool soldStage)
    : m_filler(filler), m_query(&query), m_columns(new ColumnIndex(query.record())), m_soldStage(soldStage)
{
}

AdListFiller::QueryRows::QueryRows(const AdListFiller &filler, SqliteRows &rows, bool soldStage)
    : m_filler(filler), m_rows(&rows), m_columns(new ColumnIndex(rows)), m_soldStage(soldStage)
{
}

AdListFiller::QueryRows::~QueryRows()
{
    delete m_pending;
}

bool AdListFiller::QueryRows::next()
{
    if (m_ended || !(m_rows ? m_rows->next() : m_query->next())) {
        m_ended = true;
        return false;
    }
    ++m_rowsRead;
    return true;
}

AdListFiller::RowView AdListFiller::QueryRows::current() const
{
    return m_rows ? RowView(m_rows, m_columns.get()) : RowView(m_query, m_columns.get());
}

// The current row starts an ad or adds a platform to the pending one; returns the ad it completed.
AdListItem *AdListFiller::QueryRows::take()
{
    const RowView row = current();
    const int id = number(row, Id);
    AdListItem *done = nullptr;
    if (!m_pending || id != m_pendingId) {
        done = std::exchange(m_pending, new AdListItem(m_filler.record(row, &m_arena)));
        m_pendingId = id;
        m_priceTotal += number(row, m_soldStage ? SalePrice : Price);
    }
    m_filler.addOtherData(m_pending, row);
    return done;
}

QList<AdListItem *> AdListFiller::QueryRows::read(int count)
{
    QList<AdListItem *> items;
    while (items.size() < count && next()) {
        if (AdListItem *done = take())
            items << done;
    }
    if (m_ended && m_pending && items.size() < count)
        items << std::exchange(m_pending, nullptr);
    return items;
}

bool AdListFiller::QueryRows::skip(const QVector<int> &ids)
{
    int passed = 0;
    while (next()) {
        const RowView row = current();
        const int id = number(row, Id);
        if (passed > 0 && id == ids.at(passed - 1))
            continue; // a further platform row of an ad passed over
        if (passed == ids.size()) {
            take(); // the first ad of this read
            return true;
        }
        if (id != ids.at(passed))
            return false;
        ++passed;
        m_priceTotal += number(row, m_soldStage ? SalePrice : Price);
    }
    return passed == ids.size();
}
