#pragma once

#include <QString>

// The ODBC connection string of a JTL-Wawi with its password replaced by stars, for
// messages and the log.
QString maskedJtlConnection(const QString &connectionString);
