/*
 * Turns SIGTERM, SIGINT and SIGHUP into the Qt signal quit_requested. The handler writes the
 * signal's number into one end of a socket pair, and a notifier on the other end reads it in the
 * event loop.
 */
#include "process/quit_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pair[2] = {-1, -1};
// Counts the signals received since the constructor ran: only the first goes through the pair, and
// any later one exits from the handler.
std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

constexpr int quit_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_quit_signal(int signal_number)
{
    const int saved_errno = errno;
    // fetch_add returns the count before the increment, so only the first signal sees 0.
    if (g_received.fetch_add(1) > 0) {
        static const char message[] = "velmora: a second signal: ending at once\n";
        [[maybe_unused]] const ssize_t told = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(128 + signal_number);
    }
    const char number = char(signal_number);
    // The pair is non-blocking; nothing is lost if it were full, one byte already waits.
    [[maybe_unused]] const ssize_t written = ::write(g_pair[1], &number, 1);
    // Restores errno so that the code the signal interrupted sees its own value.
    errno = saved_errno;
}
}  // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    g_received.store(0);
    // If the pair cannot be made, no handler is installed and the signals keep their default
    // actions.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        g_pair[0] = g_pair[1] = -1;
        return;
    }
    _notifier = std::make_unique<QSocketNotifier>(g_pair[0], QSocketNotifier::Read);
    connect(_notifier.get(), &QSocketNotifier::activated, this, &QuitSignals::on_readable);

    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    // Every quit signal is held off while the handler runs for another one.
    for (int number : quit_signal_numbers)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : quit_signal_numbers)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Restoring the default actions before the pair is closed keeps the handler from writing to a
    // closed descriptor.
    for (int number : quit_signal_numbers)
        ::signal(number, SIG_DFL);
    _notifier.reset();
    for (int &fd : g_pair) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void QuitSignals::on_readable()
{
    char number = 0;
    if (::read(g_pair[0], &number, 1) == 1)
        emit quit_requested(int(number));
}
