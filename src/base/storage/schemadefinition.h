#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The database layout as data: every table with its columns in creation order,
// the column checks of the upgrade, the indexes and the triggers. Both engines
// are produced from the same rows, so the SQLite and MySQL forms stay in step.
class SchemaDefinition
{
public:
    struct Column
    {
        QString name;
        QString definition;      // as in the creation statement
        QString checkDefinition; // what the upgrade adds when the column is missing (empty: no check)
        bool onlyByCheck = false; // not in the creation statement, added by its check
    };
    struct Table
    {
        QString name;
        QList<Column> columns;
        QStringList checkOrder; // columns checked by the upgrade, in this order
    };
    struct Index
    {
        QString name;
        QString statement; // SQLite form with IF NOT EXISTS
        QString mysqlStatement = QString(); // when MySQL needs another form than the one without IF NOT EXISTS
        bool sqliteOnly = false; // MySQL indexes no expressions
    };
    struct Trigger
    {
        QString name;
        QString sqlite; // empty: the trigger exists on MySQL only
        QString mysql;  // empty: the trigger exists on SQLite only
    };

    SchemaDefinition() = delete;

    static const QList<Table> &tables();
    static const Table *table(const QString &name);
    static const Column *column(const QString &table, const QString &column);
    // With `checkedColumns` the columns only the upgrade adds follow the others, in
    // the order and with the text the upgrade's ALTER TABLE gives them.
    static QString createStatement(const QString &table, bool mysql, bool checkedColumns = false);
    static QString addColumnStatement(const QString &table, const QString &column, bool mysql);
    static const QList<Index> &indexes();
    static QString indexStatement(const Index &index, bool mysql);
    static const QList<Trigger> &triggers();
    // The column type on the given engine: wide text columns of the ad table are
    // TEXT on MySQL, which keeps the row below the server's row-size limit.
    static QString engineDefinition(const QString &table, const QString &column, const QString &definition, bool mysql);
    // The columns of `items` that name a picture file: the stored thumbnail name first, then
    // image, image2 .. image40 (the editor and the marketplace imports fill up to forty).
    static const QStringList &pictureColumns();
};
