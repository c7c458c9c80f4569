// Stick to datagram: the time from a pad's stick moving to the camera receiving the drive
// command it asks for, through the whole program's path: SDL (a virtual pad, read by the
// pad reader on its thread), the queued hand-over to the GUI thread, the mapping, motion
// control and the VISCA client's send, to a fake camera's socket on 127.0.0.1 whose own
// thread stamps each arrival.
//
// The stick is moved between positions that each ask for another speed, a move every
// 80 ms (motion control sends a camera at most about 20 datagrams a second, so moves any
// closer would measure that limit instead). Prints the median, the 90th and 99th
// percentiles and the worst, in milliseconds, over the moves (300 by default, or the
// number given as the only argument). Aim: under 15 ms, one poll period plus the send.
//
// From a build configured with -DVELMORA_BENCH=ON (Release for honest numbers):
//   cmake --build build-bench -j2 --target bench_pad_latency
//   HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen scripts/with-keyring.sh build-bench/bench/bench_pad_latency [moves]
// (it makes a temporary HOME of its own as well, so the real ~/Documents is never touched).

#include "forms/pad_wiring.h"
#include "forms/velmora_dlg.h"
#include "gamepad/pad_reader.h"
#include "models.h"
#include "res/resources.h"
#include "support/fake_camera.h"
#include "support/temp_home.h"
#include "support/virtual_pad.h"

#include <QApplication>
#include <QListView>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> sorted, double p)
{
    const size_t i = std::min(sorted.size() - 1, static_cast<size_t>(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int moves = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
    velmora_init_resources();
    TempHome home;
    Store store(home.db_path());
    FakeCamera camera;
    Camera record;
    record.name = "Bench";
    record.ip_address = camera.address();
    record.visca_port = int(camera.port());
    store.add_camera(record);

    VelmoraDlg window(store);
    window.show();
    auto *list = window.findChild<QListView *>("listView");
    list->setCurrentIndex(list->model()->index(0, 0));
    auto *pads = window.findChild<PadWiring *>();
    if (!pads || window.active_cam_id() != 1) {
        std::fprintf(stderr, "no active camera or no pads in the window\n");
        return 1;
    }
    // The reader starts a moment after the window; a pad made before SDL is up would race
    // SDL's start.
    Gamepads &gamepads = pads->gamepads();
    if (!QTest::qWaitFor([&] { return gamepads.ready() || !gamepads.unavailable_reason().isEmpty(); }, 10000) ||
        !gamepads.ready()) {
        std::fprintf(stderr, "gamepads unavailable: %s\n", qPrintable(gamepads.unavailable_reason()));
        return 1;
    }
    VirtualPad pad;
    if (!QTest::qWaitFor([&] { return gamepads.info(pad.instance_id()).has_value(); }, 10000)) {
        std::fprintf(stderr, "the pad was not seen\n");
        return 1;
    }
    camera.settle();
    camera.clear();

    // Full right, half right, full left, a quarter up: each a new speed, none the centre.
    // The moves come from a timer in the window's own event loop, which sleeps until the
    // next event as the program's does (QTest's waits nap 10 ms at a time, which would be
    // measured instead).
    const int16_t positions[][2] = {{32767, 0}, {18841, 0}, {-32768, 0}, {0, -12000}};
    std::vector<Clock::time_point> moved;
    QEventLoop loop;
    QTimer mover;
    mover.setTimerType(Qt::PreciseTimer);
    mover.setInterval(80);
    QObject::connect(&mover, &QTimer::timeout, [&] {
        if (int(moved.size()) == moves) {
            mover.stop();
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            return;
        }
        const auto &p = positions[moved.size() % std::size(positions)];
        moved.push_back(Clock::now());
        pad.set_stick(p[0], p[1]);
    });
    mover.start();
    loop.exec();
    pad.set_stick(0, 0);

    // Each move against the first datagram that arrived after it.
    const QList<FakeCamera::Datagram> received = camera.received();
    std::vector<double> ms;
    int next = 0;
    for (size_t i = 0; i < moved.size(); ++i) {
        while (next < received.size() && received.at(next).arrived < moved[i])
            ++next;
        if (next == received.size() || (i + 1 < moved.size() && received.at(next).arrived >= moved[i + 1])) {
            std::fprintf(stderr, "move %zu: no datagram before the next move\n", i);
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(received.at(next).arrived - moved[i]).count());
    }

    std::sort(ms.begin(), ms.end());
    std::printf("stick to datagram over %zu moves (poll every %d ms): median %.2f ms, p90 %.2f ms, "
                "p99 %.2f ms, worst %.2f ms\n",
                ms.size(), PadReader::poll_ms, percentile(ms, 0.5), percentile(ms, 0.9), percentile(ms, 0.99),
                ms.back());
    return 0;
}
