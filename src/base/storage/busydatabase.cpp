#include "storage/busydatabase.h"

#include "storage/dbfunc.h"

#include <QCoreApplication>

namespace BusyDatabase {

namespace {
thread_local QString t_met;
}

bool is(const QString &error)
{
    return Dbfunc::failureCause(error) == QCoreApplication::translate("Dbfunc", "Datenbank belegt");
}

QString notice(bool network)
{
    return network ? QCoreApplication::translate("BusyDatabase",
                                                 "Die Datenbank wird gerade von einem anderen Arbeitsplatz benutzt. "
                                                 "Bitte versuche es gleich noch einmal.")
                   : QCoreApplication::translate("BusyDatabase",
                                                 "Die Datenbank wird gerade von einem anderen Programm benutzt. Bitte "
                                                 "versuche es gleich noch einmal.");
}

void noteIfBusy(const QString &error)
{
    if (is(error))
        t_met = error;
}

QString met()
{
    return t_met;
}

void clearMet()
{
    t_met.clear();
}

} // namespace BusyDatabase
