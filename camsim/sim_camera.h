#pragma once
// One simulated PTZ camera's VISCA side: takes a datagram, changes the camera's state and
// says what goes back, to whom, and one console line of what it did. No sockets and no
// clock of its own: the caller passes the time (seconds, monotonic) and an opaque tag for
// the sender, so that a test drives it with a simulated clock and no network.
//
// Not thread-safe: the program guards each camera with a mutex, since the frame producer
// reads the position while datagrams change it.

#include "motion_model.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace camsim {

struct Request;

// How replies are framed: like the request (the default), always wrapped, always bare, or
// not at all (a camera that has gone deaf on the reply path).
enum class ReplyMode { Match, Wrap, Bare, Silent };
std::optional<ReplyMode> reply_mode_from_name(const QString &name);

struct Outgoing {
    uint64_t peer = 0;
    QByteArray datagram;
};

// What the picture shows: where the head points and the on-screen text while the
// information display is on, how far out of focus and how bright it is.
struct View {
    Position position;
    bool display_on = true;
    QString name;
    int recalled_memory = -1;  // shown as "MEMORY n" until the head is moved by hand
    double blur = 0;            // pixels of a 720-line picture; 0 is sharp
    double exposure_stops = 0;  // brighter above 0, darker below
    bool power_on = true;       // in standby the picture is dark
};

// The lens and picture settings, in the values the VISCA inquiries answer with.
namespace lens {
// Focus positions run from 0x1000 (far end) to 0xC000 (near end); the scene is in focus at
// in_focus(zoom), which moves nearer as the lens zooms in.
constexpr int focus_far_end = 0x1000, focus_near_end = 0xC000;
double in_focus(double zoom);
// Standard focus speed, and the variable speed p (0..7), in positions per second.
constexpr double focus_standard_rate = 0x2000;
inline double focus_rate(int p) { return 0x600 * (p + 1); }
constexpr int iris_max = 0x11, iris_default = 0x0B;
constexpr int gain_min = 0x01, gain_max = 0x0F, gain_default = 0x01;
// Exposure modes: full auto, manual, shutter priority, iris priority, bright.
constexpr uint8_t full_auto = 0x00, manual = 0x03, shutter_priority = 0x0A, iris_priority = 0x0B, bright = 0x0D;
// The camera's identity in the version inquiry's answer.
constexpr uint16_t vendor = 0x564D, model = 0x0001, rom = 0x0100;
}  // namespace lens

class SimCamera {
public:
    static constexpr int memory_count = 256;
    static constexpr int default_preset_speed = 10;

    SimCamera(int number, ReplyMode mode = ReplyMode::Match);

    struct Outcome {
        QList<Outgoing> replies;
        QString log;
    };
    Outcome handle(const QByteArray &datagram, double now, uint64_t peer);

    // Completions of homes and recalls that have arrived by `now`, each with its log line.
    struct Due {
        QList<Outgoing> replies;
        QStringList log;
    };
    Due due(double now);
    // When the next pending completion falls due, if one is pending.
    std::optional<double> next_due() const;

    View view(double now) const;
    int number() const { return _number; }
    int preset_speed() const { return _preset_speed; }
    int focus_direction() const { return _focus_direction; }
    bool focus_auto() const { return _focus_auto; }
    int focus_position(double now) const;
    uint8_t exposure_mode() const { return _exposure_mode; }
    int iris() const { return _iris; }
    int gain() const { return _gain; }
    int white_balance() const { return _white_balance; }
    bool power_on() const { return _power_on; }
    std::optional<Position> memory(int n) const;

private:
    struct Pending {
        uint64_t peer = 0;
        bool wrapped = false;
        uint32_t sequence = 0;
        double at = 0;
        QString what;
    };
    struct Step;  // the result of one VISCA message: replies and a description

    Step _execute(const QByteArray &message, double now);
    Step _drive(const QByteArray &message, double now);
    Step _memory(int action, int n, double now);
    Step _lens(const QByteArray &message, double now);
    Step _lens_inquiry(const QByteArray &message, double now);
    void _drive_focus(double now, double rate);
    void _start_travel(const Position &target, double now, const QString &what);
    void _interrupt_travel(double now);
    Due _complete(const Pending &pending, bool cut_short) const;
    QByteArray _frame(const QByteArray &visca, const Request &request) const;
    QString _check_sequence(const Request &request);

    int _number;
    ReplyMode _mode;
    MotionModel _motion;
    std::array<std::optional<Position>, memory_count> _memories{};
    int _preset_speed = default_preset_speed;
    int _focus_direction = 0;
    bool _focus_auto = true;
    // The manual focus: where it was at _focus_start, and its rate since (+ nearer).
    double _focus_origin = 0, _focus_start = 0, _focus_rate = 0;
    uint8_t _exposure_mode = lens::full_auto;
    int _iris = lens::iris_default;
    int _gain = lens::gain_default;
    int _white_balance = 0;
    bool _power_on = true;
    bool _display_on = true;
    int _recalled_memory = -1;

    // The camera ignores sequence numbers until it has seen a RESET; after it, the first
    // command carries 1 and each next one the number after the previous.
    bool _sequence_checked = false;
    uint32_t _expected_sequence = 1;

    // The home or recall whose completion goes out when the head arrives, and the request
    // it answers (whose form and number the completion repeats).
    std::optional<Pending> _pending;
    Due _cut_short;  // completions of travels that a new motion ended early
    const Request *_current = nullptr;
    uint64_t _current_peer = 0;
};

}  // namespace camsim
