#pragma once
// The first text the main window lays out waits for fontconfig to read its configuration:
// dozens of XML files and the font caches, 6 to 8 ms here, a good part of the time to the
// window. A thread of its own reads it while the program opens its store and connects to
// the display; Qt then finds it done. A no-op where Qt does not use fontconfig.

#include <thread>

class FontWarmUp {
public:
    FontWarmUp();
    // Waits for the thread, which is long done by the time a window has been shown.
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp &) = delete;
    FontWarmUp &operator=(const FontWarmUp &) = delete;

private:
    std::thread _thread;
};
