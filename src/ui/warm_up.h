#pragma once
// Work the main window waits for the first time it needs it, started early on a thread of
// its own so that it is done by then; each is a few milliseconds of the time to the window.
// A warm-up is joined when it goes out of scope.
//   fonts: fontconfig reads its configuration (dozens of XML files and the font caches,
//     6 to 8 ms here) for the first text the window lays out, while the program opens its
//     store and connects to the display. Nothing where Qt does not use fontconfig.
//   application: needs the QApplication, and must end before it does. The image format
//     plug-ins, which the style's first standard icon loads one by one (Qt probes every
//     format for an icon size it lacks), and the session bus that accessibility and the
//     credential store both talk over.

#include <thread>

class WarmUp {
public:
    enum class Work { fonts, application };

    explicit WarmUp(Work work);
    ~WarmUp();
    WarmUp(const WarmUp &) = delete;
    WarmUp &operator=(const WarmUp &) = delete;

private:
    std::thread _thread;
};
