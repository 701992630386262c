#pragma once

#include <QHash>
#include <QString>

class QSqlDatabase;

// The columns of tables as a connection reports them, kept by the database object:
// reading a table's record is a statement of its own, and copies and map writes of
// many rows would read it once per row.
namespace TableColumns {

using Columns = QHash<QString, bool>;  // column name -> holds integers
using Kept = QHash<QString, Columns>;  // "connection/table" -> its columns

// The kept columns of `table` on `db`, or null when none are kept.
const Columns *find(const Kept &kept, const QSqlDatabase &db, const QString &table);
// Reads the columns of `table` on `db` and keeps them; null (and nothing kept) for a
// table the connection does not know.
const Columns *read(Kept &kept, const QSqlDatabase &db, const QString &table);

} // namespace TableColumns
