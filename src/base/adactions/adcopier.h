#pragma once

#include "adactions/adactioncontext.h"

#include <QCoreApplication>
#include <QStringList>

class Dbfunc;

// Copies of ads: "Einfügen" of copied or cut ads and templates of several ads.
// A run is one unit of work.
class AdCopier
{
    Q_DECLARE_TR_FUNCTIONS(AdCopier)

public:
    explicit AdCopier(const AdActionContext &context);

    struct Result
    {
        QStringList newIds;
        bool ok = true;
    };
    // Pastes unposted copies into the shown folder; cut sources are deleted with it.
    Result paste(const QStringList &sourceIds, bool cut, int folder);
    // Templates of the ads in the target folder (a user folder, else the templates).
    Result templates(const QStringList &sourceIds, int target);

private:
    int duplicate(const QString &sourceId);
    bool clearBuyer(const QString &newId, bool sold);
    void failed();

    AdActionContext m_context;
    Dbfunc *m_db;
};
