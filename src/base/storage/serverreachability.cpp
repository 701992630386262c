#include "storage/serverreachability.h"

#include <QDebug>

ServerReachability *ServerReachability::instance()
{
    static ServerReachability state;
    return &state;
}

void ServerReachability::report(bool reachable, const QString &error)
{
    if (m_reachable.exchange(reachable) == reachable)
        return;
    if (reachable)
        qInfo() << "Database server reachable again";
    else
        qWarning() << "Database server not reachable:" << error;
    emit reachabilityChanged(reachable);
}

QString ServerReachability::lostText()
{
    return tr("Der Datenbankserver ist nicht erreichbar. Adverdo versucht es von selbst weiter; bis er wieder "
              "erreichbar ist, werden keine Änderungen gespeichert.");
}

QString ServerReachability::backText()
{
    return tr("Der Datenbankserver ist wieder erreichbar.");
}
