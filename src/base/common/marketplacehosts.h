#pragma once

// Public web addresses and domain names of the marketplaces, as the helpers
// match them in URLs and build profile links with them. The platform
// identifiers stored with accounts and conversations are in storage/platformid.h.
namespace MarketplaceHosts {

constexpr char EbayKlHome[] = "https://www.kleinanzeigen.de";
constexpr char MarktDeHome[] = "https://www.markt.de";
constexpr char GebrauchtHome[] = "https://www.gebraucht.de";
constexpr char ShpockHome[] = "https://www.shpock.com";
constexpr char QuokaHome[] = "https://www.quoka.de";
constexpr char WillhabenHome[] = "https://www.willhaben.at";

constexpr char KalaydoDomain[] = "kalaydo.de";
constexpr char MarktDeDomain[] = "markt.de";
constexpr char QuokaDomain[] = "quoka.de";
constexpr char GebrauchtDomain[] = "gebraucht.de";
constexpr char ShpockDomain[] = "shpock.com";

} // namespace MarketplaceHosts
