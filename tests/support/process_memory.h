#pragma once
// The resident memory of this process, from /proc/self/status (Linux): what tests and
// benchmarks compare before and after to see that nothing piles up.

#include <QtGlobal>

// VmRSS in KiB; 0 where /proc does not tell.
qint64 resident_kib();

inline double resident_mb() { return double(resident_kib()) / 1024.0; }
