#pragma once

#include <QStringList>

class Dbfunc;

namespace ClientNotices {

// Leaves `actions` for every other workstation that is running, as the database
// object's addInfoToClients does for one: for a change of many rows, with one
// transaction and one prepared statement of many rows. Only the network edition has
// other workstations.
// False where the running workstations could not be read or a notice not be written.
[[nodiscard]] bool add(Dbfunc *db, const QStringList &actions);

} // namespace ClientNotices
