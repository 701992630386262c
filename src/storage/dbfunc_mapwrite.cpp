#include "dbfunc.h"

#include <QDateTime>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlRecord>

namespace {
bool isIdentifier(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

bool isIntegerType(QVariant::Type type)
{
    switch (type) {
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Bool:
        return true;
    default:
        return false;
    }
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
    const QString cacheKey = db.connectionName() + QLatin1Char('/') + table;
    bool refreshed = false;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        auto columns = m_columnCache.constFind(cacheKey);
        if ((columns == m_columnCache.constEnd() || !columns->contains(it.key())) && !refreshed) {
            QHash<QString, bool> fresh;
            const QSqlRecord record = db.record(table);
            for (int i = 0; i < record.count(); ++i)
                fresh.insert(record.fieldName(i), isIntegerType(record.field(i).type()));
            m_columnCache.insert(cacheKey, fresh);
            refreshed = true;
            columns = m_columnCache.constFind(cacheKey);
        }
        if (!columns->contains(it.key())) {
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
    QSet<QString> integerColumns;
    if (!checkColumns(values, table, db, &integerColumns))
        return 0;
    QStringList columns;
    QStringList placeholders;
    Binding binding;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        columns.append(QLatin1Char('`') + it.key() + QLatin1Char('`'));
        placeholders.append(QLatin1Char(':') + it.key());
        binding.named.append({QLatin1Char(':') + it.key(), bindValue(it.value(), integerColumns.contains(it.key()))});
    }
    const QString sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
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
    Binding binding;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        assignments.append(QLatin1Char('`') + it.key() + QStringLiteral("`=:") + it.key());
        binding.named.append({QLatin1Char(':') + it.key(), bindValue(it.value(), integerColumns.contains(it.key()))});
    }
    const QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "))
        + QStringLiteral(" WHERE ") + condition;
    QSqlQuery query(m_db);
    if (!run(query, m_db, sql, binding, policy))
        return false;
    query.finish();
    return true;
}

void Dbfunc::addToBlackList(const QString &userId, const QString &platform, const QString &userName)
{
    if (isBlackListed(userId, platform))
        return;
    QMap<QString, QVariant> row;
    row.insert(QStringLiteral("blacklist_userid"), userId);
    row.insert(QStringLiteral("blacklist_username"), userName);
    row.insert(QStringLiteral("blacklist_platform"), platform);
    row.insert(QStringLiteral("blacklist_datetime"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    insertSqlClean(row, QStringLiteral("blacklist_conversation"));
}
