#pragma once

#include <QString>
#include <QVariant>

class QSqlDatabase;

// Case-insensitive "contains" for the searches of the ad list and the conversations. SQLite's
// LIKE folds ASCII letters only, so a SQLite connection gets the function foldcontains(text,
// part), which folds every letter the way Qt does (umlauts included). MySQL's LIKE already
// folds them through the tables' case-insensitive collations.
namespace TextFold {

// Registers foldcontains() on an open SQLite connection; nothing for other drivers.
void registerOn(const QSqlDatabase &db);

// The condition "column contains the bound text" and the value to bind for it.
QString containsCondition(const QString &column, bool mysql);
QVariant containsValue(const QString &text, bool mysql);

} // namespace TextFold
