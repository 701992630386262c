#pragma once

#include <QString>

// Platform identifiers stored in accounts.platform, ip_items_platforms.ip_platformtype
// and the activity entries. Every part of the program uses these values.
class PlatformId
{
public:
    PlatformId() = delete;

    static QString ebayKleinanzeigen() { return QStringLiteral("eBay Kleinanzeigen"); }
    static QString marktDe() { return QStringLiteral("markt.de"); }
    static QString marktDeOld() { return QStringLiteral("Markt.de"); }
    static QString gebraucht() { return QStringLiteral("gebraucht.de"); }
    static QString willhaben() { return QStringLiteral("willhaben.at"); }
    static QString quoka() { return QStringLiteral("Quoka"); }
    static QString kalaydo() { return QStringLiteral("kalaydo"); }
    static QString shpock() { return QStringLiteral("shpock"); }
    static QString locanto() { return QStringLiteral("Locanto.de"); }
    static QString kijiji() { return QStringLiteral("Kijiji.it"); }

    // Search addresses of eBay Kleinanzeigen before and after its renaming.
    static QString kleinanzeigenFormerDomain() { return QStringLiteral("ebay-kleinanzeigen.de"); }
    static QString kleinanzeigenFormerHost() { return QStringLiteral("www.ebay-kleinanzeigen.de"); }
    static QString kleinanzeigenDomain() { return QStringLiteral("kleinanzeigen.de"); }
    static QString kleinanzeigenHost() { return QStringLiteral("www.kleinanzeigen.de"); }
};
