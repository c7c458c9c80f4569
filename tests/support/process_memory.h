#pragma once
// The resident memory of a process, from /proc/<pid>/status (Linux): what tests and
// benchmarks compare before and after to see that nothing piles up, and the peak a
// process reached, which a short burst cannot hide from.

#include <QtGlobal>

// VmRSS in KiB, of this process or of `pid`; 0 where /proc does not tell.
qint64 resident_kib(qint64 pid = 0);
// VmHWM, the most the process has been resident so far, in KiB; 0 where /proc does not tell.
qint64 peak_resident_kib(qint64 pid = 0);

inline double resident_mb(qint64 pid = 0) { return double(resident_kib(pid)) / 1024.0; }
inline double peak_resident_mb(qint64 pid = 0) { return double(peak_resident_kib(pid)) / 1024.0; }
