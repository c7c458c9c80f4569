#pragma once
// Everything written to file descriptor 2 while it lives, C-level output (GStreamer's,
// the program's own fprintf) included.

#include <QByteArray>
#include <QTemporaryFile>

#include <cstdio>

#include <unistd.h>

class StderrCapture {
public:
    StderrCapture()
    {
        _file.open();
        std::fflush(stderr);
        _saved = ::dup(2);
        ::dup2(_file.handle(), 2);
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    // Ends the capture (once) and returns what was written.
    QByteArray finish()
    {
        if (_saved >= 0) {
            std::fflush(stderr);
            ::dup2(_saved, 2);
            ::close(_saved);
            _saved = -1;
        }
        _file.seek(0);
        return _file.readAll();
    }

private:
    QTemporaryFile _file;
    int _saved = -1;
};
