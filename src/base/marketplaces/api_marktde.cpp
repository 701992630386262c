#include "marketplaces/api_marktde.h"

Api_MarktDe::Api_MarktDe(QString userEmail, QString encipheredPassword, Dbfunc *db)
    : FormServiceClient(Service::MarktDe, userEmail, encipheredPassword, db, baseUrl(),
                        QStringLiteral("marktde/partnerSecret"))
{
}

QString Api_MarktDe::baseUrl()
{
    return BlockingHttp::baseUrl("marktdeapiurl", QStringLiteral("https://api.markt.de"));
}
