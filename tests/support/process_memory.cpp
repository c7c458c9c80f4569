/*
 * Reads one KiB figure from a process's /proc status file. Both public functions differ only in
 * the key they pass, and any failure gives 0.
 */
#include "support/process_memory.h"

#include <QByteArray>
#include <QFile>

namespace {
qint64 status_kib(qint64 pid, const QByteArray &key)
{
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For example, "VmRSS:   2048 kB" gives 2048: the text after the key is trimmed and cut at
        // the first space.
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
}  // namespace

qint64 resident_kib(qint64 pid)
{
    return status_kib(pid, "VmRSS:");
}

qint64 peak_resident_kib(qint64 pid)
{
    return status_kib(pid, "VmHWM:");
}
