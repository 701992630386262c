#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Choices of the window a busy database still refused when the program ended, kept in a small
// file of the data folder until a later start stored them: one JSON object of option names to
// their values. Only the window's own choices pass here, never a secret: a fixed list of names,
// each with the kind of value the window writes for it. The file is the seller's alone (0600).
namespace KeptOptions {

constexpr const char *kFileName = "pendingoptions.json";

// Whether the window keeps `name` in the file, whatever its value.
bool listed(const QString &name);
// Whether `value` is one the window writes for `name` (false for a name not on the list).
bool accepts(const QString &name, const QString &value);
// The privacy consent and the installation's id are set once by the start and nowhere else: a
// kept value of them only fills in where none is stored, never replaces a stored one. The
// window's other choices kept are newer than what is stored.
bool onlyWhereNoneStored(const QString &name);

// The options kept in `dataDir` (with its final slash); empty without a file. Nothing for a file
// that can't be read (logged): its caller must not take it for an empty one and remove it.
// Names not on the list and values not of their option's kind are left out, told once in the log.
[[nodiscard]] std::optional<QMap<QString, QString>> read(const QString &dataDir);

// Replaces the file as a whole, never leaving half of it; no options remove it. False when the
// file could not be written or removed. Only what accepts() lets through is written.
[[nodiscard]] bool write(const QString &dataDir, const QMap<QString, QString> &options);

} // namespace KeptOptions
