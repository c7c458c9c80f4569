// What a camera that means harm costs the real program: for each of the tests' hostile
// RTSP peers (tests/support/hostile_rtsp.h: a 2 GB session description, a header line
// without end, a connection that never speaks), and for a camera that is simply not there,
// the program is started with one player on it, left to it until the peer has been cut
// off twice (or, for the silent one, while it waits on it), and ended with SIGTERM. Each
// line gives the most the program was resident (VmHWM) and the time from SIGTERM to its
// exit, the median and the worst of the runs (5 by default, or the number given).
//
// The program runs on the offscreen platform with HOME in a temporary folder. Its player
// asks the credential store for the camera's password first, so run it with the private
// keyring the tests use, from a build configured with -DVELMORA_BENCH=ON:
//   cmake --build build-bench -j2 --target bench_hostile velmora
//   scripts/with-keyring.sh build-bench/bench/bench_hostile [runs]

#include "models.h"
#include "support/hostile_rtsp.h"
#include "support/process_memory.h"
#include "support/rtsp_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

struct Run {
    double peak_mb = 0;
    double exit_ms = 0;
};

bool wait_for(const std::function<bool()> &condition, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

// One run: the program with a player on the camera at `port`, until `had_its_go` holds.
std::optional<Run> run_once(int port, const std::function<bool()> &had_its_go)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("Documents");
    const QString db = home.path() + "/Documents/velmora.db";
    {
        Store store(db);
        Camera camera;
        camera.name = "Hostile";
        camera.ip_address = "127.0.0.1";
        camera.visca_port = 9;
        camera.rtsp_port = port;
        store.add_camera(camera);
        store.save_app_settings(R"({"x": 10, "y": 10, "w": 212, "h": 700, "active_players": [1]})");
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(VELMORA_BINARY, QStringList());
    if (!program.waitForStarted() || !wait_for(had_its_go, 30000)) {
        program.kill();
        program.waitForFinished(5000);
        return std::nullopt;
    }
    Run run;
    run.peak_mb = peak_resident_mb(program.processId());
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(program.processId()), SIGTERM);
    if (!program.waitForFinished(30000))
        return std::nullopt;
    run.exit_ms = double(ending.nsecsElapsed()) / 1e6;
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void report(const char *name, const std::vector<Run> &runs, int wanted)
{
    if (runs.empty()) {
        std::printf("%-22s no run finished\n", name);
        return;
    }
    std::vector<double> peaks, exits;
    for (const Run &r : runs) {
        peaks.push_back(r.peak_mb);
        exits.push_back(r.exit_ms);
    }
    std::printf("%-22s resident at most %4.0f MB (median %4.0f)   exit after SIGTERM %5.0f ms median, %5.0f ms worst"
                "   (%zu of %d runs)\n",
                name, *std::max_element(peaks.begin(), peaks.end()), median(peaks), median(exits),
                *std::max_element(exits.begin(), exits.end()), runs.size(), wanted);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("%d runs each\n", runs);

    using Kind = HostileRtspServer::Kind;
    const struct {
        const char *name;
        std::optional<Kind> kind;
    } peers[] = {{"no camera", std::nullopt},
                 {"2 GB description", Kind::HugeDescription},
                 {"endless header line", Kind::EndlessHeader},
                 {"silent", Kind::Silent}};
    for (const auto &peer : peers) {
        std::vector<Run> done;
        for (int i = 0; i < runs; ++i) {
            std::optional<Run> run;
            if (peer.kind) {
                HostileRtspServer server(*peer.kind);
                const bool silent = *peer.kind == Kind::Silent;
                run = run_once(server.port(), [&] {
                    return silent ? server.open_now() > 0 : server.closed_by_client() >= 2;
                });
            } else {
                // Nothing listens: the player fails at once and counts down to its next try.
                QElapsedTimer since;
                since.start();
                run = run_once(free_tcp_port(), [&] { return since.hasExpired(3000); });
            }
            if (run)
                done.push_back(*run);
        }
        report(peer.name, done, runs);
    }
    return 0;
}
