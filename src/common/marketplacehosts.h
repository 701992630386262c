#pragma once

// Public web addresses and platform identifiers of the marketplaces, as the
// helpers match them in URLs, build profile links with them and compare them
// with the stored platform column. The identifiers are the marketplaces'
// domain names, lower case.
namespace MarketplaceHosts {

constexpr char EbayKlHome[] = "https://www.kleinanzeigen.de";
constexpr char EbayKlPlatform[] = "eBay Kleinanzeigen";

constexpr char MarktDeDomain[] = "markt.de";
constexpr char MarktDeHome[] = "https://www.markt.de";

constexpr char GebrauchtDomain[] = "gebraucht.de";
constexpr char GebrauchtHome[] = "https://www.gebraucht.de";

constexpr char WillhabenDomain[] = "willhaben.at";

constexpr char ShpockPlatform[] = "shpock";
constexpr char ShpockHome[] = "https://www.shpock.com";

constexpr char KalaydoDomain[] = "kalaydo.de";
constexpr char QuokaDomain[] = "quoka.de";

} // namespace MarketplaceHosts
