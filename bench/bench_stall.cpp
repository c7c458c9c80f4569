// How long the window freezes: the longest time the GUI thread's event loop does not turn
// while the operator
//   - selects a camera in the list, once against a camera that never answers (the preset
//     speed inquiry waits for its time-out) and once against one that answers;
//   - recalls a stored preset with the run button;
//   - opens a player by checking a camera in the list, until its first picture shows;
//   - keeps 50 cameras in the list, half of them silent, while the window asks after their
//     health and position by itself: first idle, then with another camera made active, and
//     one driven and stopped, every second. Besides the stall it prints how many state
//     inquiries went out per second, on average and in the busiest second.
// Each is done several times (5 by default, or the number given as the only argument) and
// printed as one line: the median and the worst stall in milliseconds, and for the player
// also the time from the check to the first picture. An idle line first gives the floor
// that the measuring itself costs.
//
// A stall is the longest gap between two turns of the window's own event loop, seen
// through a 1 ms timer. A nested event loop (the credential store's, which also shuts out
// input) counts as not turning; the "any loop" figures count it as turning, so the two
// side by side show how much of a stall is spent in a nested loop.
//
// Everything is real: a fresh store under a temporary HOME, fake VISCA cameras on UDP
// sockets on 127.0.0.1, GStreamer's RTSP server from the tests, and the credential store,
// so it needs the private keyring that the tests use. From a build configured with
// -DVELMORA_BENCH=ON (Release for honest numbers):
//   cmake --build build-bench -j2 --target bench_stall
//   export HOME=$(mktemp -d) QT_QPA_PLATFORM=offscreen
//   scripts/with-keyring.sh build-bench/bench/bench_stall [runs]
// (it makes a temporary HOME of its own as well, so the real ~/Documents is never touched).
//
// It drives the window only through its widgets (the camera list `listView`, the preset
// list `lvPresets`, the button `btnPresetRun`) and the store's public calls, so the same
// program measures the window before and after it stops waiting on the GUI thread.

#include "forms/velmora_dlg.h"
#include "models.h"
#include "res/resources.h"
#include "support/fake_camera.h"
#include "support/rtsp_server.h"
#include "support/temp_home.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The one call that depends on how the store keeps a camera's password.
void set_password(Store &store, int camera_id, const QString &password)
{
    store.set_camera_password(camera_id, password);
}

// Watches the event loop of the thread it lives on through a 1 ms timer. Only ticks at the
// base loop level count as turns of the window's loop; ticks inside deeper (nested) loops
// count for the "any loop" figure alone.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        connect(&_timer, &QTimer::timeout, this, &StallMeter::on_tick);
        _timer.start();
    }

    // Starts a measurement now, in the loop at `base_level`; `on_turn` runs at each turn
    // of that loop until disarm().
    void arm(int base_level, std::function<void()> on_turn)
    {
        _base_level = base_level;
        _on_turn = std::move(on_turn);
        _last_turn = _last_any = Clock::now();
        _longest = _longest_any = 0;
        _armed = true;
    }
    void disarm()
    {
        _armed = false;
        _on_turn = nullptr;
    }

    double longest_ms() const { return _longest; }
    double longest_any_ms() const { return _longest_any; }

private:
    void on_tick()
    {
        if (!_armed)
            return;
        const Clock::time_point now = Clock::now();
        _longest_any = std::max(_longest_any, ms_between(_last_any, now));
        _last_any = now;
        if (QThread::currentThread()->loopLevel() > _base_level)
            return;
        _longest = std::max(_longest, ms_between(_last_turn, now));
        _last_turn = now;
        if (_on_turn)
            _on_turn();
    }

    QTimer _timer;
    bool _armed = false;
    int _base_level = 0;
    std::function<void()> _on_turn;
    Clock::time_point _last_turn;
    Clock::time_point _last_any;
    double _longest = 0;
    double _longest_any = 0;
};

struct Observation {
    double stall_ms = 0;
    double stall_any_ms = 0;
    double done_ms = 0;  // from the action until `done` first held
    bool timed_out = false;
};

// Runs `action` from inside an event loop (so that any loop it opens is a nested one),
// then keeps the loop turning until `done(ms since the action)` holds or `timeout_ms`
// passes, and reports the longest stall in between.
Observation observe(StallMeter &meter, const std::function<void()> &action,
                    const std::function<bool(double)> &done, double timeout_ms)
{
    QEventLoop loop;
    Observation result;
    Clock::time_point started;
    bool running = false;
    const int base_level = QThread::currentThread()->loopLevel() + 1;
    QTimer::singleShot(0, &loop, [&] {
        meter.arm(base_level, [&] {
            const double elapsed = ms_between(started, Clock::now());
            if (done(elapsed)) {
                result.done_ms = elapsed;
                loop.quit();
            } else if (elapsed >= timeout_ms) {
                result.timed_out = true;
                loop.quit();
            }
        });
        started = Clock::now();
        running = true;
        if (action)
            action();
    });
    loop.exec();
    meter.disarm();
    result.stall_ms = meter.longest_ms();
    result.stall_any_ms = meter.longest_any_ms();
    return result;
}

// Lets the loop turn for `duration_ms` with nothing done: settles what the last step left
// going, and measured it is the floor of every figure.
Observation idle(StallMeter &meter, double duration_ms)
{
    return observe(meter, nullptr, [duration_ms](double elapsed) { return elapsed >= duration_ms; },
                   duration_ms + 1000);
}

// A picture from the stream is on screen: a label in a window other than the main one
// shows a 16:9 pixmap (the test stream is 640 × 360; the placeholder logo is 5:3).
bool picture_shown(const QWidget *main_window)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == main_window || !window->isVisible())
            continue;
        for (const QLabel *label : window->findChildren<QLabel *>()) {
            const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
            if (!pixmap.isNull() && std::abs(double(pixmap.width()) / pixmap.height() - 16.0 / 9.0) < 0.01)
                return true;
        }
    }
    return false;
}

bool player_window_open(const QWidget *main_window)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(),
                       [main_window](QWidget *w) { return w != main_window && w->isVisible(); });
}

QModelIndex camera_row(QListView *list, const QString &name)
{
    QAbstractItemModel *model = list->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() == name)
            return index;
    }
    return {};
}

// Answers the bare preset speed inquiry 81 09 01 00 FF, and the same inquiry framed, with
// speed 5. A real camera wraps its reply in the 8-byte header; the client has read bare
// replies only, so the camera sends the reply both ways and counts as answering whichever
// the client reads. Commands get their acknowledgement and completion.
void make_answering(FakeCamera &camera)
{
    camera.set_acknowledge_commands(true);
    camera.set_on_datagram([&camera](const FakeCamera::Datagram &datagram) {
        if (datagram.payload() != QByteArray::fromHex("81090100ff"))
            return;
        const QByteArray answer = QByteArray::fromHex("905005ff");
        QByteArray wrapped = QByteArray::fromHex("0111");
        wrapped.append(char(answer.size() >> 8)).append(char(answer.size() & 0xff));
        char sequence[4];
        qToBigEndian(datagram.sequence_number(), sequence);
        wrapped.append(sequence, 4).append(answer);
        camera.reply_to(datagram, wrapped);
        camera.reply_to(datagram, answer);
    });
}

struct Figures {
    std::vector<double> stall;
    std::vector<double> stall_any;
    std::vector<double> done;
    int timed_out = 0;

    void add(const Observation &o, bool keep_done = false)
    {
        stall.push_back(o.stall_ms);
        stall_any.push_back(o.stall_any_ms);
        if (o.timed_out)
            ++timed_out;
        else if (keep_done)
            done.push_back(o.done_ms);
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double worst(const std::vector<double> &values)
{
    return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

void print(const char *scenario, const Figures &f, const char *done_label = nullptr)
{
    std::printf("%-26s stall median %7.1f ms  worst %7.1f ms   any loop %7.1f / %7.1f ms", scenario,
                median(f.stall), worst(f.stall), median(f.stall_any), worst(f.stall_any));
    if (done_label)
        std::printf("   %s median %7.1f ms  worst %7.1f ms", done_label, median(f.done), worst(f.done));
    if (f.timed_out)
        std::printf("   (%d of %zu timed out)", f.timed_out, f.stall.size());
    std::printf("\n");
    std::fflush(stdout);
}

// Answers power, model, position and zoom, acknowledges and completes commands.
void make_state_answering(FakeCamera &camera)
{
    camera.set_answers(FakeCamera::plain_answers());
    camera.set_acknowledge_commands(true);
}

// State inquiries per second over 50 cameras: the mean over the whole time, and the most
// that arrived within any one second.
struct Rate {
    double mean = 0;
    int busiest = 0;
};

Rate inquiry_rate(const std::vector<std::unique_ptr<FakeCamera>> &cameras, double seconds)
{
    std::vector<Clock::time_point> arrivals;
    for (const auto &camera : cameras)
        for (const FakeCamera::Datagram &datagram : camera->inquiries())
            arrivals.push_back(datagram.arrived);
    std::sort(arrivals.begin(), arrivals.end());
    Rate rate;
    rate.mean = arrivals.size() / seconds;
    size_t first = 0;
    for (size_t last = 0; last < arrivals.size(); ++last) {
        while (arrivals[last] - arrivals[first] >= std::chrono::seconds(1))
            ++first;
        rate.busiest = std::max(rate.busiest, int(last - first + 1));
    }
    return rate;
}

void many_cameras(StallMeter &meter, const QString &folder, int runs)
{
    constexpr int count = 50;
    constexpr double seconds = 20;
    Store store(folder + "/many.db");
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    for (int i = 0; i < count; ++i) {
        cameras.push_back(std::make_unique<FakeCamera>());
        if (i % 2 == 0)
            make_state_answering(*cameras.back());
        Camera camera;
        camera.name = QStringLiteral("Cam %1").arg(i + 1);
        camera.ip_address = "127.0.0.1";
        camera.visca_port = cameras.back()->port();
        camera.rtsp_port = 1;
        store.add_camera(camera);
    }
    VelmoraDlg window(store);
    window.show();
    window.activateWindow();
    QTest::qWaitForWindowActive(&window);
    auto *list = window.findChild<QListView *>("listView");

    for (int run = 0; run < runs; ++run) {
        for (auto &camera : cameras)
            camera->clear();
        Figures idle_figures;
        idle_figures.add(idle(meter, seconds * 1000));
        const Rate idle_rate = inquiry_rate(cameras, seconds);
        std::printf("%-26s stall %7.1f ms   any loop %7.1f ms   state inquiries %5.2f/s, busiest second %d\n",
                    "50 cameras, 25 silent", idle_figures.stall.front(), idle_figures.stall_any.front(),
                    idle_rate.mean, idle_rate.busiest);

        for (auto &camera : cameras)
            camera->clear();
        // Every second another camera is made active, and the one before driven and stopped.
        int next = 0;
        const Observation busy = observe(
            meter, nullptr,
            [&](double elapsed) {
                if (elapsed >= next * 1000.0 && elapsed < seconds * 1000) {
                    const int id = 1 + (next * 7) % count;
                    list->setCurrentIndex(list->model()->index(id - 1, 0));
                    window.motion().drive("bench", id, {next % 2 ? 4 : -4, 0});
                    window.motion().drive("bench", id, {0, 0});
                    ++next;
                }
                return elapsed >= seconds * 1000;
            },
            seconds * 1000 + 2000);
        const Rate busy_rate = inquiry_rate(cameras, seconds);
        std::printf("%-26s stall %7.1f ms   any loop %7.1f ms   state inquiries %5.2f/s, busiest second %d\n",
                    "  + a camera made active/s", busy.stall_ms, busy.stall_any_ms, busy_rate.mean, busy_rate.busiest);
        std::fflush(stdout);
    }
    window.close();
}

constexpr double select_window_ms = 800;    // the inquiry's 0.4 s time-out, and then some
constexpr double recall_window_ms = 2000;   // the recall sequence's 1.25 s, and then some
constexpr double picture_timeout_ms = 20000;

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmora_init_resources();
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TempHome home;
    Store store(home.db_path());
    bool passwords_unsaved = false;
    QObject::connect(&store, &Store::passwords_unsaved, [&] { passwords_unsaved = true; });

    FakeCamera silent;
    FakeCamera answering;
    FakeCamera video_visca;
    make_answering(answering);
    make_answering(video_visca);
    RtspServer rtsp("admin", "secret");
    if (!silent.port() || !answering.port() || !video_visca.port() || !rtsp.is_listening()) {
        std::fprintf(stderr, "bench_stall: could not start the fake cameras or the RTSP server\n");
        return 1;
    }

    auto add_camera = [&](const QString &name, const FakeCamera &visca, QVariant rtsp_port) {
        Camera camera;
        camera.name = name;
        camera.ip_address = "127.0.0.1";
        camera.visca_port = visca.port();
        camera.rtsp_port = rtsp_port;
        camera.user_name = "admin";
        const int id = store.add_camera(camera);
        set_password(store, id, "secret");
        return id;
    };
    add_camera("Silent", silent, free_tcp_port());
    const int answering_id = add_camera("Answering", answering, free_tcp_port());
    add_camera("Video", video_visca, rtsp.port());
    Preset preset;
    preset.camera_id = answering_id;
    preset.name = "Door";
    preset.number = 1;
    store.add_preset(preset);
    if (passwords_unsaved) {
        std::fprintf(stderr, "bench_stall: no credential store answers; run it under scripts/with-keyring.sh\n");
        return 1;
    }

    StallMeter meter;
    VelmoraDlg window(store);
    window.show();
    window.activateWindow();
    // The window taking the focus makes the first camera current, as at start-up.
    if (!QTest::qWaitForWindowActive(&window))
        std::fprintf(stderr, "bench_stall: the window did not become active\n");
    auto *cameras = window.findChild<QListView *>("listView");
    auto *presets = window.findChild<QListWidget *>("lvPresets");
    auto *run_preset = window.findChild<QPushButton *>("btnPresetRun");
    if (!cameras || !presets || !run_preset) {
        std::fprintf(stderr, "bench_stall: the window has no listView, lvPresets or btnPresetRun\n");
        return 1;
    }
    idle(meter, 1000);  // whatever the window starts by itself (the first camera's inquiry)

    std::printf("bench_stall: %d runs each; stall = longest time the window's event loop did not turn\n", runs);

    Figures floor;
    for (int i = 0; i < runs; ++i)
        floor.add(idle(meter, 500));
    print("idle (floor)", floor);

    const auto select = [&](const QString &name) {
        const QModelIndex row = camera_row(cameras, name);
        return observe(meter, [&] { cameras->setCurrentIndex(row); },
                       [](double elapsed) { return elapsed >= select_window_ms; }, select_window_ms + 1000);
    };
    Figures to_silent;
    Figures to_answering;
    if (cameras->currentIndex() == camera_row(cameras, "Answering"))
        select("Silent");
    for (int i = 0; i < runs; ++i) {
        to_answering.add(select("Answering"));
        to_silent.add(select("Silent"));
    }
    print("select camera, silent", to_silent);
    print("select camera, answering", to_answering);

    select("Answering");
    Figures recall;
    for (int i = 0; i < runs; ++i) {
        presets->setCurrentRow(0);
        recall.add(observe(meter, [&] { run_preset->click(); },
                           [](double elapsed) { return elapsed >= recall_window_ms; }, recall_window_ms + 1000));
        answering.settle();
    }
    print("recall preset", recall);

    Figures open_player;
    for (int i = 0; i < runs; ++i) {
        const QModelIndex video_row = camera_row(cameras, "Video");
        open_player.add(observe(meter, [&] { cameras->model()->setData(video_row, Qt::Checked, Qt::CheckStateRole); },
                                [&](double) { return picture_shown(&window); }, picture_timeout_ms),
                        true);
        observe(meter, [&] { cameras->model()->setData(video_row, Qt::Unchecked, Qt::CheckStateRole); },
                [&](double) { return !player_window_open(&window); }, 10000);
        idle(meter, 300);
    }
    print("open player", open_player, "first picture");

    window.close();
    many_cameras(meter, home.path(), std::max(1, runs / 5));
    return 0;
}
