/*
 * Starts a private Xvfb server, learns its display number from the server's own output, and runs
 * programs and X tools on that display. The constructor blocks until the number arrives or 10 s
 * pass; with no number the display stays empty and running() is false. Every method that starts a
 * process sets DISPLAY to that value, so it needs the server up first. find_icon is a pure image
 * search that uses no display.
 */
#include "support/xvfb.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

Xvfb::Xvfb(QSize screen)
{
    // -displayfd makes Xvfb pick a free display number and write it to the given fd.
    // -noreset: by default the server starts over when its last client leaves (a test that
    // kills the program and starts it again), and a client connecting meanwhile is refused.
    _process.setProgram("Xvfb");
    // The fd given is 1, Xvfb's standard output, which the separate channels below keep apart from
    // its log on stderr.
    _process.setArguments(
        {"-displayfd", "1", "-screen", "0", QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
         "-nolisten", "tcp", "-noreset"});
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start();
    if (!_process.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    // Waits in steps of 200 ms until a whole line is in, for at most 10 s in all.
    while (timer.elapsed() < 10000 && !_process.canReadLine())
        _process.waitForReadyRead(200);
    const QString number = QString::fromLatin1(_process.readLine()).trimmed();
    // A line "42" gives the display ":42". No line leaves the display empty.
    if (!number.isEmpty())
        _display = ":" + number;
}

Xvfb::~Xvfb()
{
    // SIGTERM first, then SIGKILL only if the server is still there after 3 s.
    _process.terminate();
    if (!_process.waitForFinished(3000))
        _process.kill();
    _process.waitForFinished(3000);
}

QProcessEnvironment Xvfb::program_environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", _display);
    env.remove("WAYLAND_DISPLAY");
    // Removing it stops an inherited platform choice, such as offscreen, from keeping the program
    // off this display.
    env.remove("QT_QPA_PLATFORM");
    const QString asan = env.value("ASAN_OPTIONS");
    // Existing options are kept: "halt_on_error=1" becomes "halt_on_error=1:detect_leaks=0".
    env.insert("ASAN_OPTIONS", asan.isEmpty() ? QString("detect_leaks=0") : QString(asan + ":detect_leaks=0"));
    return env;
}

QString Xvfb::run(const QString &program, const QStringList &args, int timeout_ms) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", _display);
    tool.setProcessEnvironment(env);
    tool.start(program, args);
    // Output is read whatever the outcome. After a timeout only what the tool wrote so far is
    // returned.
    tool.waitForFinished(timeout_ms);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QImage Xvfb::picture(const QString &window) const
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", _display);
    tool.setProcessEnvironment(env);
    tool.start("import", {"-window", window, "png:-"});
    // import writes the PNG to its standard output (png:-). A timeout gives a null image.
    if (!tool.waitForFinished(10000))
        return QImage();
    // Converted to RGB32, so that callers compare pixels in one format.
    return QImage::fromData(tool.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

std::optional<QPoint> Xvfb::find_icon(const QImage &shot, const QImage &icon, int tolerance)
{
    const QImage screen = shot.convertToFormat(QImage::Format_RGB32);
    const QImage wanted = icon.convertToFormat(QImage::Format_ARGB32);
    // The middle pixel stands for the icon's main colour in the transparent-pixel test. A white
    // glyph with a white middle then fails where its transparent corners also fall on white, so a
    // plain white field is no match.
    const QRgb middle = wanted.pixel(wanted.width() / 2, wanted.height() / 2);
    const auto near = [tolerance](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
               && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    // Every top-left position is tried, and each one stops at its first mismatch. A 1280×1024 shot
    // and a 32×32 icon give 1249 × 993 positions.
    for (int y = 0; y + wanted.height() <= screen.height(); ++y) {
        for (int x = 0; x + wanted.width() <= screen.width(); ++x) {
            bool match = true;
            for (int v = 0; match && v < wanted.height(); ++v) {
                const QRgb *on_screen = reinterpret_cast<const QRgb *>(screen.constScanLine(y + v)) + x;
                const QRgb *in_icon = reinterpret_cast<const QRgb *>(wanted.constScanLine(v));
                for (int u = 0; match && u < wanted.width(); ++u) {
                    const int alpha = qAlpha(in_icon[u]);
                    // Partly transparent pixels (alpha 1..254) are skipped, so smoothed edges
                    // never decide a match.
                    if (alpha == 255)
                        match = near(on_screen[u], in_icon[u]);
                    else if (alpha == 0)
                        match = !near(on_screen[u], middle);
                }
            }
            if (match)
                return QPoint(x, y);
        }
    }
    return std::nullopt;
}

QString Xvfb::wait_for_window(const QString &title, int timeout_ms, QProcess *program) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        // A program that has already ended gives the empty id at once, instead of polling until
        // the timeout.
        if (program && program->state() == QProcess::NotRunning)
            return QString();
        // Only visible windows are searched. Several ids come back one per line, and the first one
        // is used.
        const QString ids = run("xdotool", {"search", "--onlyvisible", "--name", title});
        if (!ids.isEmpty())
            return ids.split('\n').first();
        QThread::msleep(100);
    }
    return QString();
}

QByteArray Xvfb::report(QProcess &program)
{
    // A running program is killed first, so that its exit code and stderr are final. Only the last
    // 4000 bytes of stderr are kept.
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(5000);
    }
    return "exit " + QByteArray::number(program.exitCode()) + ": " + program.readAllStandardError().right(4000);
}
