#pragma once
// SIGTERM, SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed) as a Qt signal,
// so that the program can end the way File > Exit ends it and keep the window state.
//
// A signal handler may do next to nothing safely: it writes the signal's number into one
// end of a socket pair, and a socket notifier on the other end wakes the event loop. A
// second signal, while the first one's close is still under way (a disk that keeps the
// writes waiting, a credential store that does not answer), ends the process at once from
// the handler itself, with the exit status 128 + the signal's number: the event loop may be
// the very thing that waits.
//
// One object at a time: the handlers and the socket pair are the process's.

#include <QObject>

#include <memory>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quit_requested(int signal_number);

private:
    void on_readable();

    std::unique_ptr<QSocketNotifier> _notifier;
};
