#include "storage/busydatabase.h"

#include "storage/dbfunc.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>

namespace BusyDatabase {

namespace {
thread_local QString t_met;
const QLatin1String kOwnWork(" (held by a unit of work of this program)");
QMutex s_holdersLock;
QSet<const void *> s_holders;
} // namespace

void unitHeld(const void *holder, bool held)
{
    QMutexLocker lock(&s_holdersLock);
    if (held)
        s_holders.insert(holder);
    else
        s_holders.remove(holder);
}

bool unitHeldBesides(const void *holder)
{
    QMutexLocker lock(&s_holdersLock);
    return s_holders.size() > (s_holders.contains(holder) ? 1 : 0);
}

bool is(const QString &error)
{
    return Dbfunc::failureCause(error) == QCoreApplication::translate("Dbfunc", "Datenbank belegt");
}

QString markedAsOwnWork(const QString &error)
{
    return byOwnWork(error) ? error : error + kOwnWork;
}

bool byOwnWork(const QString &error)
{
    return error.endsWith(kOwnWork);
}

QString notice(const QString &error, bool network)
{
    if (byOwnWork(error))
        return QCoreApplication::translate("BusyDatabase",
                                           "Adverdo schreibt gerade im Hintergrund. Bitte versuche es gleich noch einmal.");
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
