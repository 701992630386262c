#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Choices of the window a busy database still refused when the program ended, kept in a small
// file of the data folder until a later start stored them: one JSON object of option names to
// their values. Only the window's own choices pass here, never a secret.
namespace KeptOptions {

constexpr const char *kFileName = "pendingoptions.json";

// The options kept in `dataDir` (with its final slash); empty without a file. Nothing for a file
// that can't be read (logged): its caller must not take it for an empty one and remove it.
[[nodiscard]] std::optional<QMap<QString, QString>> read(const QString &dataDir);

// Replaces the file as a whole, never leaving half of it; no options remove it. False when the
// file could not be written or removed.
[[nodiscard]] bool write(const QString &dataDir, const QMap<QString, QString> &options);

} // namespace KeptOptions
