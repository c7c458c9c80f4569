#pragma once
// Build settings. They only choose how a player window's stored position is corrected
// when it opens again: the stored point is the client area, the platform places the frame.
namespace settings {
inline constexpr bool DEBUG = false;
inline constexpr const char *SYSTEM = "win";
}  // namespace settings
