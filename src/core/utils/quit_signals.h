#pragma once
// SIGTERM, SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal closed) as a Qt signal,
// so that the program can end the way File > Exit ends it and keep the window state.
//
// A signal handler may do next to nothing safely, so it only raises a flag, and a timer on
// the GUI thread looks at the flag a few times a second.

#include <QObject>
#include <QTimer>

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

signals:
    void quit_requested(int signal_number);

private:
    QTimer _poll;
};
