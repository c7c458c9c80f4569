// Time from starting a program to its first top-level window being mapped on the X display
// (under Xvfb there is no window manager, so a mapped child of the root window is a shown
// window). Runs the program several times, ends it after each showing, and prints every
// time and the median in milliseconds.
//
// Usage: bench_startup RUNS PROGRAM [ARGUMENTS...]   (with DISPLAY set, e.g. under Xvfb)
// bench/startup.sh runs it on the controller and on bench_empty_window side by side.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Milliseconds until the first MapNotify of a top-level window, or -1 after 20 s.
double one_run(Display *display, char **command)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(command[0], command);
        _exit(127);
    }
    double shown_ms = -1;
    const int fd = ConnectionNumber(display);
    while (shown_ms < 0) {
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > 20000)
            break;
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect && shown_ms < 0)
                shown_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        if (shown_ms >= 0)
            break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        timeval wait{0, 1000};
        select(fd + 1, &fds, nullptr, nullptr, &wait);
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Drop what the closing windows sent.
    XSync(display, False);
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
    }
    return shown_ms;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);

    const int runs = std::atoi(argv[1]);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double ms = one_run(display, argv + 2);
        std::printf("%.0f ", ms);
        std::fflush(stdout);
        if (ms >= 0)
            times.push_back(ms);
        usleep(200000);
    }
    std::sort(times.begin(), times.end());
    std::printf("\nmedian %.0f ms over %zu runs\n", times.empty() ? -1.0 : times[times.size() / 2], times.size());
    XCloseDisplay(display);
    return times.size() == size_t(runs) ? 0 : 1;
}
