// Every way of ending the real program ends it, with a status and a message, when what the
// close writes cannot be written: a full disk (a small tmpfs, filled once the program runs)
// or a database another program holds. Nothing waits for a click on a message box that no
// one may be there to give, and a second signal ends a close that is taking long at once.
//
// The tmpfs is mounted in a mount namespace of this test's own, entered before any thread
// exists; the program runs in it as the test's child. Where no namespace can be had (no
// root, no user namespaces), the cases that need the tmpfs are skipped and say why.

#include "models.h"
#include "store/sqlite_probe.h"
#include "support/program.h"
#include "support/xvfb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

QString g_no_tmpfs;

bool write_text(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// A mount namespace of this process's own; "" when it has one, else why not.
QString enter_private_mounts()
{
    if (::geteuid() != 0) {
        const QByteArray uid = QByteArray::number(::geteuid()), gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QStringLiteral("no user namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        // The same ids inside, so that the session bus still knows this user.
        if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", uid + " " + uid + " 1")
            || !write_text("/proc/self/gid_map", gid + " " + gid + " 1"))
            return QStringLiteral("the user namespace's ids cannot be set");
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return QStringLiteral("no mount namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return QString();
}

// A home whose Documents folder is a small tmpfs, or a plain folder.
class Home {
public:
    explicit Home(bool small_disk)
    {
        QDir(_dir.path()).mkpath("Documents");
        if (small_disk) {
            const QByteArray documents = QFile::encodeName(documents_path());
            _mounted = ::mount("tmpfs", documents.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                               "size=2m,mode=0700") == 0;
        }
    }
    ~Home()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(documents_path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return _mounted; }
    QString path() const { return _dir.path(); }
    QString documents_path() const { return _dir.path() + "/Documents"; }
    QString db() const { return documents_path() + "/velmora.db"; }

    // Writes a file until the disk has not one byte left.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(documents_path() + "/filler").constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(64 * 1024, 'x');
        for (size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) > 0) {
            }
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }

private:
    QTemporaryDir _dir;
    bool _mounted = false;
};

// The way the operator (or the system) ends the program.
void end_program(Xvfb &xvfb, QProcess &program, const QString &window, const QString &way)
{
    if (way == "File > Exit") {
        xvfb.run("xdotool", {"windowfocus", "--sync", window});
        xvfb.run("xdotool", {"key", "--clearmodifiers", "alt+f"});
        xvfb.run("xdotool", {"key", "Return"});
        return;
    }
    const int number = way == "SIGTERM" ? SIGTERM : way == "SIGINT" ? SIGINT : SIGHUP;
    ::kill(pid_t(program.processId()), number);
}

// One camera, its player open beside the window at start.
void seed(const QString &db)
{
    seed_camera(db, "Nave", 9, R"({"x": 300, "y": 200, "w": 320, "h": 240})");
    Store(db).save_app_settings(R"({"x": 20, "y": 30, "w": 212, "h": 700, "active_players": [1]})");
}

// True while the program's main thread sleeps in a system call: SQLite waiting for a lock
// another program holds. Its event loop waits in poll, never in a sleep.
bool waiting_for_the_lock(qint64 pid)
{
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!syscall.open(QIODevice::ReadOnly))
        return false;
    bool number = false;
    const long call = syscall.readAll().split(' ').value(0).trimmed().toLong(&number);
    return number && (call == SYS_nanosleep || call == SYS_clock_nanosleep);
}

void forget_window_state(const QString &db)
{
    Store store(db);
    store.save_app_settings("{}");
    CameraChanges changes;
    changes.player_settings = QString();
    store.update_camera(1, changes);
}

}  // namespace

class TestExit : public QObject {
    Q_OBJECT

private slots:
    void store_errors_at_the_end_go_to_standard_error_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("fault");
        for (const char *way : {"SIGTERM", "SIGINT", "SIGHUP", "File > Exit"})
            QTest::newRow(qPrintable(QStringLiteral("%1, full disk").arg(way))) << way << "full disk";
        QTest::newRow("SIGTERM, database held") << "SIGTERM" << "database held";
    }

    // The close writes the window state and the player's place; both fail. The program
    // ends all the same, says what was not saved and why, and exits with status 1.
    void store_errors_at_the_end_go_to_standard_error()
    {
        QFETCH(QString, way);
        QFETCH(QString, fault);
        const bool full_disk = fault == "full disk";
        if (full_disk && !g_no_tmpfs.isEmpty())
            QSKIP(qPrintable(g_no_tmpfs));
        Home home(full_disk);
        QVERIFY(!full_disk || home.mounted());
        seed(home.db());
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");

        QProcess program;
        const QString window = start_on(xvfb, program, home.path());
        if (window.isEmpty() || xvfb.wait_for_window("^Nave$", 30000, &program).isEmpty())
            QFAIL(Xvfb::report(program).constData());
        // What the close writes differs from what is stored: SQLite writes no page whose
        // bytes stay the same, and the full disk would go unnoticed.
        forget_window_state(home.db());
        std::unique_ptr<SqliteProbe> holder;
        if (full_disk) {
            QVERIFY(home.fill());
        } else {
            holder = std::make_unique<SqliteProbe>(home.db());
            holder->exec("BEGIN EXCLUSIVE");
        }

        end_program(xvfb, program, window, way);
        if (!program.waitForFinished(30000))
            QFAIL(QByteArray("the program did not end: " + Xvfb::report(program)).constData());
        const QStringList lines = QString::fromLocal8Bit(program.readAllStandardError()).split('\n');
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 1, qPrintable(lines.join('\n')));
        const QString reason = full_disk ? "The disk that holds the camera database is full."
                                         : "The camera database is in use by another program. Try again in a moment.";
        QVERIFY2(lines.contains("velmora: the window's place and its open players were not saved: " + reason),
                 qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains("velmora: the place of the video window of Nave was not saved: " + reason),
                 qPrintable(lines.join('\n')));
    }

    // A close that waits (here on a database another program holds) is ended at once by a
    // second signal, with the status that says which: the first write has not even given up.
    void a_second_signal_ends_a_slow_close_at_once()
    {
        Home home(false);
        seed(home.db());
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QProcess program;
        if (start_on(xvfb, program, home.path()).isEmpty() || xvfb.wait_for_window("^Nave$", 30000, &program).isEmpty())
            QFAIL(Xvfb::report(program).constData());
        forget_window_state(home.db());
        SqliteProbe holder(home.db());
        holder.exec("BEGIN EXCLUSIVE");

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY2(QTest::qWaitFor([&] { return waiting_for_the_lock(program.processId()); }, 20000),
                 "the close never waited for the database");
        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 128 + SIGTERM);
        const QByteArray err = program.readAllStandardError();
        QVERIFY2(err.contains("a second signal: ending at once") && !err.contains("not saved"), err.constData());
    }

    // Ended while the operator is in the camera dialogs: the dialogs' own event loops end
    // too, and the close is the same as ever.
    void a_signal_ends_the_program_with_a_dialog_open()
    {
        Home home(false);
        seed(home.db());
        Xvfb xvfb;
        QVERIFY2(xvfb.running(), "Xvfb did not start");
        QProcess program;
        const QString window = start_on(xvfb, program, home.path());
        if (window.isEmpty())
            QFAIL(Xvfb::report(program).constData());
        forget_window_state(home.db());
        xvfb.run("xdotool", {"windowfocus", "--sync", window});
        xvfb.run("xdotool", {"key", "--clearmodifiers", "alt+s"});
        xvfb.run("xdotool", {"key", "Return"});
        if (xvfb.wait_for_window("^Dialog$", 30000, &program).isEmpty())
            QFAIL(Xvfb::report(program).constData());

        ::kill(pid_t(program.processId()), SIGTERM);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(Store(home.db()).load_app_settings().value_or("{}").startsWith(R"({"x": 20, "y": 30)"));
    }

    // No lock file can be made on a full disk: the program says so and does not start
    // unguarded.
    void no_lock_file_no_start()
    {
        if (!g_no_tmpfs.isEmpty())
            QSKIP(qPrintable(g_no_tmpfs));
        Home home(true);
        QVERIFY(home.mounted());
        seed(home.db());
        QVERIFY(home.fill());
        QProcess program;
        program.setProcessEnvironment(headless_env(home.path()));
        program.start(VELMORA_BINARY, QStringList());
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.contains("not started: the lock file " + home.db() + ".lock cannot be made"), qPrintable(err));
    }
};

int main(int argc, char **argv)
{
    // Before QCoreApplication: a user namespace can only be entered by a process with one
    // thread.
    g_no_tmpfs = enter_private_mounts();
    QCoreApplication app(argc, argv);
    TestExit test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_exit.moc"
