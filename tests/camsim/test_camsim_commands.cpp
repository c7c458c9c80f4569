// The simulated camera's VISCA side on its own: what each datagram gets back, in each reply
// mode, and what it changes, on a simulated clock.

#include "sim_camera.h"
#include "visca_frame.h"

#include <QtTest>

using camsim::ReplyMode;
using camsim::SimCamera;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so rows can spell bytes with
// spaces between them.
QByteArray hex(const QString &text) { return QByteArray::fromHex(text.toLatin1()); }
// Lower case with one space between bytes, which is the form every expected reply string in the
// table uses.
QString spaced(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// 01 00 (or another payload type), the message's true length, the number, the message.
QByteArray wrapped(const QString &message, uint32_t sequence, const char *type = "0100")
{
    // The payload is built first because its size goes into the length field of the header.
    const QByteArray payload = hex(message);
    QByteArray datagram = QByteArray::fromHex(type);
    // Length is big-endian in two bytes: a five-byte message such as "81 01 06 04 FF" gives 00 05.
    datagram.append(char(payload.size() >> 8)).append(char(payload.size() & 0xFF));
    // The number goes most significant byte first: 33 gives 00 00 00 21, as the completion test
    // expects in its replies.
    for (int shift = 24; shift >= 0; shift -= 8)
        datagram.append(char((sequence >> shift) & 0xFF));
    return datagram.append(payload);
}

// Only the bytes are kept here; command_table checks each reply's peer separately.
QStringList replies_of(const SimCamera::Outcome &outcome)
{
    QStringList out;
    for (const camsim::Outgoing &reply : outcome.replies)
        out << spaced(reply.datagram);
    return out;
}

// Pads to two lower-case hex digits, so an iris of 11 prints as "0b", matching at_rest.
QString two_hex(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')); }

// Everything a command may change, one second after it (so that a drive shows its speed).
QString state(const SimCamera &camera, double at)
{
    // The view is taken at the given time so a drive still running shows where it has got to; the
    // other fields are read from the camera without a time, except focus_position.
    const camsim::View view = camera.view(at);
    return QStringLiteral("pan %1 tilt %2 zoom %3 display %4 preset %5 focus %6 m5 %7 af %8 fpos %9 ")
               .arg(view.position.pan, 0, 'f', 1)
               .arg(view.position.tilt, 0, 'f', 1)
               .arg(view.position.zoom, 0, 'f', 1)
               .arg(view.display_on ? QLatin1String("on") : QLatin1String("off"))
               .arg(camera.preset_speed())
               .arg(camera.focus_direction())
               .arg(camera.memory(5) ? QLatin1String("set") : QLatin1String("-"))
               .arg(camera.focus_auto() ? QLatin1String("on") : QLatin1String("off"))
               .arg(camera.focus_position(at), 4, 16, QLatin1Char('0'))
        + QStringLiteral("ae %1 iris %2 gain %3 wb %4 power %5")
              .arg(two_hex(camera.exposure_mode()), two_hex(camera.iris()), two_hex(camera.gain()))
              .arg(camera.white_balance())
              .arg(camera.power_on() ? QLatin1String("on") : QLatin1String("standby"));
}

// What a fresh camera reports one second after a command that changes nothing; the with helper
// derives every changed expectation from it.
const QString at_rest = QStringLiteral(
    "pan 0.0 tilt 0.0 zoom 1.0 display on preset 10 focus 0 m5 - af on fpos 3000 ae 00 iris 0b gain 01 wb 0 power on");
// Bare replies as the console names them: ACK, then completion.
const QString ack = QStringLiteral("90 41 ff"), done = QStringLiteral("90 51 ff");
// The same replies with header 01 11, length 3 and number 1, for requests wrapped with number 1.
const QString wrapped_ack = QStringLiteral("01 11 00 03 00 00 00 01 90 41 ff");
const QString wrapped_done = QStringLiteral("01 11 00 03 00 00 00 01 90 51 ff");

}  // namespace

// Lets QTest::addColumn and QFETCH carry ReplyMode values in data columns.
Q_DECLARE_METATYPE(ReplyMode)

class TestCamsimCommands : public QObject {
    Q_OBJECT

private slots:
    void command_table_data()
    {
        QTest::addColumn<ReplyMode>("mode");
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("replies");
        QTest::addColumn<QString>("after");
        const auto M = ReplyMode::Match;
        auto row = [](const char *name, ReplyMode mode, const QByteArray &datagram,
                      const QStringList &replies, const QString &after) {
            QTest::newRow(name) << mode << datagram << replies << after;
        };
        // Takes "key value;key value" and puts each value after its key in at_rest, e.g. with("pan
        // -5.0;tilt 3.0") starts "pan -5.0 tilt 3.0 zoom 1.0 ...".
        auto with = [](const char *change) {
            QString s = at_rest;
            const QStringList pairs = QString::fromLatin1(change).split(QLatin1Char(';'));
            for (const QString &pair : pairs) {
                const QString key = pair.section(QLatin1Char(' '), 0, 0);
                const QString value = pair.section(QLatin1Char(' '), 1, 1);
                // The trailing space is part of the search, so the match is the key followed by
                // its value.
                const int at = s.indexOf(key + QLatin1Char(' '));
                // The last field, power, has no space after its value; end is then -1 and the
                // replacement runs to the end, so "power standby" replaces "power on".
                const int end = s.indexOf(QLatin1Char(' '), at + key.size() + 1);
                s.replace(at, (end < 0 ? s.size() : end) - at, key + QLatin1Char(' ') + value);
            }
            return s;
        };

        // Drives: binary speed bytes, 0x10 is 16 (35°/s); above the top is the top.
        row("drive left 0x10, wrapped", M, wrapped("81 01 06 01 10 10 01 03 FF", 1),
            {wrapped_ack, wrapped_done}, with("pan -35.0"));
        // Speed byte 0x01 is 1°/s, so one second to the right reaches pan 1.0.
        row("drive right 0x01, bare", M, hex("81 01 06 01 01 01 02 03 FF"), {ack, done}, with("pan 1.0"));
        // Tilt's top speed covers more than 90° in a second, so the head stops at the upper end
        // stop.
        row("drive up 0x17", M, hex("81 01 06 01 01 17 03 01 FF"), {ack, done}, with("tilt 90.0"));
        // Both bytes are over the top and are taken as the top; one second down stops at the lower
        // end, -30°.
        row("drive down 0x20 is the top 0x17", M, hex("81 01 06 01 20 20 03 02 FF"), {ack, done}, with("tilt -30.0"));
        // Pan direction byte 01 is left and 02 right; tilt 01 is up and 02 down; 03 stops that
        // axis.
        row("drive up-left 0x05/0x03", M, hex("81 01 06 01 05 03 01 01 FF"), {ack, done}, with("pan -5.0;tilt 3.0"));
        // Pan's top 0x18 is 120°/s, while tilt 0x01 moves 1°/s.
        row("drive up-right 0x20 is the top 0x18", M, hex("81 01 06 01 20 01 02 01 FF"), {ack, done}, with("pan 120.0;tilt 1.0"));
        row("drive down-left", M, hex("81 01 06 01 02 02 01 02 FF"), {ack, done}, with("pan -2.0;tilt -2.0"));
        row("drive down-right", M, hex("81 01 06 01 02 02 02 02 FF"), {ack, done}, with("pan 2.0;tilt -2.0"));
        row("drive stop", M, hex("81 01 06 01 10 10 03 03 FF"), {ack, done}, at_rest);
        // Direction byte 04 is refused with the syntax error reply, and nothing moves.
        row("drive with a bad direction", M, hex("81 01 06 01 10 10 04 03 FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        // Only the ACK comes back here; the completion is delivered later through due(), as
        // completion_on_arrival shows.
        row("home: completion on arrival", M, hex("81 01 06 04 FF"), {ack}, at_rest);
        // Zoom: the standard speed crosses 1× to 20× in 5.2 s, p 7 in 1.5 s; the auto focus
        // follows it nearer.
        row("zoom tele", M, hex("81 01 04 07 02 FF"), {ack, done}, with("zoom 1.8;fpos 349a"));
        // In one second at p 7: 20^(1/1.5) ≈ 7.37, printed as 7.4.
        row("zoom tele p7", M, hex("81 01 04 07 27 FF"), {ack, done}, with("zoom 7.4;fpos 4000"));
        // A fresh camera is already at 1×, and wide cannot go below it.
        row("zoom wide stays at 1x", M, hex("81 01 04 07 03 FF"), {ack, done}, at_rest);
        row("zoom wide p0", M, hex("81 01 04 07 30 FF"), {ack, done}, at_rest);
        row("zoom stop", M, hex("81 01 04 07 00 FF"), {ack, done}, at_rest);
        // Zoom speeds only go up to p 7, so p 8 is a syntax error.
        row("zoom p8 is unknown", M, hex("81 01 04 07 28 FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        // The direction is recorded, but with auto focus on the lens stays at 3000.
        row("focus far", M, hex("81 01 04 08 02 FF"), {ack, done}, with("focus 1"));
        row("focus near", M, hex("81 01 04 08 03 FF"), {ack, done}, with("focus -1"));
        row("focus near p7", M, hex("81 01 04 08 37 FF"), {ack, done}, with("focus -1"));
        row("focus stop", M, hex("81 01 04 08 00 FF"), {ack, done}, at_rest);
        row("memory set 5", M, hex("81 01 04 3F 01 05 FF"), {ack, done}, with("m5 set"));
        row("memory reset 5", M, hex("81 01 04 3F 00 05 FF"), {ack, done}, at_rest);
        // Recall answers like home: ACK now, completion on arrival.
        row("memory recall 5: completion on arrival", M, hex("81 01 04 3F 02 05 FF"), {ack}, at_rest);
        // The preset speed byte holds decimal digits: 0x05 is 5, 0x24 is 24.
        row("preset speed 5", M, hex("81 01 01 05 FF"), {ack, done}, with("preset 5"));
        row("preset speed 24", M, hex("81 01 01 24 FF"), {ack, done}, with("preset 24"));
        // Decimal 30 is above the top, 24, and is taken as 24.
        row("preset speed 30 is 24", M, hex("81 01 01 30 FF"), {ack, done}, with("preset 24"));
        // A nibble above 9 is not a decimal digit, so the byte is refused.
        row("preset speed 0x1A is not decimal", M, hex("81 01 01 1A FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        // The answer uses the same decimal-digit form: 10 comes back as byte 10.
        row("preset speed inquiry, bare", M, hex("81 09 01 00 FF"), {QStringLiteral("90 50 10 ff")}, at_rest);
        // An inquiry wrapped as type 01 10 is answered with type 01 11, length 4 and the request's
        // number.
        row("preset speed inquiry, wrapped", M, wrapped("81 09 01 00 FF", 1, "0110"),
            {QStringLiteral("01 11 00 04 00 00 00 01 90 50 10 ff")}, at_rest);
        row("display off", M, hex("81 01 7E 01 18 03 FF"), {ack, done}, with("display off"));
        row("display on", M, hex("81 01 7E 01 18 02 FF"), {ack, done}, at_rest);
        // At home, pan and tilt both answer with all-zero bytes.
        row("pan-tilt position", M, hex("81 09 06 12 FF"), {QStringLiteral("90 50 00 00 00 00 00 00 00 00 ff")}, at_rest);
        row("zoom position", M, hex("81 09 04 47 FF"), {QStringLiteral("90 50 00 00 00 00 ff")}, at_rest);
        // Power, identity, lens and picture: each command and its inquiry.
        row("power standby", M, hex("81 01 04 00 03 FF"), {ack, done}, with("power standby"));
        row("power on", M, hex("81 01 04 00 02 FF"), {ack, done}, at_rest);
        row("power inquiry", M, hex("81 09 04 00 FF"), {QStringLiteral("90 50 02 ff")}, at_rest);
        row("version inquiry: vendor 564D, model 0001", M, hex("81 09 00 02 FF"),
            {QStringLiteral("90 50 56 4d 00 01 01 00 02 ff")}, at_rest);
        row("manual focus", M, hex("81 01 04 38 03 FF"), {ack, done}, with("af off"));
        row("auto focus", M, hex("81 01 04 38 02 FF"), {ack, done}, at_rest);
        row("one-push focus", M, hex("81 01 04 18 01 FF"), {ack, done}, at_rest);
        row("focus mode inquiry", M, hex("81 09 04 38 FF"), {QStringLiteral("90 50 02 ff")}, at_rest);
        // The lens position 0x3000 is spread one nibble per byte: 03 00 00 00.
        row("focus position inquiry", M, hex("81 09 04 48 FF"), {QStringLiteral("90 50 03 00 00 00 ff")}, at_rest);
        row("exposure manual", M, hex("81 01 04 39 03 FF"), {ack, done}, with("ae 03"));
        row("exposure iris priority", M, hex("81 01 04 39 0B FF"), {ack, done}, with("ae 0b"));
        row("exposure mode 05 is unknown", M, hex("81 01 04 39 05 FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        row("exposure mode inquiry", M, hex("81 09 04 39 FF"), {QStringLiteral("90 50 00 ff")}, at_rest);
        row("iris up", M, hex("81 01 04 0B 02 FF"), {ack, done}, with("iris 0c"));
        row("iris down", M, hex("81 01 04 0B 03 FF"), {ack, done}, with("iris 0a"));
        row("iris reset", M, hex("81 01 04 0B 00 FF"), {ack, done}, at_rest);
        // Direct iris takes a nibble per byte, here 0x12, which is capped at 0x11.
        row("iris direct 0x12 is the top 0x11", M, hex("81 01 04 4B 00 00 01 02 FF"), {ack, done}, with("iris 11"));
        row("iris inquiry", M, hex("81 09 04 4B FF"), {QStringLiteral("90 50 00 00 00 0b ff")}, at_rest);
        row("gain up", M, hex("81 01 04 0C 02 FF"), {ack, done}, with("gain 02"));
        // Gain starts at its bottom, 01, so down leaves it there.
        row("gain down stays at the bottom", M, hex("81 01 04 0C 03 FF"), {ack, done}, at_rest);
        row("gain direct 0x0a", M, hex("81 01 04 4C 00 00 00 0A FF"), {ack, done}, with("gain 0a"));
        row("gain inquiry", M, hex("81 09 04 4C FF"), {QStringLiteral("90 50 00 00 00 01 ff")}, at_rest);
        row("white balance one-push mode", M, hex("81 01 04 35 03 FF"), {ack, done}, with("wb 3"));
        row("white balance 06 is unknown", M, hex("81 01 04 35 06 FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        row("white balance one-push trigger", M, hex("81 01 04 10 05 FF"), {ack, done}, at_rest);
        row("white balance inquiry", M, hex("81 09 04 35 FF"), {QStringLiteral("90 50 00 ff")}, at_rest);
        // The header echoes number 4, and its length 0b covers the 11-byte answer.
        row("pan-tilt position, wrapped inquiry", M, wrapped("81 09 06 12 FF", 4, "0110"),
            {QStringLiteral("01 11 00 0b 00 00 00 04 90 50 00 00 00 00 00 00 00 00 ff")}, at_rest);
        // Errors.
        row("camera power 04 is unknown", M, hex("81 01 04 00 04 FF"), {QStringLiteral("90 60 02 ff")}, at_rest);
        row("unknown, wrapped", M, wrapped("81 01 22 FF", 1), {QStringLiteral("01 11 00 04 00 00 00 01 90 60 02 ff")}, at_rest);
        // The header claims 4 bytes but 5 follow: length error, wrapped with the request's number,
        // and home is not carried out.
        row("length field too small", M, hex("01 00 00 04 00 00 00 01 81 01 06 04 FF"),
            {QStringLiteral("01 11 00 04 00 00 00 01 90 60 01 ff")}, at_rest);
        row("length field too large", M, hex("01 00 00 09 00 00 00 01 81 01 06 04 FF"),
            {QStringLiteral("01 11 00 04 00 00 00 01 90 60 01 ff")}, at_rest);
        // Without the FF terminator the message gets the same error as a bad length, here bare.
        row("no terminator", M, hex("81 01 06 04"), {QStringLiteral("90 60 01 ff")}, at_rest);
        // Bytes that are neither a wrapped nor a bare message get no reply.
        row("not VISCA at all", M, hex("00 11 22"), {}, at_rest);
        // The answer to RESET uses type 02 01 and echoes the request's number and payload.
        row("RESET", M, hex("02 00 00 01 00 00 00 01 01"), {QStringLiteral("02 01 00 01 00 00 00 01 01")}, at_rest);
        row("other control message", M, hex("02 00 00 01 00 00 00 01 0F"), {}, at_rest);
        // Payload type 01 20 gets no reply and changes nothing.
        row("setting payload type", M, wrapped("01", 1, "0120"), {}, at_rest);
        // The other reply modes.
        row("wrap: bare drive gets wrapped replies, number 0", ReplyMode::Wrap, hex("81 01 06 01 01 01 03 03 FF"),
            {QStringLiteral("01 11 00 03 00 00 00 00 90 41 ff"), QStringLiteral("01 11 00 03 00 00 00 00 90 51 ff")}, at_rest);
        // In Wrap mode, bare requests get wrapped replies that carry number 0.
        row("wrap: bare inquiry", ReplyMode::Wrap, hex("81 09 01 00 FF"), {QStringLiteral("01 11 00 04 00 00 00 00 90 50 10 ff")}, at_rest);
        row("wrap: RESET", ReplyMode::Wrap, hex("02 00 00 01 00 00 00 01 01"), {QStringLiteral("02 01 00 01 00 00 00 01 01")}, at_rest);
        // In Bare mode the header is dropped from replies even when the request was wrapped.
        row("bare: wrapped drive gets bare replies", ReplyMode::Bare, wrapped("81 01 06 01 01 01 03 03 FF", 1), {ack, done}, at_rest);
        row("bare: wrapped error", ReplyMode::Bare, wrapped("81 01 22 FF", 1), {QStringLiteral("90 60 02 ff")}, at_rest);
        row("bare: RESET still answered", ReplyMode::Bare, hex("02 00 00 01 00 00 00 01 01"), {QStringLiteral("02 01 00 01 00 00 00 01 01")}, at_rest);
        // Silent mode still carries the drive out; the state changes just as in Match mode.
        row("silent: drive carried out, nothing sent", ReplyMode::Silent, wrapped("81 01 06 01 10 10 01 03 FF", 1), {}, with("pan -35.0"));
        row("silent: inquiry", ReplyMode::Silent, hex("81 09 01 00 FF"), {}, at_rest);
        // Silent mode sends no answer even to RESET.
        row("silent: RESET", ReplyMode::Silent, hex("02 00 00 01 00 00 00 01 01"), {}, at_rest);
    }

    void command_table()
    {
        QFETCH(ReplyMode, mode);
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, replies);
        QFETCH(QString, after);
        // The first argument is the number the log shows as "cam 1".
        SimCamera camera(1, mode);
        // Handling at time 100 rather than 0 checks that motion is measured from the command, not
        // from clock zero.
        const SimCamera::Outcome outcome = camera.handle(datagram, 100.0, 7);
        QCOMPARE(replies_of(outcome), replies);
        for (const camsim::Outgoing &reply : outcome.replies)
            QCOMPARE(reply.peer, uint64_t(7));
        // At 101, one second after the command, so a drive has moved by its speed.
        QCOMPARE(state(camera, 101.0), after);
        QVERIFY2(outcome.log.startsWith(QStringLiteral("cam 1 ")), qPrintable(outcome.log));
    }

    // The console names what went wrong, so that a user sees why the controller got an error.
    void console_lines_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("line");
        // Speeds are logged in decimal: 0x10 is 16.
        QTest::newRow("drive") << wrapped("81 01 06 01 10 10 01 03 FF", 12)
                               << "cam 1 seq 12 pan-tilt drive left 16/16 → ACK, completion";
        // Pan 0x20 is taken as 0x18 (24) and tilt as 0x17 (23); the note follows after two spaces.
        QTest::newRow("speed above the top") << hex("81 01 06 01 20 20 02 03 FF")
                                             << "cam 1 bare pan-tilt drive right 24/23 → ACK, completion  "
                                                "[pan speed 0x20 out of 0x01..0x18, taken as 0x18]";
        QTest::newRow("unknown") << hex("81 01 04 00 04 FF") << "cam 1 bare unknown command 81 01 04 00 04 FF → syntax error";
        // The log gives the header's claimed length and the real payload size.
        QTest::newRow("length") << hex("01 00 00 04 00 00 00 03 81 01 06 04 FF")
                                << "cam 1 seq 3 length field 4 for 5 bytes → length error";
    }

    void console_lines()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, line);
        SimCamera camera(1);
        QCOMPARE(camera.handle(datagram, 0, 0).log, line);
    }

    // The camera ignores numbers until a RESET; then the first command carries 1 and each
    // next one the number after it. A break is reported and the command carried out.
    void sequence_numbers()
    {
        SimCamera camera(2);
        const QString stop = QStringLiteral("81 01 06 01 01 01 03 03 FF");
        // Sends a stop with the given number; it reports "not carried out" unless both ACK and
        // completion come back, otherwise the bracketed note from the log or an empty string.
        auto note = [&](uint32_t sequence) {
            const SimCamera::Outcome outcome = camera.handle(wrapped(stop, sequence), 0, 0);
            if (replies_of(outcome).size() != 2)
                return QStringLiteral("not carried out");
            const int at = outcome.log.indexOf(QLatin1Char('['));
            return at < 0 ? QString() : outcome.log.mid(at);
        };
        QCOMPARE(note(40), QString());  // before any RESET: not checked
        QCOMPARE(note(7), QString());
        // RESET carries number 1, and afterwards the first command is expected to carry 1.
        camera.handle(hex("02 00 00 01 00 00 00 01 01"), 0, 0);
        QCOMPARE(note(1), QString());
        QCOMPARE(note(2), QString());
        // A repeated 2 is noted but still carried out.
        QCOMPARE(note(2), QStringLiteral("[seq 2 does not follow 2 (expected 3)]"));
        // After a break, the number received becomes the one to follow: 2 stays, then 5 does, so 6
        // passes.
        QCOMPARE(note(5), QStringLiteral("[seq 5 does not follow 2 (expected 3)]"));
        QCOMPARE(note(6), QString());
        // RESET restarts the count at 0 whatever its own number is, here 9.
        camera.handle(hex("02 00 00 01 00 00 00 09 01"), 0, 0);
        QCOMPARE(note(3), QStringLiteral("[seq 3 does not follow 0 (expected 1)]"));
        // The received number is kept again: 0xFFFFFFFF is noted, and 0 then follows it.
        QCOMPARE(note(0xFFFFFFFF), QStringLiteral("[seq 4294967295 does not follow 3 (expected 4)]"));
        QCOMPARE(note(0), QString());  // the number wraps after 0xFFFFFFFF
        // Bare messages carry no number and leave the count alone.
        camera.handle(hex("81 09 01 00 FF"), 0, 0);
        QCOMPARE(note(1), QString());
    }

    // The lens moves only in manual focus, at its speed, and the picture blurs as it leaves
    // the focus the scene needs; zooming in needs a nearer focus; one push finds it again.
    void manual_focus_moves_the_lens_and_blurs()
    {
        SimCamera camera(1);
        QCOMPARE(camera.view(0).blur, 0.0);
        // In auto focus a focus drive leaves the lens where it is, 0x3000.
        camera.handle(hex("81 01 04 08 03 FF"), 0, 0);  // near, in auto focus: kept
        QCOMPARE(camera.focus_position(1), 0x3000);
        camera.handle(hex("81 01 04 38 03 FF"), 1, 0);  // manual
        // From 1 to 1.5 s at 0x2000 a second the lens moves 0x1000 nearer: 0x3000 + 0x1000 =
        // 0x4000.
        camera.handle(hex("81 01 04 08 03 FF"), 1, 0);  // near at the standard 0x2000 a second
        camera.handle(hex("81 01 04 08 00 FF"), 1.5, 0);
        QCOMPARE(camera.focus_position(9), 0x4000);
        QCOMPARE(camera.view(9).blur, 8.0);
        // 0.25 s at 0x3000 a second is 0xC00 back toward far, reaching 0x3400.
        camera.handle(hex("81 01 04 08 27 FF"), 9, 0);  // far at p 7: 0x3000 a second
        QCOMPARE(camera.focus_position(9.25), 0x4000 - 0xC00);
        camera.handle(hex("81 01 04 08 00 FF"), 9.25, 0);
        camera.handle(hex("81 01 04 18 01 FF"), 10, 0);  // one push
        QCOMPARE(camera.view(10).blur, 0.0);
        // At p 7 the zoom reaches 20× in 1.5 s, so by 12 the scene needs a nearer focus than the
        // lens keeps.
        camera.handle(hex("81 01 04 07 27 FF"), 10, 0);  // zoom in, the focus kept
        QVERIFY(camera.view(12).blur > 5);
        camera.handle(hex("81 01 04 38 02 FF"), 12, 0);  // auto focus follows the zoom
        QCOMPARE(camera.view(13).blur, 0.0);
        camera.handle(hex("81 01 04 38 03 FF"), 13, 0);
        // With no stop for 47 s the lens reaches its far end and stays there.
        camera.handle(hex("81 01 04 08 02 FF"), 13, 0);  // far until the end
        QCOMPARE(camera.focus_position(60), camsim::lens::focus_far_end);
    }

    // Only the modes in which the operator sets them make iris and gain show.
    void exposure_shows_in_manual_modes()
    {
        SimCamera camera(1);
        // This iris step is stored (0c) but hidden while exposure is full auto.
        camera.handle(hex("81 01 04 0B 02 FF"), 0, 0);
        QCOMPARE(camera.view(0).exposure_stops, 0.0);  // full auto
        camera.handle(hex("81 01 04 39 0B FF"), 0, 0);  // iris priority
        // Iris one step above 0b shows as half a stop.
        QCOMPARE(camera.view(0).exposure_stops, 0.5);
        camera.handle(hex("81 01 04 0C 02 FF"), 0, 0);
        // In iris priority the gain step is stored but not shown.
        QCOMPARE(camera.view(0).exposure_stops, 0.5);
        camera.handle(hex("81 01 04 39 03 FF"), 0, 0);  // manual: gain too
        // In manual, gain 02, one step above 01, adds a third of a stop.
        QCOMPARE(camera.view(0).exposure_stops, 0.5 + 1 / 3.0);
        // Four steps down take iris from 0c to 08: 0.5 − 4 × 0.5 = −1.5 stops, plus the gain's
        // third.
        for (int i = 0; i < 4; ++i)
            camera.handle(hex("81 01 04 0B 03 FF"), 0, 0);
        QCOMPARE(camera.view(0).exposure_stops, -1.5 + 1 / 3.0);
    }

    // Home and recall answer with a completion when the head arrives, in the form and with
    // the number of the request; a new motion before that ends them at once.
    void completion_on_arrival()
    {
        SimCamera camera(1);
        // 0x18 is 120°/s; this drive comes from peer 9.
        camera.handle(hex("81 01 06 01 18 01 02 03 FF"), 0, 9);  // right at 120°/s
        camera.handle(hex("81 01 06 01 18 01 03 03 FF"), 0.5, 9);  // stop at 60°
        camera.handle(hex("81 01 01 05 FF"), 0.5, 9);                // 50°/s
        // Home arrives wrapped with number 33 from peer 4.
        const SimCamera::Outcome home = camera.handle(wrapped("81 01 06 04 FF", 33), 1.0, 4);
        // Number 33 is 00 00 00 21; only the ACK comes back now.
        QCOMPARE(replies_of(home), QStringList{QStringLiteral("01 11 00 03 00 00 00 21 90 41 ff")});
        QVERIFY(camera.next_due().has_value());
        // From pan 60° at the preset speed of 50°/s home takes 1.2 s: 1.0 + 1.2 = 2.2.
        QCOMPARE(*camera.next_due(), 2.2);
        // Before arrival, due() hands out nothing.
        QVERIFY(camera.due(2.1).replies.isEmpty());
        const SimCamera::Due arrived = camera.due(2.21);
        QCOMPARE(arrived.replies.size(), 1);
        QCOMPARE(spaced(arrived.replies[0].datagram), QStringLiteral("01 11 00 03 00 00 00 21 90 51 ff"));
        // The completion goes to the peer that asked for home, not to peer 9, which drove.
        QCOMPARE(arrived.replies[0].peer, uint64_t(4));
        // Once delivered, nothing more is pending.
        QVERIFY(!camera.next_due());

        camera.handle(hex("81 01 04 3F 01 05 FF"), 3, 4);  // memory 5 at home
        camera.handle(hex("81 01 06 01 18 01 02 03 FF"), 3, 4);
        // One second at 120°/s from home puts pan at 120°.
        camera.handle(hex("81 01 06 01 18 01 03 03 FF"), 4, 4);  // at 120°
        camera.handle(hex("81 01 04 3F 02 05 FF"), 4, 4);          // back at 50°/s: 2.4 s
        // At 5 the recall, due at 6.4, is still running; the new drive ends it.
        const SimCamera::Outcome cut = camera.handle(hex("81 01 06 01 01 01 03 03 FF"), 5, 4);
        // The recall's completion comes first, then the drive's ACK and completion.
        QCOMPARE(replies_of(cut), (QStringList{done, ack, done}));
        QVERIFY(!camera.next_due());
    }
};

// The test needs no GUI, so it runs without a QApplication.
QTEST_GUILESS_MAIN(TestCamsimCommands)
#include "test_camsim_commands.moc"
