#include "adlist/adlistfiller.h"

#include "adlist/adlistitem.h"

#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"
#include "storage/sqliterows.h"

#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVector>
#include <QTreeWidgetItem>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <utility>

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
    explicit StoredTime(const QString &value) : m_value(value)
    {
        if (value.size() != 19 || value.at(4) != QLatin1Char('-') || value.at(7) != QLatin1Char('-')
            || value.at(10) != QLatin1Char(' ') || value.at(13) != QLatin1Char(':') || value.at(16) != QLatin1Char(':'))
            return;
        int parts[6];
        const int starts[6] = {0, 5, 8, 11, 14, 17};
        const int lengths[6] = {4, 2, 2, 2, 2, 2};
        for (int i = 0; i < 6; ++i) {
            int number = 0;
            for (int c = starts[i]; c < starts[i] + lengths[i]; ++c) {
                const ushort digit = value.at(c).unicode();
                if (digit < '0' || digit > '9')
                    return;
                number = number * 10 + (digit - '0');
            }
            parts[i] = number;
        }
        m_valid = QDate::isValid(parts[0], parts[1], parts[2]) && QTime::isValid(parts[3], parts[4], parts[5]);
    }
    bool isValid() const { return m_valid; }
    // "dd.MM.yyyy", "dd.MM HH:mm" or "dd.MM.yyyy HH:mm" from the stored digits.
    QString day() const { return pick("dd.MM.yyyy"); }
    QString dayAndTime() const { return pick("dd.MM HH:mm"); }
    QString dayYearAndTime() const { return pick("dd.MM.yyyy HH:mm"); }

private:
    QString pick(const char *pattern) const
    {
        const int length = int(qstrlen(pattern));
        QString out(length, Qt::Uninitialized);
        QChar *to = out.data();
        for (int i = 0; i < length;) {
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
                *to++ = QLatin1Char(pattern[i++]);
                continue;
            }
            for (int c = 0; c < count; ++c)
                *to++ = m_value.at(from + c);
            i += count;
        }
        return out;
    }

    QString m_value;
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

QStringList AdListFiller::headerLabels() const
{
    QStringList labels{tr("Titel"), tr("SKU"), tr("Preis"), tr("Besucher"), tr("Beobachter"), tr("Plattformen"),
                       tr("Nummer"), tr("Start/Ende")};
    for (int n = 1; n <= 5; ++n)
        labels << m_db->getOption(QStringLiteral("free0%1name").arg(n), tr("Freifeld %1").arg(n));
    labels << tr("Notizen") << tr("Menge") << tr("Anfragen");
    return labels;
}

QString AdListFiller::thumbnail(const RowView &row) const
{
    const QString image = text(row, Image);
    QString name = image.isEmpty() ? text(row, ImageThumb) : image;
    if (name.isEmpty() || !m_db)
        return QString();
    name = QStringLiteral("thumb_") + name;
    const QString thumbs = thumbnailFolder();
    if (QFile::exists(thumbs + name))
        return thumbs + name;
    if (image.isEmpty())
        return QString();
    const QString adPicture = m_db->getCurrentAdImageDir() + image;
    if (QFile::exists(adPicture))
        return thumbs + Statics::CreateThumb(adPicture, thumbs);
    const QString agentPicture = m_db->getCurrentAgentImageDir() + image;
    if (QFile::exists(agentPicture)) {
        if (!QFile::copy(agentPicture, thumbs + name))
            return QString();
        return thumbs + Statics::CreateThumb(agentPicture, thumbs);
    }
    return QString();
}

QString AdListFiller::thumbnailFolder() const
{
    if (m_thumbnails.isEmpty())
        m_thumbnails = m_db->getCurrentAdImageDirThumbs();
    return m_thumbnails;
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

AdListRecord AdListFiller::record(const RowView &row) const
{
    QStringList parts;
    const QString start = text(row, Starttime);
    if (!start.isEmpty()) {
        const StoredTime when(start);
        if (when.isValid())
            parts << when.day();
        else
            qWarning().noquote() << start + QStringLiteral(" is not valid date string");
    }
    const Column ends[][2] = {{Enddate, EbayActive}, {MarktdeEnddate, MarktdeActive}, {QuokaEnddate, QuokaActive}};
    for (const auto &pair : ends) {
        if (number(row, pair[1]) != 1)
            continue;
        const StoredTime end(text(row, pair[0]));
        if (!end.isValid())
            continue;
        const QString day = end.day();
        if (parts.isEmpty())
            parts << tr("endet am %1").arg(day);
        else if (parts.size() == 1)
            parts << QStringLiteral(" - ") + day;
    }
    if (number(row, Folderold) == -5) {
        const StoredTime read(text(row, Readin));
        if (read.isValid()) {
            const QString at = read.dayAndTime();
            parts << (parts.isEmpty() ? tr("eingelesen: %1").arg(at) : QStringLiteral(" - eingelesen: ") + at);
        }
    }

    AdListRecord record;
    record.dateText = parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QString()) + QLatin1Char(')');

    QString snippet = text(row, Desc);
    snippet = Statics::OneLine(snippet);
    snippet.remove(QStringLiteral("<p class=\"text-module-end\">"));
    snippet = snippet.trimmed().left(130);
    QString location = text(row, Postalcode);
    location.remove(QLatin1Char('\r'));
    location.remove(QLatin1Char('\n'));
    if (location.contains(QLatin1Char('[')))
        location = location.section(QLatin1Char('['), 0, 0).trimmed();
    QString title = text(row, Title);
    title.remove(QLatin1Char('\r'));
    title.remove(QLatin1Char('\n'));
    const QString notes = Statics::OneLine(text(row, Notes));

    QString planning = text(row, Planning);
    const StoredTime planned(planning);
    // Stored times and now compare as texts of the same form.
    if (planned.isValid() && planning > m_now)
        planning = planned.dayYearAndTime();
    else if (!planning.isEmpty())
        qWarning().noquote() << planning + QStringLiteral(" is not valid enddate string");
    QString asked = text(row, Questionsenddate);
    const StoredTime askedAt(asked);
    if (askedAt.isValid())
        asked = tr("Angefragt am %1 vom Konto %2")
                    .replace(QStringLiteral("%1"), askedAt.dayAndTime())
                    .replace(QStringLiteral("%2"), text(row, Questionsfromac));
    QString online = text(row, Hasonlinesince);
    const StoredTime onlineSince(online);
    if (onlineSince.isValid())
        online = onlineSince.day();

    record.title = title;
    const auto setText = [&record](int offset, const QString &value) { record.setText(offset, value); };
    const auto setNumber = [&record](int offset, int value) { record.setNumber(offset, value); };
    setText(1, snippet);
    setNumber(2, number(row, Totalviewcount));
    setNumber(3, number(row, Totalwatchcount));
    setText(4, text(row, Price));
    setText(5, text(row, Pricetype));
    setText(7, text(row, Itemid));
    setText(8, text(row, Account));
    setText(9, text(row, Folder));
    setText(10, text(row, EbayActive));
    setText(11, text(row, Seourl));
    setText(12, notes);
    setText(13, text(row, Id));
    setNumber(15, number(row, Marker));
    setText(16, planning);
    setText(17, text(row, MarktdeActive));
    setNumber(18, number(row, Messageunread));
    setNumber(19, number(row, Folderold));
    if (m_folderId < 0 && m_folderId != -10 && m_folderId != -9)
        setText(20, text(row, Lasterror));
    setNumber(21, m_folderGroup);
    setNumber(22, m_folderId);
    setText(23, asked);
    setNumber(24, number(row, Canextend));
    setText(25, text(row, State));
    setText(26, text(row, AccountMarktde));
    setText(27, text(row, Marktdestate));
    setText(28, text(row, Marktdeid));
    setText(29, text(row, QuokaActive));
    setText(30, text(row, Quokastate));
    setText(31, text(row, AccountQuoka));
    setText(32, text(row, MarktdeEnddate));
    setText(33, text(row, QuokaEnddate));
    setText(34, text(row, AccountKalaydo));
    setText(35, text(row, KalaydoActive));
    setText(36, text(row, Kalaydostate));
    setText(37, text(row, Messagecount));
    setText(38, text(row, KalaydoEnddate));
    setNumber(39, number(row, Hasonline));
    setText(40, online);
    setText(41, text(row, Externalid));
    setText(42, text(row, Quantity));
    setText(43, text(row, Sku));
    setText(44, text(row, Folderactive));
    setText(45, location);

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
    setText(46, labels.join(QStringLiteral(", ")));
    setText(47, text(row, Features));
    setText(48, text(row, Currency));
    setText(49, text(row, Kalaydoid));
    setText(50, text(row, Quokaid));
    setNumber(51, int(labels.size()));
    setNumber(52, number(row, Viewcount));
    setNumber(53, number(row, MarktdeViewcount));
    setNumber(54, number(row, KalaydoViewcount));
    setNumber(55, number(row, QuokaViewcount));
    setNumber(56, number(row, SalePrice));
    setText(57, text(row, SaleDatetime));
    setText(58, text(row, SaleOn));
    setText(59, text(row, SalePayDatetime));
    setText(60, text(row, SaleShipDatetime));

    record.picture = m_viewStyle == QLatin1String("0") ? thumbnail(row) : text(row, Image);
    const Column free[] = {Free01, Free02, Free03, Free04, Free05};
    for (int i = 0; i < 5; ++i)
        record.freeFields[i] = text(row, free[i]);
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
    item->setData(0, Qt::DecorationRole, values.picture);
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
    while (const auto row = next()) {
        const int id = number(*row, Id);
        if (!item || id != previous) {
            item = new AdListItem(record(*row));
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
        done = std::exchange(m_pending, new AdListItem(m_filler.record(row)));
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
