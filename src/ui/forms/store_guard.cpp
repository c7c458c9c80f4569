/*
 * A depth counter lets QuietStoreErrors guards nest: errors stay quiet while any guard lives. Each
 * report adds to a run-wide count and writes one line to standard error.
 */
#include "forms/store_guard.h"

#include <cstdio>

namespace {
int g_depth = 0;
int g_count = 0;
}  // namespace

QuietStoreErrors::QuietStoreErrors()
{
    ++g_depth;
}

QuietStoreErrors::~QuietStoreErrors()
{
    --g_depth;
}

bool QuietStoreErrors::active()
{
    return g_depth > 0;
}

void QuietStoreErrors::report(const QString &what, const StoreError &error)
{
    ++g_count;
    const QByteArray reason = QByteArray(error.what());
    if (what.isEmpty())
        std::fprintf(stderr, "velmora: %s\n", reason.constData());
    else
        std::fprintf(stderr, "velmora: %s: %s\n", what.toUtf8().constData(), reason.constData());
    // Flushed at once, so the line is out even if the program ends right after.
    std::fflush(stderr);
}

int QuietStoreErrors::count()
{
    return g_count;
}
