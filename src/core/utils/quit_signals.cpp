/*
 * Turns the quit signals into quit_requested: the handler only stores the signal's number, and a
 * 100 ms timer on this object's thread takes, clears and emits it.
 */
#include "utils/quit_signals.h"

#include <atomic>
#include <csignal>

namespace {
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

extern "C" void remember_signal(int signal_number)
{
    g_received.store(signal_number);
}

constexpr int quit_signal_numbers[] = {
    SIGTERM, SIGINT,
#ifdef SIGHUP
    SIGHUP,
#endif
};
}  // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    g_received.store(0);
    for (int number : quit_signal_numbers)
        std::signal(number, remember_signal);
    _poll.setInterval(100);
    connect(&_poll, &QTimer::timeout, this, [this] {
        // Two signals between polls give one emit, carrying the later number; zero means none
        // came.
        if (const int number = g_received.exchange(0))
            emit quit_requested(number);
    });
    _poll.start();
}

QuitSignals::~QuitSignals()
{
    for (int number : quit_signal_numbers)
        std::signal(number, SIG_DFL);
}
