#include "dbfunc.h"

#include "tablecolumns.h"
#include "storage/databasedamage.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QVector>

#include <algorithm>
#include <vector>

namespace {
bool isIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

constexpr int kPreparedWrites = 16;

// Column-map writes prepared once on SQLite, by statement text: preparing an update
// of the ads, with their triggers, or an insert into their wide table costs more than
// running it. Kept by the database object as a child, so it ends with the object and
// its connection.
class PreparedWrites : public QObject
{
public:
    explicit PreparedWrites(QObject *owner) : QObject(owner) {}

    // Null when the owner belongs to another thread and cannot take a child here.
    static PreparedWrites *of(QObject *owner)
    {
        if (owner->thread() != QThread::currentThread())
            return nullptr;
        for (QObject *child : owner->children()) {
            if (auto *found = dynamic_cast<PreparedWrites *>(child))
                return found;
        }
        return new PreparedWrites(owner);
    }

    // The prepared statement of `sql`, or null when it cannot be prepared.
    QSqlQuery *statement(QSqlDatabase &db, const QString &sql)
    {
        auto it = m_statements.find(sql);
        if (it != m_statements.end() && it->driver() == db.driver())
            return &it.value();
        if (m_statements.size() >= kPreparedWrites)
            m_statements.clear();
        QSqlQuery query(db);
        if (!query.prepare(sql))
            return nullptr;
        return &m_statements.insert(sql, query).value();
    }
    void forget(const QString &sql) { m_statements.remove(sql); }

    // An insert's statement for one table and list of columns, with what binding needs.
    struct InsertShape
    {
        QString connection;
        QString table;
        QStringList keys;          // the map's keys, in its order
        QVector<bool> integer;     // per key: the column holds integers
        QStringList placeholders;  // per key: ":key"
        QString sql;
        TableColumns::Columns checkedAgainst; // the columns the keys were checked against
    };
    // The kept shape of an insert of `values` into `table`, or null. It stands while the
    // table's columns are those it was checked against: read again, they must match.
    const InsertShape *insertShape(const QMap<QString, QVariant> &values, const QString &table, const QSqlDatabase &db,
                                   const TableColumns::Columns *columns) const
    {
        if (!columns)
            return nullptr;
        for (const InsertShape &shape : m_shapes) {
            if (shape.table != table || shape.keys.size() != values.size() || shape.connection != db.connectionName())
                continue;
            if (std::equal(shape.keys.cbegin(), shape.keys.cend(), values.keyBegin())
                && shape.checkedAgainst == *columns)
                return &shape;
        }
        return nullptr;
    }
    const InsertShape *keep(InsertShape shape)
    {
        if (m_shapes.size() >= kPreparedWrites)
            m_shapes.clear();
        m_shapes.push_back(std::move(shape));
        return &m_shapes.back();
    }

private:
    QHash<QString, QSqlQuery> m_statements;
    std::vector<InsertShape> m_shapes;
};

// A condition of the form "column=number" becomes "`column`=?" with the number bound,
// so that the same update of many rows is one statement text.
bool boundCondition(const QString &condition, QString *sql, QVariant *value)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*`?([A-Za-z_][A-Za-z0-9_]*)`?\\s*=\\s*(-?[0-9]{1,18})\\s*$"));
    const QRegularExpressionMatch match = pattern.match(condition);
    if (!match.hasMatch())
        return false;
    *sql = QLatin1Char('`') + match.captured(1) + QStringLiteral("`=?");
    *value = match.captured(2).toLongLong();
    return true;
}
} // namespace

// Keys of a column map are checked against the table's columns, so a key can
// never carry SQL into the statement. The column list is kept per object.
bool Dbfunc::checkColumns(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db,
                          QSet<QString> *integerColumns)
{
    if (!isIdentifier(table)) {
        lastError = QStringLiteral("Invalid table name ") + table;
        qWarning() << "Rejected write to table" << table;
        return false;
    }
    bool refreshed = false;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const TableColumns::Columns *columns = TableColumns::find(m_columnCache, db, table);
        if ((!columns || !columns->contains(it.key())) && !refreshed) {
            columns = TableColumns::read(m_columnCache, db, table);
            refreshed = true;
            // The server dropped a connection that sat idle: outside a unit it is opened again
            // once, before the write is refused.
            if (!columns && isMysql && m_workDepth == 0 && db.connectionName() == m_connectionName
                && !QSqlQuery(db).exec(QStringLiteral("DO 1")) && mayReopen(db) && reopen(db))
                columns = TableColumns::read(m_columnCache, db, table);
        }
        if (!columns || !columns->contains(it.key())) {
            lastError = QStringLiteral("Unknown column ") + it.key() + QStringLiteral(" in table ") + table;
            qWarning() << "Rejected write of unknown column" << it.key() << "to table" << table;
            return false;
        }
        if (integerColumns && columns->value(it.key()))
            integerColumns->insert(it.key());
    }
    return true;
}

// Values are bound typed: numbers as numbers, flags as 0 and 1, anything null as
// the empty text (0 in integer columns, which a strict MySQL server requires).
QVariant Dbfunc::bindValue(const QVariant &value, bool integerColumn)
{
    const QString text = value.toString();
    if (integerColumn && text.isEmpty())
        return QVariant(0);
    switch (value.type()) {
    case QVariant::Bool:
        return QVariant(value.toBool() ? 1 : 0);
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
        return value;
    default:
        return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
    }
}

int Dbfunc::insertSqlClean(const QMap<QString, QVariant> &values, const QString &table)
{
    return insertClean(values, table, m_db);
}

int Dbfunc::insertSqlCleanToDb(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db)
{
    return insertClean(values, table, db);
}

int Dbfunc::insertClean(const QMap<QString, QVariant> &values, const QString &table, QSqlDatabase &db)
{
    static const Policy policy{Rewrite::None, true, true, true, false, false, FailLog::InsertDebug};
    lastError = QString(QLatin1String(""));
    // The statement and the columns' check are made once for each table and list of columns:
    // imports insert thousands of rows of the same shape.
    PreparedWrites *cache = PreparedWrites::of(this);
    const PreparedWrites::InsertShape *shape =
        cache ? cache->insertShape(values, table, db, TableColumns::find(m_columnCache, db, table)) : nullptr;
    PreparedWrites::InsertShape made;
    if (!shape) {
        QSet<QString> integerColumns;
        if (!checkColumns(values, table, db, &integerColumns))
            return 0;
        QStringList columns;
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            columns.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
            made.keys.append(it.key());
            made.integer.append(integerColumns.contains(it.key()));
            made.placeholders.append(QLatin1Char(':') + it.key());
        }
        made.sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
            + QStringLiteral(") VALUES (") + made.placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
        const TableColumns::Columns *checked = TableColumns::find(m_columnCache, db, table);
        if (cache && checked) {
            made.connection = db.connectionName();
            made.table = table;
            made.checkedAgainst = *checked;
            shape = cache->keep(std::move(made));
        } else {
            shape = &made;
        }
    }
    const QString sql = shape->sql;

    // On SQLite the object's own inserts are prepared once. A failure inserted nothing and
    // goes the full way below, with its waits for a lock and its log.
    // Once writing stopped, writes take the guarded way below.
    if (cache && !isMysql && db.connectionName() == m_connectionName && !DatabaseDamage::writesStopped()) {
        if (QSqlQuery *prepared = cache->statement(m_db, sql)) {
            int index = 0;
            for (auto it = values.constBegin(); it != values.constEnd(); ++it, ++index)
                prepared->bindValue(shape->placeholders.at(index), bindValue(it.value(), shape->integer.at(index)));
            if (prepared->exec()) {
                const QVariant id = prepared->lastInsertId();
                prepared->finish();
                return id.isNull() ? 0 : id.toInt();
            }
            cache->forget(sql);
        }
    }
    Binding binding;
    int index = 0;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it, ++index)
        binding.named.append({shape->placeholders.at(index), bindValue(it.value(), shape->integer.at(index))});
    QSqlQuery query(db);
    if (!run(query, db, sql, binding, policy))
        return 0;
    const QVariant id = query.lastInsertId();
    query.finish();
    return id.isNull() ? 0 : id.toInt();
}

bool Dbfunc::updateSqlClean(const QMap<QString, QVariant> &values, const QString &table, const QString &condition)
{
    static const Policy policy{Rewrite::None, true, true, true, false, false, FailLog::InsertDebug};
    QSet<QString> integerColumns;
    if (!checkColumns(values, table, m_db, &integerColumns))
        return false;
    QStringList assignments;
    QVariantList bound;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        assignments.append(QLatin1Char('`') + it.key() + QStringLiteral("`=?"));
        bound.append(bindValue(it.value(), integerColumns.contains(it.key())));
    }
    QString where = condition;
    QVariant whereValue;
    if (boundCondition(condition, &where, &whereValue))
        bound.append(whereValue);
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + where;

    // On SQLite the statement is prepared once. A failure goes the full way below,
    // with its waits for a lock and its log.
    if (!isMysql && !DatabaseDamage::writesStopped()) {
        PreparedWrites *cache = PreparedWrites::of(this);
        if (QSqlQuery *prepared = cache ? cache->statement(m_db, sql) : nullptr) {
            for (int i = 0; i < bound.size(); ++i)
                prepared->bindValue(i, bound.at(i));
            if (prepared->exec()) {
                prepared->finish();
                return true;
            }
            cache->forget(sql);
        }
    }
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, Binding{bound, {}}, policy))
        return false;
    query.finish();
    return true;
}

bool Dbfunc::addToBlackList(const QString &userId, const QString &platform, const QString &userName)
{
    const DbRead<bool> listed = isBlackListed(userId, platform);
    if (!listed.ok())
        return false;
    if (*listed)
        return true;
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("blacklist_userid"), userId);
    row.insert(QStringLiteral("blacklist_username"), userName);
    row.insert(QStringLiteral("blacklist_platform"), platform);
    row.insert(QStringLiteral("blacklist_datetime"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    return insertSqlClean(row, QStringLiteral("blacklist_conversation")) > 0;
}
