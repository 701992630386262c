#pragma once

// The program's version and the build identifier of the beta channel.
namespace Version {
inline constexpr char App[] = "2.1.046";
inline constexpr char BetaBuild[] = "2.1.046.20";
} // namespace Version
