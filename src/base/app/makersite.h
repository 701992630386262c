#pragma once

// The maker's own web services. Callers take these as defaults and let tests
// point them at a local server.
namespace MakerSite {

// Product web site: update and beta feeds, download and news pages.
constexpr char Home[] = "https://www.adverdo.de";
// Web server of the support ticket service.
constexpr char TicketHost[] = "https://www.adverdo.de";
// Named to the user when a ticket could not be sent.
constexpr char SupportMail[] = "support@adverdo.de";

} // namespace MakerSite
