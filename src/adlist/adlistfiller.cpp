#include "adlist/adlistfiller.h"

#include "common/statics.h"
#include "storage/dbfunc.h"
#include "storage/platformid.h"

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

namespace {

constexpr int R = Qt::UserRole;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// Column names as map keys, made once: every row looks up about a hundred of them.
const QString &key(const char *column)
{
    thread_local QHash<const char *, QString> keys;
    auto it = keys.find(column);
    if (it == keys.end())
        it = keys.insert(column, QString::fromLatin1(column));
    return it.value();
}

// Every column the rows are made of; a large list reads only these, by index.
const char *const kColumns[] = {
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
constexpr int kColumnCount = int(sizeof(kColumns) / sizeof(kColumns[0]));

int slotOf(const char *column)
{
    thread_local QHash<const char *, int> known;
    auto it = known.find(column);
    if (it != known.end())
        return it.value();
    int slot = -1;
    for (int i = 0; i < kColumnCount; ++i) {
        if (qstrcmp(kColumns[i], column) == 0)
            slot = i;
    }
    Q_ASSERT_X(slot >= 0, "AdListFiller", column);
    known.insert(column, slot);
    return slot;
}

} // namespace

// Where the result columns of a query lie; a column the query lacks reads as empty.
// With repeated names the last one counts, as in the database object's row maps.
class AdListFiller::ColumnIndex
{
public:
    explicit ColumnIndex(const QSqlRecord &record)
    {
        m_positions.fill(-1, kColumnCount);
        for (int i = 0; i < record.count(); ++i) {
            const QString name = record.fieldName(i);
            for (int c = 0; c < kColumnCount; ++c) {
                if (name == QLatin1String(kColumns[c]))
                    m_positions[c] = i;
            }
        }
    }
    QVector<QVariant> read(const QSqlQuery &query) const
    {
        QVector<QVariant> values(kColumnCount);
        for (int c = 0; c < kColumnCount; ++c) {
            if (m_positions.at(c) >= 0)
                values[c] = query.value(m_positions.at(c));
        }
        return values;
    }

private:
    QVector<int> m_positions;
};

// One row as the filler reads it: a row map of the database object, or the values of
// a query read by column index.
class AdListFiller::RowView
{
public:
    explicit RowView(const Row *map = nullptr) : m_map(map) {}
    explicit RowView(const QVector<QVariant> *values) : m_values(values) {}
    QVariant value(const char *column) const
    {
        if (m_map)
            return m_map->value(key(column));
        const int slot = slotOf(column);
        return slot < 0 ? QVariant() : m_values->at(slot);
    }

private:
    const Row *m_map = nullptr;
    const QVector<QVariant> *m_values = nullptr;
};

namespace {

QString text(const AdListFiller::RowView &row, const char *column)
{
    return row.value(column).toString();
}

int number(const AdListFiller::RowView &row, const char *column)
{
    return row.value(column).toString().trimmed().toInt();
}

// Same result as QDateTime::fromString with "yyyy-MM-dd HH:mm:ss", without its cost
// for every date of every row.
QDateTime parsed(const QString &value)
{
    if (value.size() != 19 || value.at(4) != QLatin1Char('-') || value.at(7) != QLatin1Char('-')
        || value.at(10) != QLatin1Char(' ') || value.at(13) != QLatin1Char(':') || value.at(16) != QLatin1Char(':'))
        return QDateTime();
    int parts[6];
    const int starts[6] = {0, 5, 8, 11, 14, 17};
    const int lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        int number = 0;
        for (int c = starts[i]; c < starts[i] + lengths[i]; ++c) {
            const QChar digit = value.at(c);
            if (!digit.isDigit() || digit.unicode() > '9')
                return QDateTime();
            number = number * 10 + (digit.unicode() - '0');
        }
        parts[i] = number;
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4], parts[5]);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time);
}

} // namespace

AdListFiller::AdListFiller(Dbfunc *db, QString viewStyle, QMap<QString, QString> accountNames, int folderId,
                           int folderGroup)
    : m_db(db),
      m_viewStyle(std::move(viewStyle)),
      m_accountNames(std::move(accountNames)),
      m_folderId(folderId),
      m_folderGroup(folderGroup)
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
    const QString image = text(row, "image");
    QString name = image.isEmpty() ? text(row, "image_thumb") : image;
    if (name.isEmpty() || !m_db)
        return QString();
    name = QStringLiteral("thumb_") + name;
    const QString thumbs = m_db->getCurrentAdImageDirThumbs();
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

void AdListFiller::UpdateListItem(QTreeWidgetItem *item, const Row &row) const
{
    fillItem(item, RowView(&row));
}

void AdListFiller::UpdateItemWithOtherData(QTreeWidgetItem *item, const Rows &rows, int index) const
{
    if (index < 0 || index >= rows.size())
        return;
    // Only the rows of this ad are looked at: they follow its first row.
    QVector<RowView> views;
    const QString id = rows.at(index).value(key("id")).toString();
    for (int i = index; i < rows.size() && rows.at(i).value(key("id")).toString() == id; ++i)
        views << RowView(&rows.at(i));
    addOtherData(item, views, 0);
}

void AdListFiller::fillItem(QTreeWidgetItem *item, const RowView &row) const
{
    QStringList parts;
    const QString start = text(row, "starttime");
    if (!start.isEmpty()) {
        const QDateTime when = parsed(start);
        if (when.isValid())
            parts << when.toString(QStringLiteral("dd.MM.yyyy"));
        else
            qWarning().noquote() << start + QStringLiteral(" is not valid date string");
    }
    const char *const ends[][2] = {{"enddate", "ebay_active"}, {"marktdeenddate", "marktde_active"},
                                   {"quokaenddate", "quoka_active"}};
    for (const auto &pair : ends) {
        const QDateTime end = parsed(text(row, pair[0]));
        if (number(row, pair[1]) != 1 || !end.isValid())
            continue;
        const QString day = end.toString(QStringLiteral("dd.MM.yyyy"));
        if (parts.isEmpty())
            parts << tr("endet am %1").arg(day);
        else if (parts.size() == 1)
            parts << QStringLiteral(" - ") + day;
    }
    if (number(row, "folderold") == -5) {
        const QDateTime read = parsed(text(row, "readin"));
        if (read.isValid()) {
            const QString at = read.toString(QStringLiteral("dd.MM HH:mm"));
            parts << (parts.isEmpty() ? tr("eingelesen: %1").arg(at) : QStringLiteral(" - eingelesen: ") + at);
        }
    }
    const QString dateText = parts.isEmpty() ? QString() : QStringLiteral(" (") + parts.join(QString()) + QLatin1Char(')');

    QString snippet = text(row, "desc");
    snippet = Statics::OneLine(snippet);
    snippet.remove(QStringLiteral("<p class=\"text-module-end\">"));
    snippet = snippet.trimmed().left(130);
    QString location = text(row, "postalcode");
    location.remove(QLatin1Char('\r'));
    location.remove(QLatin1Char('\n'));
    if (location.contains(QLatin1Char('[')))
        location = location.section(QLatin1Char('['), 0, 0).trimmed();
    QString title = text(row, "title");
    title.remove(QLatin1Char('\r'));
    title.remove(QLatin1Char('\n'));
    const QString notes = Statics::OneLine(text(row, "notes"));

    QString planning = text(row, "planning");
    const QDateTime planned = parsed(planning);
    if (planned.isValid() && planned > QDateTime::currentDateTime())
        planning = planned.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
    else if (!planning.isEmpty())
        qWarning().noquote() << planning + QStringLiteral(" is not valid enddate string");
    QString asked = text(row, "questionsenddate");
    const QDateTime askedAt = parsed(asked);
    if (askedAt.isValid())
        asked = tr("Angefragt am %1 vom Konto %2")
                    .replace(QStringLiteral("%1"), askedAt.toString(QStringLiteral("dd.MM HH:mm")))
                    .replace(QStringLiteral("%2"), text(row, "questionsfromac"));
    QString online = text(row, "hasonlinesince");
    if (parsed(online).isValid())
        online = parsed(online).toString(QStringLiteral("dd.MM.yyyy"));

    item->setText(0, title);
    const QVariant values[] = {
        snippet,                                                                   // +1
        number(row, "totalviewcount"), number(row, "totalwatchcount"),             // +2, +3
        text(row, "price"), text(row, "pricetype"), location + dateText,           // +4 .. +6
        text(row, "itemid"), text(row, "account"), text(row, "folder"),            // +7 .. +9
        text(row, "ebay_active"), text(row, "seourl"), notes, text(row, "id"),     // +10 .. +13
        QString(), number(row, "marker"), planning, text(row, "marktde_active"),   // +14 .. +17
        number(row, "messageunread"), number(row, "folderold"),                    // +18, +19
        (m_folderId < 0 && m_folderId != -10 && m_folderId != -9) ? text(row, "lasterror") : QString(), // +20
        m_folderGroup, m_folderId, asked, number(row, "canextend"), text(row, "state"),                 // +21 .. +25
        text(row, "account_marktde"), text(row, "marktdestate"), text(row, "marktdeid"),                // +26 .. +28
        text(row, "quoka_active"), text(row, "quokastate"), text(row, "account_quoka"),                 // +29 .. +31
        text(row, "marktdeenddate"), text(row, "quokaenddate"), text(row, "account_kalaydo"),           // +32 .. +34
        text(row, "kalaydo_active"), text(row, "kalaydostate"), text(row, "messagecount"),              // +35 .. +37
        text(row, "kalaydoenddate"), number(row, "hasonline"), online, text(row, "externalid"),         // +38 .. +41
        text(row, "quantity"), text(row, "sku"), text(row, "folderactive"), location,                   // +42 .. +45
    };
    int role = R + 1;
    for (const QVariant &value : values)
        item->setData(0, role++, value);

    QStringList labels;
    if (m_accountNames.size() > 1) {
        const QString account = text(row, "account");
        if (number(row, "ebay_active") == 1 && m_accountNames.contains(account)) {
            QString label = QStringLiteral("eK: ") + m_accountNames.value(account);
            if (!text(row, "itemid").isEmpty())
                label += QStringLiteral(" (") + text(row, "itemid") + QLatin1Char(')');
            labels << label;
        }
        if (number(row, "marktde_active") == 1 && m_accountNames.contains(text(row, "account_marktde")))
            labels << QStringLiteral("m: ") + m_accountNames.value(text(row, "account_marktde"));
        if (number(row, "quoka_active") == 1 && m_accountNames.contains(text(row, "account_quoka")))
            labels << QStringLiteral("Q: ") + m_accountNames.value(text(row, "account_quoka"));
    }
    const QVariant rest[] = {
        labels.join(QStringLiteral(", ")), text(row, "features"), text(row, "currency"),        // +46 .. +48
        text(row, "kalaydoid"), text(row, "quokaid"), int(labels.size()),                       // +49 .. +51
        number(row, "viewcount"), number(row, "marktdeviewcount"), number(row, "kalaydoviewcount"), // +52 .. +54
        number(row, "quokaviewcount"), number(row, "sale_price"), text(row, "sale_datetime"),   // +55 .. +57
        text(row, "sale_on"), text(row, "sale_pay_datetime"), text(row, "sale_ship_datetime"),  // +58 .. +60
    };
    for (const QVariant &value : rest)
        item->setData(0, role++, value);

    item->setData(0, Qt::DecorationRole, m_viewStyle == QLatin1String("0") ? thumbnail(row) : text(row, "image"));

    item->setText(1, text(row, "sku"));
    item->setText(2, Statics::GetPriceText(text(row, "pricetype"), text(row, "price")));
    item->setText(3, QString::number(number(row, "totalviewcount")));
    item->setText(4, QString::number(number(row, "totalwatchcount")));
    item->setText(5, QStringLiteral("OOOOOOOOOOO"));
    item->setText(6, text(row, "itemid"));
    item->setText(7, QString(dateText).remove(QLatin1Char('(')).remove(QLatin1Char(')')).trimmed());
    item->setText(8, text(row, "free_01"));
    item->setText(9, text(row, "free_02"));
    item->setText(10, text(row, "free_03"));
    item->setText(11, text(row, "free_04"));
    item->setText(12, text(row, "free_05"));
    item->setText(13, notes);
    item->setText(14, text(row, "quantity"));
    item->setText(15, text(row, "messagecount"));
}

void AdListFiller::addOtherData(QTreeWidgetItem *item, const QVector<RowView> &rows, int index) const
{
    if (index < 0 || index >= rows.size())
        return;
    const QString key = text(rows.at(index), "id");
    int count = item->data(0, R + 51).toInt();
    for (int i = index; i < rows.size(); ++i) {
        const RowView &row = rows.at(i);
        if (text(row, "id") != key)
            break;
        const QString type = text(row, "ip_platformtype");
        if (type.isEmpty())
            continue;
        const bool active = number(row, "ip_active") == 1;
        QStringList badges = item->data(0, R + 150).toString().split(QLatin1Char('|'));
        const auto replaceBadge = [&](const QString &prefix, const QColor &colour) {
            for (int b = badges.size() - 1; b >= 1; --b) {
                if (badges.at(b).length() > prefix.length() && badges.at(b).startsWith(prefix))
                    badges.removeAt(b);
            }
            if (active)
                badges << prefix + QStringList{colour.name(), text(row, "ip_state"), text(row, "ip_itemid"),
                                               text(row, "ip_viewcount")}.join(QLatin1Char('='));
        };
        if (type == PlatformId::shpock())
            replaceBadge(QStringLiteral("sh="), QColor(69, 184, 98));
        else if (type == PlatformId::willhaben())
            replaceBadge(QStringLiteral("w="), QColor(0, 164, 232));
        item->setData(0, R + 150, badges.join(QLatin1Char('|')));

        QStringList labels = item->data(0, R + 46).toString().split(QStringLiteral(", "), Qt::SkipEmptyParts);
        const QString account = text(row, "ip_account");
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
        count = labels.size();
    }
    item->setData(0, R + 51, count);
}

QList<QTreeWidgetItem *> AdListFiller::makeRows(const Rows &rows, bool soldStage, int &priceTotal) const
{
    QVector<RowView> views;
    views.reserve(rows.size());
    for (const Row &row : rows)
        views << RowView(&row);
    QList<QTreeWidgetItem *> items;
    priceTotal = 0;
    bool any = false;
    int previous = 0;
    for (int i = 0; i < views.size(); ++i) {
        const int id = number(views.at(i), "id");
        if (any && id == previous)
            continue;
        any = true;
        previous = id;
        items << makeItem(views, i, soldStage, priceTotal);
    }
    return items;
}

QTreeWidgetItem *AdListFiller::makeItem(const QVector<RowView> &rows, int index, bool soldStage, int &priceTotal) const
{
    auto *item = new QTreeWidgetItem;
    fillItem(item, rows.at(index));
    addOtherData(item, rows, index);
    priceTotal += number(rows.at(index), soldStage ? "sale_price" : "price");
    return item;
}

QList<QTreeWidgetItem *> AdListFiller::makeRows(QSqlQuery &query, bool soldStage, int &priceTotal) const
{
    const ColumnIndex columns(query.record());
    QList<QTreeWidgetItem *> items;
    priceTotal = 0;
    // The rows of one ad (one per platform row of the join) follow each other.
    QVector<QVector<QVariant>> group;
    int groupId = 0;
    const auto flush = [&] {
        if (group.isEmpty())
            return;
        QVector<RowView> views;
        for (const QVector<QVariant> &values : qAsConst(group))
            views << RowView(&values);
        items << makeItem(views, 0, soldStage, priceTotal);
        group.clear();
    };
    while (query.next()) {
        QVector<QVariant> values = columns.read(query);
        const int id = number(RowView(&values), "id");
        if (!group.isEmpty() && id != groupId)
            flush();
        groupId = id;
        group << std::move(values);
    }
    flush();
    return items;
}
