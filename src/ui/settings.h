#pragma once
// Build settings. They only choose how a player window's stored position is corrected
// when it opens again: the stored point is the client area, and only on Windows does the
// platform's frame shift it.
#include <QtGlobal>

namespace settings {
inline constexpr bool DEBUG = false;
#ifdef Q_OS_WIN
inline constexpr const char *SYSTEM = "win";
#else
inline constexpr const char *SYSTEM = "other";
#endif
}  // namespace settings
