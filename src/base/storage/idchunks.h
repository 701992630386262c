#pragma once

#include "storage/dbfunc.h"

#include <QString>
#include <QVariantList>

#include <functional>

// Statements over a long list of row ids, a few hundred ids at a time: well below
// the bound-value limits of SQLite and MySQL, and far fewer statements than one per id.
namespace IdChunks {

constexpr int kIdsPerStatement = 500;

// "?,?,?" for `count` values.
QString placeholders(int count);

// Runs `sql`, whose "%1" stands for the id list, once per chunk of `ids`, with
// `leading` bound before the chunk's ids. Stops at the first failure. `progress`
// hears the number of ids done before each chunk.
bool execute(Dbfunc &db, const QString &sql, const QVariantList &leading, const QVariantList &ids,
             const std::function<void(int done)> &progress = {});

// The rows of `sql` ("%1" the id list) for all chunks; `ok` is false when a chunk failed.
DbRows select(Dbfunc &db, const QString &sql, const QVariantList &ids, bool *ok);

} // namespace IdChunks
