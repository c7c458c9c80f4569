/*
 * Simulates one VISCA-driven PTZ camera. handle parses each datagram, handles RESET control
 * messages, checks sequence numbers and termination, then runs the command through _execute and
 * its helpers (_drive, _memory, _lens, _lens_inquiry), returning framed replies and one log line.
 * Position comes from _motion, sampled at a given time. Home and memory recall start a travel
 * whose completion waits in _pending, which due releases on arrival; if another move interrupts
 * it, the cut-short completion is gathered in _cut_short and sent ahead of the new command's
 * replies. ReplyMode decides how replies are framed, and view turns position, focus error and
 * exposure into what the renderer draws.
 */
#include "sim_camera.h"

#include "visca_frame.h"

#include <algorithm>
#include <cmath>

namespace camsim {

namespace {

// Upper-case hex bytes separated by spaces, e.g. bytes 0x81 0x01 give "81 01".
QString spaced_hex(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

// The four fixed replies are named in the log; any other reply is shown as hex.
QString describe(const QByteArray &visca)
{
    if (visca == reply::ack)
        return QStringLiteral("ACK");
    if (visca == reply::completion)
        return QStringLiteral("completion");
    if (visca == reply::syntax_error)
        return QStringLiteral("syntax error");
    if (visca == reply::length_error)
        return QStringLiteral("length error");
    return spaced_hex(visca);
}

// Reads a byte as unsigned, so 0xFF compares as 255 rather than -1; callers check the size first.
uint8_t at(const QByteArray &bytes, int i) { return static_cast<uint8_t>(bytes[i]); }

// Four nibbles 0p 0q 0r 0s, most significant first.
QByteArray nibbles(uint16_t value)
{
    // Shifts 12, 8, 4, 0 put one nibble in each low half-byte: 0x2200 gives 02 02 00 00.
    QByteArray out;
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(char((value >> shift) & 0x0F));
    return out;
}

// Positions as the camera reports them: 51.2 steps per degree (so +170° is 0x2200 and
// -170° is 0xDE00, two's complement), zoom 0x0000 at 1× to 0x4000 at 20×, even in
// logarithmic steps of magnification.
uint16_t angle_steps(double degrees) { return static_cast<uint16_t>(static_cast<int16_t>(std::lround(degrees * 51.2))); }
// The zoom is mapped logarithmically: 1× gives 0, limits::zoom_max gives 0x4000, and the geometric
// midpoint √zoom_max gives 0x2000.
uint16_t zoom_steps(double zoom)
{
    return static_cast<uint16_t>(std::lround(0x4000 * std::log2(zoom) / std::log2(limits::zoom_max)));
}

// The speed byte as the camera reads it: binary, below 0x01 or above the top taken as
// the nearest end, with a note for the console.
int speed_byte(uint8_t byte, int top, const char *axis, QStringList &notes)
{
    // For example, a byte of 0x00 is used as 0x01 and a byte above top is used as top, and each of
    // these adds a note.
    if (byte >= 1 && byte <= top)
        return byte;
    const int used = byte < 1 ? 1 : top;
    notes << QStringLiteral("%1 speed 0x%2 out of 0x01..0x%3, taken as 0x%4")
                 .arg(QLatin1String(axis))
                 .arg(byte, 2, 16, QLatin1Char('0'))
                 .arg(top, 2, 16, QLatin1Char('0'))
                 .arg(used, 2, 16, QLatin1Char('0'));
    return used;
}

const char *direction_name(int pan, int tilt)
{
    static const char *names[3][3] = {{"down-left", "left", "up-left"},
                                      {"down", "stop", "up"},
                                      {"down-right", "right", "up-right"}};
    // Rows are indexed by pan (-1 to 1) and columns by tilt (-1 to 1): pan 1 with tilt 1 gives
    // "up-right", and 0 with 0 gives "stop".
    return names[pan + 1][tilt + 1];
}

}  // namespace

// Names must match exactly; any other text, including a different case, gives nullopt.
std::optional<ReplyMode> reply_mode_from_name(const QString &name)
{
    if (name == QLatin1String("match"))
        return ReplyMode::Match;
    if (name == QLatin1String("wrap"))
        return ReplyMode::Wrap;
    if (name == QLatin1String("bare"))
        return ReplyMode::Bare;
    if (name == QLatin1String("silent"))
        return ReplyMode::Silent;
    return std::nullopt;
}

// One command's result: the replies in the order they are sent, the log text, any notes, and
// whether the completion comes later.
struct SimCamera::Step {
    QList<QByteArray> visca;
    QString what;
    QStringList notes;
    bool deferred = false;  // the completion goes out when the head arrives
};

SimCamera::SimCamera(int number, ReplyMode mode) : _number(number), _mode(mode) {}

// Match mirrors how the request arrived, wrapped or bare. Silent returns an empty array, which
// callers take as nothing to send.
QByteArray SimCamera::_frame(const QByteArray &visca, const Request &request) const
{
    switch (_mode) {
    case ReplyMode::Match:
        return request.wrapped ? wrap_reply(visca, request.sequence) : visca;
    case ReplyMode::Wrap:
        return wrap_reply(visca, request.sequence);
    case ReplyMode::Bare:
        return visca;
    case ReplyMode::Silent:
        break;
    }
    return {};
}

// A note is produced only once a RESET has set _sequence_checked. The expectation always moves to
// one past the sequence received, so a single gap gives one note rather than a note on every later
// request. For example, expecting 5 and receiving 7 logs "seq 7 does not follow 4 (expected 5)"
// and then expects 8.
QString SimCamera::_check_sequence(const Request &request)
{
    QString note;
    if (_sequence_checked && request.sequence != _expected_sequence)
        note = QStringLiteral("seq %1 does not follow %2 (expected %3)")
                   .arg(request.sequence)
                   .arg(_expected_sequence - 1)
                   .arg(_expected_sequence);
    _expected_sequence = request.sequence + 1;
    return note;
}

SimCamera::Outcome SimCamera::handle(const QByteArray &datagram, double now, uint64_t peer)
{
    Outcome outcome;
    const QString cam = QStringLiteral("cam %1 ").arg(_number);
    const std::optional<Request> parsed = parse_datagram(datagram);
    // A datagram that cannot be parsed gets no reply; only its first 16 bytes are logged.
    if (!parsed) {
        outcome.log = cam + QStringLiteral("ignored %1 bytes that are not VISCA: %2")
                                .arg(datagram.size())
                                .arg(spaced_hex(datagram.left(16)));
        return outcome;
    }
    const Request &request = *parsed;
    const QString head = cam + (request.wrapped ? QStringLiteral("seq %1 ").arg(request.sequence)
                                                : QStringLiteral("bare "));

    if (request.kind == Request::Kind::Control) {
        // Only payload 0x01 with a consistent length counts as RESET; it restarts the sequence
        // check at 1. Its reply is built by control_reply rather than _frame, so every mode except
        // Silent sends it.
        if (request.payload == QByteArray(1, char(0x01)) && request.length_matches()) {
            _sequence_checked = true;
            _expected_sequence = 1;
            const bool silent = _mode == ReplyMode::Silent;
            if (!silent)
                outcome.replies << Outgoing{peer, control_reply(request.sequence)};
            outcome.log = head + QStringLiteral("RESET → ") +
                          (silent ? QStringLiteral("nothing (silent)") : QStringLiteral("RESET reply"));
        } else {
            outcome.log = head + QStringLiteral("control message %1 not understood → nothing")
                                     .arg(spaced_hex(request.payload));
        }
        return outcome;
    }
    // Payload types other than control and command get no reply at all.
    if (request.kind == Request::Kind::OtherType) {
        outcome.log = head + QStringLiteral("payload type %1 not handled → nothing")
                                 .arg(request.payload_type, 4, 16, QLatin1Char('0'));
        return outcome;
    }

    QStringList notes;
    // Only wrapped requests carry a sequence number worth checking.
    if (request.wrapped) {
        const QString note = _check_sequence(request);
        if (!note.isEmpty())
            notes << note;
    }

    Step step;
    const QByteArray &message = request.payload;
    // A bad length field is checked before termination; both cases are answered with a length
    // error.
    if (!request.length_matches()) {
        step.what = QStringLiteral("length field %1 for %2 bytes")
                        .arg(request.length_field)
                        .arg(message.size());
        step.visca << reply::length_error;
    } else if (message.size() < 3 || at(message, message.size() - 1) != 0xFF) {
        step.what = QStringLiteral("unterminated message %1").arg(spaced_hex(message.left(16)));
        step.visca << reply::length_error;
    } else {
        // _current points at this local request only while _execute runs. This lets _start_travel
        // record the peer and framing of the command whose completion is deferred, and it is
        // cleared before the request goes out of scope.
        _current = &request;
        _current_peer = peer;
        step = _execute(message, now);
        _current = nullptr;
        // A command that _execute does not recognise leaves visca empty and is answered with a
        // syntax error.
        if (step.visca.isEmpty())
            step.visca << reply::syntax_error;
    }

    // A head that is moved again before it arrives answers the earlier command at once.
    outcome.replies << _cut_short.replies;
    // _cut_short is filled by _interrupt_travel during _execute, and it is reset here so the next
    // datagram does not send it again.
    notes << _cut_short.log;
    _cut_short = Due{};

    QStringList said;
    for (const QByteArray &visca : step.visca) {
        said << describe(visca);
        // In Silent mode the framed reply is empty, so nothing is sent, but the log still lists
        // what would have been.
        const QByteArray framed = _frame(visca, request);
        if (!framed.isEmpty())
            outcome.replies << Outgoing{peer, framed};
    }
    // The deferred completion is sent later by due, or cut short by the next move.
    if (step.deferred)
        said << QStringLiteral("completion on arrival");
    const QString replies =
        _mode == ReplyMode::Silent ? QStringLiteral("nothing (silent; would be %1)").arg(said.join(QStringLiteral(", ")))
                                   : said.join(QStringLiteral(", "));
    outcome.log = head + step.what + QStringLiteral(" → ") + replies;
    notes << step.notes;
    if (!notes.isEmpty())
        outcome.log += QStringLiteral("  [") + notes.join(QStringLiteral("; ")) + QLatin1Char(']');
    return outcome;
}

// Dispatches on the category byte (0x01 for commands, 0x09 for inquiries), then on the exact
// length and the following bytes. A message that matches nothing returns with an empty visca list,
// which handle answers with a syntax error.
SimCamera::Step SimCamera::_execute(const QByteArray &m, double now)
{
    Step step;
    auto done_at_once = [&](const QString &what) {
        step.what = what;
        step.visca << reply::ack << reply::completion;
    };
    auto answer = [&](const QString &what, const QByteArray &data) {
        step.what = what;
        // Inquiry answers take the form 90 50, then the data bytes, then FF.
        step.visca << QByteArray::fromHex("9050").append(data).append(char(0xFF));
    };
    const int n = m.size();
    // The first byte must be 8x, an address byte, and at least 4 bytes must be present.
    if ((at(m, 0) & 0xF0) != 0x80 || n < 4) {
        step.what = QStringLiteral("unknown message %1").arg(spaced_hex(m));
        return step;
    }
    const uint8_t category = at(m, 1);
    if (category == 0x01 && n == 9 && at(m, 2) == 0x06 && at(m, 3) == 0x01)
        return _drive(m, now);
    // Home travels to pan 0 and tilt 0 but keeps the current zoom. Only the ACK goes out now; the
    // completion waits for arrival.
    if (category == 0x01 && n == 5 && at(m, 2) == 0x06 && at(m, 3) == 0x04) {
        _start_travel({0, 0, _motion.position(now).zoom}, now, QStringLiteral("home"));
        step.what = QStringLiteral("home");
        step.visca << reply::ack;
        step.deferred = true;
        return step;
    }
    // The argument is 00 for stop, 02 for tele, 03 for wide, or 2p/3p for tele/wide at speed p
    // from 0 to 7. For example, 0x25 is tele at speed 5, while 0x02 is tele at standard_zoom_p.
    if (category == 0x01 && n == 6 && at(m, 2) == 0x04 && at(m, 3) == 0x07) {
        const uint8_t arg = at(m, 4);
        const int high = arg >> 4, p = arg & 0x0F;
        if (arg == 0x00 || arg == 0x02 || arg == 0x03 || ((high == 2 || high == 3) && p <= 7)) {
            const int direction = arg == 0x00 ? 0 : (arg == 0x02 || high == 2) ? 1 : -1;
            const int speed = (high == 2 || high == 3) ? p : standard_zoom_p;
            _motion.drive_zoom(now, direction, zoom_rate(speed));
            done_at_once(direction == 0 ? QStringLiteral("zoom stop")
                                        : QStringLiteral("zoom %1 %2")
                                              .arg(direction > 0 ? QLatin1String("tele") : QLatin1String("wide"))
                                              .arg(high >= 2 ? QStringLiteral("speed %1").arg(p) : QStringLiteral("standard")));
        } else {
            step.what = QStringLiteral("zoom with unknown argument %1").arg(spaced_hex(m));
        }
        return step;
    }
    // Focus uses the same argument encoding as zoom, with far in place of tele and near in place
    // of wide.
    if (category == 0x01 && n == 6 && at(m, 2) == 0x04 && at(m, 3) == 0x08) {
        const uint8_t arg = at(m, 4);
        const int high = arg >> 4, p = arg & 0x0F;
        if (arg == 0x00 || arg == 0x02 || arg == 0x03 || ((high == 2 || high == 3) && p <= 7)) {
            _focus_direction = arg == 0x00 ? 0 : (arg == 0x02 || high == 2) ? 1 : -1;
            const double rate = high >= 2 ? lens::focus_rate(p) : lens::focus_standard_rate;
            // Far lowers the position, near raises it; in auto focus the lens is not the
            // operator's to move.
            if (!_focus_auto)
                _drive_focus(now, -_focus_direction * rate);
            done_at_once((_focus_direction == 0 ? QStringLiteral("focus stop")
                                                : _focus_direction > 0 ? QStringLiteral("focus far")
                                                                       : QStringLiteral("focus near"))
                         + (_focus_auto && _focus_direction ? QStringLiteral(" (auto focus: lens kept)") : QString()));
        } else {
            step.what = QStringLiteral("focus with unknown argument %1").arg(spaced_hex(m));
        }
        return step;
    }
    // Byte 4 is the action (0 reset, 1 set, 2 recall) and byte 5 is the memory number.
    if (category == 0x01 && n == 7 && at(m, 2) == 0x04 && at(m, 3) == 0x3F && at(m, 4) <= 0x02)
        return _memory(at(m, 4), at(m, 5), now);
    if (category == 0x01 && n == 6 && at(m, 2) == 0x04 && at(m, 3) == 0x00 && (at(m, 4) == 0x02 || at(m, 4) == 0x03)) {
        _power_on = at(m, 4) == 0x02;
        done_at_once(_power_on ? QStringLiteral("power on") : QStringLiteral("power standby"));
        return step;
    }
    // Other 01 04 commands go to _lens. If _lens leaves the description empty, the message falls
    // through to the checks below.
    if (category == 0x01 && at(m, 2) == 0x04) {
        Step lens = _lens(m, now);
        if (!lens.what.isEmpty())
            return lens;
    }
    if (category == 0x09 && n == 5 && at(m, 2) == 0x04 && at(m, 3) == 0x00) {
        answer(QStringLiteral("power inquiry (%1)").arg(_power_on ? QLatin1String("on") : QLatin1String("standby")),
               QByteArray(1, char(_power_on ? 0x02 : 0x03)));
        return step;
    }
    if (category == 0x09 && n == 5 && at(m, 2) == 0x00 && at(m, 3) == 0x02) {
        QByteArray version;
        // The vendor, model and ROM words go out high byte first, followed by one byte 0x02.
        for (const uint16_t word : {lens::vendor, lens::model, lens::rom})
            version.append(char(word >> 8)).append(char(word & 0xFF));
        answer(QStringLiteral("version inquiry"), version.append(char(0x02)));
        return step;
    }
    // A 09 04 inquiry that _lens_inquiry does not know falls through to the position inquiries
    // below.
    if (category == 0x09 && at(m, 2) == 0x04) {
        Step lens = _lens_inquiry(m, now);
        if (!lens.what.isEmpty())
            return lens;
    }
    if (category == 0x01 && n == 5 && at(m, 2) == 0x01) {
        // The preset speed byte carries the value's decimal digits (10 is 0x10).
        const uint8_t byte = at(m, 3);
        // For example, 0x24 means 24, while 0x1A is rejected because A is not a decimal digit.
        const int tens = byte >> 4, units = byte & 0x0F;
        if (tens > 9 || units > 9) {
            step.what = QStringLiteral("preset speed byte 0x%1 is not two decimal digits").arg(byte, 2, 16, QLatin1Char('0'));
            return step;
        }
        const int value = tens * 10 + units;
        _preset_speed = std::clamp(value, preset_speed_min, preset_speed_max);
        if (_preset_speed != value)
            step.notes << QStringLiteral("preset speed %1 out of %2..%3, taken as %4")
                              .arg(value).arg(preset_speed_min).arg(preset_speed_max).arg(_preset_speed);
        done_at_once(QStringLiteral("preset speed %1").arg(_preset_speed));
        return step;
    }
    if (category == 0x01 && n == 7 && at(m, 2) == 0x7E && at(m, 3) == 0x01 && at(m, 4) == 0x18 &&
        (at(m, 5) == 0x02 || at(m, 5) == 0x03)) {
        _display_on = at(m, 5) == 0x02;
        done_at_once(_display_on ? QStringLiteral("information display on")
                                 : QStringLiteral("information display off"));
        return step;
    }
    if (category == 0x09 && n == 5 && at(m, 2) == 0x01 && at(m, 3) == 0x00) {
        const int s = _preset_speed;
        // Encodes the speed back as decimal digits, so 24 becomes 0x24.
        answer(QStringLiteral("preset speed inquiry"), QByteArray(1, char((s / 10) << 4 | (s % 10))));
        return step;
    }
    if (category == 0x09 && n == 5 && at(m, 2) == 0x06 && at(m, 3) == 0x12) {
        const Position p = _motion.position(now);
        answer(QStringLiteral("pan-tilt position inquiry (%1°, %2°)").arg(p.pan, 0, 'f', 1).arg(p.tilt, 0, 'f', 1),
               nibbles(angle_steps(p.pan)) + nibbles(angle_steps(p.tilt)));
        return step;
    }
    if (category == 0x09 && n == 5 && at(m, 2) == 0x04 && at(m, 3) == 0x47) {
        const Position p = _motion.position(now);
        answer(QStringLiteral("zoom position inquiry (%1×)").arg(p.zoom, 0, 'f', 1), nibbles(zoom_steps(p.zoom)));
        return step;
    }
    step.what = QStringLiteral("unknown command %1").arg(spaced_hex(m));
    return step;
}

double lens::in_focus(double zoom)
{
    // The in-focus position rises with log zoom, from 0x3000 at 1× to 0x3000 + 0x1800 = 0x4800 at
    // zoom_max. A zoom below 1× counts as 1×.
    return 0x3000 + 0x1800 * std::log2(std::max(zoom, 1.0)) / std::log2(limits::zoom_max);
}

// In auto focus the lens always sits at the in-focus position for the current zoom. In manual
// focus it moves linearly from _focus_origin at _focus_rate per unit of time, clamped between the
// far and near ends, and a time before _focus_start counts as no movement. For example, an origin
// of 0x3000 at a rate of -256 gives 0x2E00 two units later, if that is within the ends.
int SimCamera::focus_position(double now) const
{
    if (_focus_auto)
        return static_cast<int>(std::lround(lens::in_focus(_motion.position(now).zoom)));
    const double value = _focus_origin + _focus_rate * std::max(0.0, now - _focus_start);
    return static_cast<int>(std::lround(std::clamp(value, double(lens::focus_far_end), double(lens::focus_near_end))));
}

void SimCamera::_drive_focus(double now, double rate)
{
    // The motion is rebased at the current position, so a new rate continues from where the lens
    // is instead of jumping.
    _focus_origin = focus_position(now);
    _focus_start = now;
    _focus_rate = rate;
}

// Focus mode and one-push focus, exposure with iris and gain, white balance. An empty
// description: not one of these.
SimCamera::Step SimCamera::_lens(const QByteArray &m, double now)
{
    Step step;
    const int n = m.size();
    const uint8_t what = at(m, 3);
    const uint8_t arg = n > 4 ? at(m, 4) : 0;
    auto done = [&](const QString &text) {
        step.what = text;
        step.visca << reply::ack << reply::completion;
        return step;
    };
    // Argument 00 restores the default, 02 steps up by one and 03 steps down by one, clamped to
    // the range. An iris already at iris_max stays there on "up".
    auto nudge = [&](int &value, int low, int high, int reset, const char *name) {
        if (arg == 0x00)
            value = reset;
        else
            value = std::clamp(value + (arg == 0x02 ? 1 : -1), low, high);
        return done(QStringLiteral("%1 %2 (now 0x%3)")
                        .arg(QLatin1String(name))
                        .arg(arg == 0x00 ? QLatin1String("reset") : arg == 0x02 ? QLatin1String("up") : QLatin1String("down"))
                        .arg(value, 2, 16, QLatin1Char('0')));
    };
    if (n == 6 && what == 0x38 && (arg == 0x02 || arg == 0x03)) {
        // Taking manual focus keeps the lens where the auto focus had it.
        const int position = focus_position(now);
        _focus_auto = arg == 0x02;
        _focus_origin = position;
        _focus_start = now;
        _focus_rate = 0;
        return done(_focus_auto ? QStringLiteral("auto focus") : QStringLiteral("manual focus"));
    }
    if (n == 6 && what == 0x18 && (arg == 0x01 || arg == 0x02)) {
        // In auto focus these set nothing, since focus_position ignores the stored manual values.
        if (!_focus_auto) {
            _focus_origin = arg == 0x01 ? lens::in_focus(_motion.position(now).zoom) : lens::focus_far_end;
            _focus_start = now;
            _focus_rate = 0;
        }
        return done(arg == 0x01 ? QStringLiteral("one-push focus") : QStringLiteral("focus to infinity"));
    }
    if (n == 6 && what == 0x39) {
        if (arg != lens::full_auto && arg != lens::manual && arg != lens::shutter_priority
            && arg != lens::iris_priority && arg != lens::bright)
            return Step{{}, QStringLiteral("exposure mode 0x%1 unknown").arg(arg, 2, 16, QLatin1Char('0')), {}, false};
        _exposure_mode = arg;
        return done(QStringLiteral("exposure mode 0x%1").arg(arg, 2, 16, QLatin1Char('0')));
    }
    if (n == 6 && what == 0x0B && (arg == 0x00 || arg == 0x02 || arg == 0x03))
        return nudge(_iris, 0, lens::iris_max, lens::iris_default, "iris");
    if (n == 6 && what == 0x0C && (arg == 0x00 || arg == 0x02 || arg == 0x03))
        return nudge(_gain, lens::gain_min, lens::gain_max, lens::gain_default, "gain");
    // Bytes 6 and 7 carry the value as two nibbles: 00 00 01 02 gives 0x12. Iris is capped at
    // iris_max and gain is clamped to its range.
    if (n == 9 && (what == 0x4B || what == 0x4C) && arg == 0 && at(m, 5) == 0 && at(m, 6) <= 0x0F && at(m, 7) <= 0x0F) {
        const int value = at(m, 6) << 4 | at(m, 7);
        if (what == 0x4B)
            _iris = std::min(value, lens::iris_max);
        else
            _gain = std::clamp(value, lens::gain_min, lens::gain_max);
        return done(QStringLiteral("%1 direct 0x%2").arg(what == 0x4B ? QLatin1String("iris") : QLatin1String("gain"))
                        .arg(what == 0x4B ? _iris : _gain, 2, 16, QLatin1Char('0')));
    }
    if (n == 6 && what == 0x35 && arg <= 0x05) {
        _white_balance = arg;
        return done(QStringLiteral("white balance mode %1").arg(arg));
    }
    if (n == 6 && what == 0x10 && arg == 0x05)
        return done(QStringLiteral("white balance one-push trigger"));
    return step;
}

SimCamera::Step SimCamera::_lens_inquiry(const QByteArray &m, double now)
{
    Step step;
    // Only 5-byte inquiries are answered here; any other returns an empty description so _execute
    // keeps looking.
    if (m.size() != 5)
        return step;
    auto answer = [&](const QString &what, const QByteArray &data) {
        step.what = what;
        step.visca << QByteArray::fromHex("9050").append(data).append(char(0xFF));
        return step;
    };
    // A two-nibble value is padded to four bytes, so 0x12 goes out as 00 00 01 02.
    auto step_bytes = [](int value) { return QByteArray::fromHex("0000").append(char(value >> 4)).append(char(value & 0x0F)); };
    switch (at(m, 3)) {
    case 0x38:
        return answer(QStringLiteral("focus mode inquiry"), QByteArray(1, char(_focus_auto ? 0x02 : 0x03)));
    case 0x48:
        return answer(QStringLiteral("focus position inquiry (0x%1)").arg(focus_position(now), 4, 16, QLatin1Char('0')),
                      nibbles(static_cast<uint16_t>(focus_position(now))));
    case 0x39:
        return answer(QStringLiteral("exposure mode inquiry"), QByteArray(1, char(_exposure_mode)));
    case 0x4B:
        return answer(QStringLiteral("iris inquiry"), step_bytes(_iris));
    case 0x4C:
        return answer(QStringLiteral("gain inquiry"), step_bytes(_gain));
    case 0x35:
        return answer(QStringLiteral("white balance inquiry"), QByteArray(1, char(_white_balance)));
    default:
        return step;
    }
}

SimCamera::Step SimCamera::_drive(const QByteArray &m, double now)
{
    Step step;
    // Bytes 6 and 7 give the pan and tilt direction, and bytes 4 and 5 give the speeds.
    const uint8_t x = at(m, 6), y = at(m, 7);
    if (x < 1 || x > 3 || y < 1 || y > 3) {
        step.what = QStringLiteral("pan-tilt drive with unknown direction %1").arg(spaced_hex(m));
        return step;
    }
    // 01 left / 02 right / 03 stop; 01 up / 02 down / 03 stop.
    const int pan = x == 1 ? -1 : x == 2 ? 1 : 0;
    const int tilt = y == 1 ? 1 : y == 2 ? -1 : 0;
    // Every drive, a stop included, cuts short any travel still under way and clears the
    // recalled-memory marker.
    _interrupt_travel(now);
    _recalled_memory = -1;
    if (pan == 0 && tilt == 0) {
        _motion.stop_pan_tilt(now);
        step.what = QStringLiteral("pan-tilt stop");
    } else {
        // Only a moving axis's speed byte matters, and only its range is worth a note.
        QStringList unused;
        // The notes of an axis that is not moving go into a list that is thrown away.
        const int v = speed_byte(at(m, 4), pan_speed_top, "pan", pan ? step.notes : unused);
        const int w = speed_byte(at(m, 5), tilt_speed_top, "tilt", tilt ? step.notes : unused);
        _motion.drive(now, pan, tilt, drive_speed(v), drive_speed(w));
        step.what = QStringLiteral("pan-tilt drive %1 %2/%3")
                        .arg(QLatin1String(direction_name(pan, tilt)))
                        .arg(v)
                        .arg(w);
    }
    step.visca << reply::ack << reply::completion;
    return step;
}

SimCamera::Step SimCamera::_memory(int action, int n, double now)
{
    Step step;
    // n comes from an unsigned byte, so only the upper bound needs a check.
    if (n >= memory_count) {
        step.what = QStringLiteral("memory number %1 out of range").arg(n);
        return step;
    }
    if (action == 0x00) {
        _memories[static_cast<size_t>(n)].reset();
        step.what = QStringLiteral("memory reset %1").arg(n);
        step.visca << reply::ack << reply::completion;
    } else if (action == 0x01) {
        const Position p = _motion.position(now);
        _memories[static_cast<size_t>(n)] = p;
        step.what = QStringLiteral("memory set %1 (%2°, %3°, %4×)").arg(n).arg(p.pan, 0, 'f', 1).arg(p.tilt, 0, 'f', 1).arg(p.zoom, 0, 'f', 1);
        step.visca << reply::ack << reply::completion;
    } else {
        // A memory never set holds the home position, as on a camera fresh from the box.
        const Position target = _memories[static_cast<size_t>(n)].value_or(Position{});
        if (!_memories[static_cast<size_t>(n)])
            step.notes << QStringLiteral("memory %1 never set: home").arg(n);
        // Recall answers with an ACK only; the completion follows on arrival.
        _start_travel(target, now, QStringLiteral("recall %1").arg(n));
        _recalled_memory = n;
        step.what = QStringLiteral("memory recall %1 at preset speed %2").arg(n).arg(_preset_speed);
        step.visca << reply::ack;
        step.deferred = true;
    }
    return step;
}

// Any earlier travel is interrupted first, so its completion goes out cut short. The new pending
// entry records the current request's peer and framing; without a current request it is bare, with
// sequence 0.
void SimCamera::_start_travel(const Position &target, double now, const QString &what)
{
    _interrupt_travel(now);
    const double arrival = _motion.travel_to(now, target, preset_travel_speed(_preset_speed));
    _pending = Pending{_current_peer, _current && _current->wrapped, _current ? _current->sequence : 0, arrival, what};
}

void SimCamera::_interrupt_travel(double now)
{
    // Only a travel still under way is cut short. One that has already arrived but not yet been
    // collected stays for due.
    if (!_pending || _pending->at <= now)
        return;
    const Due done = _complete(*_pending, true);
    _cut_short.replies << done.replies;
    _cut_short.log << done.log;
    _pending.reset();
}

// Hands out the completion once its arrival time has passed, then clears it so that it is sent
// only once.
SimCamera::Due SimCamera::due(double now)
{
    if (!_pending || _pending->at > now)
        return {};
    const Due done = _complete(*_pending, false);
    _pending.reset();
    return done;
}

SimCamera::Due SimCamera::_complete(const Pending &p, bool cut_short) const
{
    Due done;
    // A Request holding only the original framing and sequence, so _frame answers the completion
    // the same way the command came in.
    Request request;
    request.wrapped = p.wrapped;
    request.sequence = p.sequence;
    const QByteArray framed = _frame(reply::completion, request);
    if (!framed.isEmpty())
        done.replies << Outgoing{p.peer, framed};
    done.log << QStringLiteral("cam %1 %2%3 %4 → completion%5")
                    .arg(_number)
                    .arg(p.wrapped ? QStringLiteral("seq %1 ").arg(p.sequence) : QStringLiteral("bare "))
                    .arg(p.what)
                    .arg(cut_short ? QStringLiteral("cut short") : QStringLiteral("arrived"))
                    .arg(_mode == ReplyMode::Silent ? QStringLiteral(" (silent: nothing sent)") : QString());
    return done;
}

// Gives the owner the time when due will next have something to send, or nothing if no travel is
// pending.
std::optional<double> SimCamera::next_due() const
{
    if (!_pending)
        return std::nullopt;
    return _pending->at;
}

View SimCamera::view(double now) const
{
    View v;
    v.position = _motion.position(now);
    v.display_on = _display_on;
    v.name = QStringLiteral("CAM %1").arg(_number);
    v.recalled_memory = _recalled_memory;
    // 0x200 focus positions off blur the picture by a pixel (at 720 lines), up to 24.
    v.blur = std::min(24.0, std::abs(focus_position(now) - lens::in_focus(v.position.zoom)) / 0x200);
    // Half a stop per iris step and a third per gain step, where the operator sets them.
    if (_exposure_mode == lens::manual || _exposure_mode == lens::iris_priority)
        v.exposure_stops += (_iris - lens::iris_default) * 0.5;
    if (_exposure_mode == lens::manual)
        v.exposure_stops += (_gain - lens::gain_default) / 3.0;
    v.power_on = _power_on;
    return v;
}

std::optional<Position> SimCamera::memory(int n) const
{
    // A number out of range gives nullopt, and so does a memory that was never set.
    if (n < 0 || n >= memory_count)
        return std::nullopt;
    return _memories[static_cast<size_t>(n)];
}

}  // namespace camsim
