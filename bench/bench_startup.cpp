// Time from starting a program to its first top-level window being mapped on the X display
// (under Xvfb there is no window manager, so a mapped child of the root window is a shown
// window). Runs the program several times, ends it after each showing, and prints every
// time and the median in milliseconds.
//
// Usage: bench_startup RUNS PROGRAM [ARGUMENTS...] [-- PROGRAM [ARGUMENTS...]]
//        (with DISPLAY set, e.g. under Xvfb); two programs run in turn, and the ratio of
//        their medians is printed.
// bench/startup.sh runs it on the controller and on bench_empty_window side by side.

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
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
    // The programs, split at "--"; their runs alternate, so a machine that gets busier or
    // quieter meanwhile weighs on each alike.
    std::vector<std::vector<char *>> commands(1);
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            commands.emplace_back();
            continue;
        }
        commands.back().push_back(argv[i]);
    }
    for (auto &command : commands)
        command.push_back(nullptr);
    std::vector<std::vector<double>> times(commands.size());
    for (int i = 0; i < runs; ++i)
        for (size_t c = 0; c < commands.size(); ++c) {
            const double ms = one_run(display, commands[c].data());
            if (ms >= 0)
                times[c].push_back(ms);
            usleep(200000);
        }
    std::vector<double> medians;
    for (size_t c = 0; c < commands.size(); ++c) {
        std::printf("%s:", commands[c][0]);
        for (double ms : times[c])
            std::printf(" %.0f", ms);
        std::sort(times[c].begin(), times[c].end());
        medians.push_back(times[c].empty() ? -1.0 : times[c][times[c].size() / 2]);
        std::printf("\nmedian %.0f ms over %zu runs\n", medians.back(), times[c].size());
    }
    if (medians.size() == 2 && medians[0] > 0)
        std::printf("ratio %.2f\n", medians[1] / medians[0]);
    XCloseDisplay(display);
    for (const auto &t : times)
        if (t.size() != size_t(runs))
            return 1;
    return 0;
}
