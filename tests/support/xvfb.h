#pragma once
// A private virtual X display for tests that run the real program. There is no window
// manager on it: focus a window with `xdotool windowfocus --sync`, not windowactivate.

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

class Xvfb {
public:
    // A screen of that size, 24 bits deep.
    explicit Xvfb(QSize screen = QSize(1280, 1024));
    ~Xvfb();
    bool running() const { return _process.state() == QProcess::Running && !_display.isEmpty(); }
    QString display() const { return _display; }  // ":N"

    // The environment for the real program on this display. Under ASan its leak check is
    // off: a library that the program loads and unloads again leaves a leak of an "unknown
    // module" that no suppression can name. The unit tests run the same code with it on.
    QProcessEnvironment program_environment() const;

    // Runs a tool (xdotool, import) on this display; returns its standard output, trimmed.
    QString run(const QString &program, const QStringList &args, int timeout_ms = 10000) const;
    // What the window shows now, as the X server has it (`import`); null when it cannot.
    QImage picture(const QString &window) const;
    // Polls `xdotool search --name` until a visible window with that title shows up; gives
    // up early when `program` (if given) has ended.
    QString wait_for_window(const QString &title, int timeout_ms = 30000, QProcess *program = nullptr) const;
    // What went wrong with a program that should have shown a window: its exit and stderr.
    // Ends the program, so call it only once the test has failed.
    static QByteArray report(QProcess &program);

    // Where `icon` is drawn in `shot`, as the operator finds a button: the top left corner
    // of the place where every opaque pixel of the icon has its colour (within `tolerance`
    // per channel) and no transparent one has the colour of the icon's middle, so that a
    // larger area of that colour is no match. None when there is no such place.
    static std::optional<QPoint> find_icon(const QImage &shot, const QImage &icon, int tolerance = 40);

private:
    QProcess _process;
    QString _display;
};
