#pragma once
// The VISCA vocabulary: every message the controller knows, held as hex text ("81 01 06
// 04 FF"), with slot letters where the client fills in values, and the process-wide
// movement speed that every pan-tilt drive command carries.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace protocols {

// Fixed commands and templates. Slots: p q r s t u v w one hex digit each; VV WW the pan
// and tilt speed bytes; XX the preset speed byte.
extern const QString camera_on;
extern const QString camera_off;
extern const QString information_display_on;
extern const QString information_display_off;
extern const QString zoom_stop;
extern const QString zoom_tele;
extern const QString zoom_wide;
extern const QString zoom_tele_variable;
extern const QString zoom_wide_variable;
extern const QString zoom_direct;
extern const QString memory_reset;
extern const QString memory_set;
extern const QString memory_recall;
extern const QString pan_position;
extern const QString pan_home;
extern const QString pan_reset;
extern const QString zoom_focus_direct;
extern const QString inquiry_lens_control;
extern const QString inquiry_camera_control;
extern const QString focus_stop;
extern const QString focus_far;
extern const QString focus_near;
extern const QString focus_far_variable;   // speed fixed to 7
extern const QString focus_near_variable;  // speed fixed to 7
extern const QString focus_direct;
extern const QString focus_auto;
extern const QString focus_manual;
extern const QString focus_infinity;
extern const QString get_preset_speed;

// The movement speed, as two (or more) decimal digits: "20" at start. The three are always
// written together by set_movement_speed.
QString movement_speed();
QString pan_speed();
QString tilt_speed();
void set_movement_speed(int value);

// Pan-tilt drive commands with the current speeds in both speed bytes.
QString pan_up();
QString pan_down();
QString pan_left();
QString pan_right();
QString pan_up_left();
QString pan_up_right();
QString pan_down_left();
QString pan_down_right();
QString pan_stop();

// The pan-tilt drive with a speed of its own for each axis, 81 01 06 01 VV WW 0p 0t FF. The
// speeds are bytes as the camera reads them (binary, unlike the movement speed): pan 01 to
// 18h, tilt 01 to 17h, a value outside taken as the nearest end. Directions: pan -1 left,
// +1 right; tilt +1 up, -1 down; 0 leaves that axis still (its byte is then 03).
QString pan_tilt_drive(int pan_speed, int tilt_speed, int pan_direction, int tilt_direction);
constexpr int pan_speed_max = 0x18;
constexpr int tilt_speed_max = 0x17;

// zoom_tele_variable or zoom_wide_variable with its speed p, 0 (slowest) to 7 (fastest);
// a value outside is taken as the nearest end.
QString zoom_variable(const QString &templ, int speed);
constexpr int zoom_speed_max = 7;

// "81 01 01 XX FF" with XX the decimal digits of val, zero-padded to two.
QString set_preset_speed(int val);

// memory_set / memory_recall / memory_reset for a memory number: 1 to 9 go as 0x01..0x09,
// 10 and up as one byte with the number's value (10 is 0x0A), which is how cameras read it.
QString memory_command(const QString &templ, int mem_no);

// Hex text to bytes: pairs of hex digits, either case, blanks between pairs ignored.
// Anything else (a stray letter, an odd digit, a pair split by a blank) gives nothing.
std::optional<QByteArray> to_bytes(const QString &text);

// The VISCA over IP header in front of every command: payload type 01 00 (VISCA command),
// the payload length in 2 bytes, then the sequence number the camera uses to spot repeats
// in 4 bytes, all big-endian; the payload follows.
QByteArray frame_command(const QByteArray &payload, uint32_t sequence_number);

// What one datagram from the camera means to the preset speed inquiry.
enum class ReplyKind {
    Answer,  // y0 50 .. FF: the inquiry's answer
    Error,   // y0 6z ..: the camera does not know the inquiry; no answer will come
    Other,   // acknowledgements, completions, control replies, junk: keep waiting
};

struct InquiryReply {
    ReplyKind kind = ReplyKind::Other;
    // For an answer: the speed, 0 when its byte is not two decimal digits.
    int speed = 0;
};

// Reads a reply bare (90 50 05 FF) or wrapped in the VISCA over IP reply header (01 11,
// payload length, sequence number, then the reply) as cameras that speak VISCA over IP
// send it. A wrapped reply whose length field does not match what follows is junk.
InquiryReply read_inquiry_reply(const QByteArray &datagram);

}  // namespace protocols
