#include "support/xvfb.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QThread>

Xvfb::Xvfb()
{
    // -displayfd makes Xvfb pick a free display number and write it to the given fd.
    // -noreset: by default the server starts over when its last client leaves (a test that
    // kills the program and starts it again), and a client connecting meanwhile is refused.
    _process.setProgram("Xvfb");
    _process.setArguments(
        {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
    _process.setProcessChannelMode(QProcess::SeparateChannels);
    _process.start();
    if (!_process.waitForStarted(5000))
        return;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && !_process.canReadLine())
        _process.waitForReadyRead(200);
    const QString number = QString::fromLatin1(_process.readLine()).trimmed();
    if (!number.isEmpty())
        _display = ":" + number;
}

Xvfb::~Xvfb()
{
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
    env.remove("QT_QPA_PLATFORM");
    const QString asan = env.value("ASAN_OPTIONS");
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
    tool.waitForFinished(timeout_ms);
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
}

QString Xvfb::wait_for_window(const QString &title, int timeout_ms, QProcess *program) const
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        if (program && program->state() == QProcess::NotRunning)
            return QString();
        const QString ids = run("xdotool", {"search", "--onlyvisible", "--name", title});
        if (!ids.isEmpty())
            return ids.split('\n').first();
        QThread::msleep(100);
    }
    return QString();
}

QByteArray Xvfb::report(QProcess &program)
{
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(5000);
    }
    return "exit " + QByteArray::number(program.exitCode()) + ": " + program.readAllStandardError().right(4000);
}
