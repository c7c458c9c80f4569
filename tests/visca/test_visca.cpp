// The client against a fake camera on 127.0.0.1: the exact datagrams, the inquiry that
// answers later through a signal, the recall that runs on timers, and the quiet failures.

#include "support/fake_camera.h"
#include "support/visca_bytes.h"
#include "visca/visca.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Renders bytes as spaced hex text, so a failing QCOMPARE shows both datagrams byte by byte
// instead of as raw binary.
QString spaced(const QByteArray &bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// The payload the recall sequence sends before and after the recall itself. It is compared with
// payload(), so it carries no header.
const QByteArray display_off = hex("81017E011803ff");
// The bare preset-speed inquiry sent by get_preset_speed. Tests compare it with the whole
// datagram, because it goes out with no header.
const QByteArray inquiry = hex("81090100ff");

// A client aimed at the fake camera, with its port passed as an int QVariant;
// port_given_as_number_or_text also covers the text form.
std::unique_ptr<ViscaClient> client_of(const FakeCamera &camera)
{
    return std::make_unique<ViscaClient>(camera.address(), QVariant(int(camera.port())));
}

// Asks and waits on the event loop for the answer; -1 when no signal came at all.
int ask_preset_speed(ViscaClient &client)
{
    // The spy exists before the call, so an emission during the call is not missed. A returned 0
    // therefore means the signal came carrying 0, which differs from -1, the result when the
    // signal never came within 3 s.
    QSignalSpy answered(&client, &ViscaClient::preset_speed_read);
    client.get_preset_speed();
    if (!answered.wait(3000))
        return -1;
    return answered.first().first().toInt();
}

// Gaps between arrivals, in milliseconds.
qint64 ms_between(const FakeCamera::Datagram &from, const FakeCamera::Datagram &to)
{
    // Uses the times the fake camera stamped on arrival; the cast truncates, so 999.9 ms reads as
    // 999.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to.arrived - from.arrived).count();
}

// One data-driven row: the name is the row tag, act runs against a fresh client and fake camera,
// and datagrams is the full sequence the camera must end up with, header included.
struct CommandCase {
    const char *name;
    std::function<void(ViscaClient &)> act;
    std::vector<const char *> datagrams;  // hex, as the camera must receive them
};

const std::vector<CommandCase> &command_cases()
{
    // Built once as a function-local static, so command_datagrams_data and command_datagrams index
    // the same vector by row. Header example: "0100000900000000" splits as type 0100, length 0009
    // (the 9 payload bytes 81 01 06 01 20 20 03 01 ff) and number 00000000. Movement speed goes
    // out as its decimal digits, so set_speed(10) gives 0x10. A preset goes out as a true hex
    // value, so 12 gives 0x0C.
    static const std::vector<CommandCase> cases = {
        {"never connected: pan home carries number 0",
         [](ViscaClient &c) { c.pan_home(); },
         {"0100000500000000 81010604ff"}},
        {"connect, then pan up at the starting speed",
         [](ViscaClient &c) { c.connect(); c.pan_up(); },
         {"020000010000000101", "0100000900000001 8101060120200301ff"}},
        {"connect sets the number back to 1",
         [](ViscaClient &c) { c.pan_home(); c.pan_home(); c.connect(); c.pan_home(); },
         {"0100000500000000 81010604ff", "0100000500000001 81010604ff", "020000010000000101",
          "0100000500000001 81010604ff"}},
        {"speed 7 in both speed bytes",
         [](ViscaClient &c) { ViscaClient::set_speed(7); c.pan_left(); },
         {"0100000900000000 8101060107070103ff"}},
        {"speed 10 as 0x10",
         [](ViscaClient &c) { ViscaClient::set_speed(10); c.pan_left(); },
         {"0100000900000000 8101060110100103ff"}},
        {"speed 20 as 0x20",
         [](ViscaClient &c) { ViscaClient::set_speed(20); c.pan_left(); },
         {"0100000900000000 8101060120200103ff"}},
        {"stop carries the current speed, 0 too",
         [](ViscaClient &c) { ViscaClient::set_speed(0); c.pan_stop(); },
         {"0100000900000000 8101060100000303ff"}},
        {"every drive direction, numbered in order",
         [](ViscaClient &c) {
             // The nine calls take numbers 0 to 8 in call order. Only the last two bytes before ff
             // change: pan_up gives 03 01, pan_left 01 03 and pan_stop 03 03, with the default
             // speed 20 sent as 20 20.
             c.pan_up(); c.pan_down(); c.pan_left(); c.pan_right(); c.pan_up_left();
             c.pan_up_right(); c.pan_down_left(); c.pan_down_right(); c.pan_stop();
         },
         {"0100000900000000 8101060120200301ff", "0100000900000001 8101060120200302ff",
          "0100000900000002 8101060120200103ff", "0100000900000003 8101060120200203ff",
          "0100000900000004 8101060120200101ff", "0100000900000005 8101060120200201ff",
          "0100000900000006 8101060120200102ff", "0100000900000007 8101060120200202ff",
          "0100000900000008 8101060120200303ff"}},
        {"zoom, focus and display off",
         [](ViscaClient &c) {
             // Numbering runs across command kinds. The 6-byte zoom and focus payloads take 0 to
             // 4, and the 7-byte display off takes 5.
             c.zoom_tele(); c.zoom_stop(); c.zoom_wide(); c.focus_near(); c.focus_far();
             c.information_display_off();
         },
         {"0100000600000000 8101040702ff", "0100000600000001 8101040700ff",
          "0100000600000002 8101040703ff", "0100000600000003 8101040803ff",
          "0100000600000004 8101040802ff", "0100000700000005 81017E011803ff"}},
        {"pan and tilt each at its own speed, whatever the movement speed",
         [](ViscaClient &c) {
             // pan_tilt_drive takes pan speed, tilt speed, pan sign and tilt sign. Pan +1 gives
             // 02, -1 gives 01 and 0 gives 03; tilt +1 gives 01, -1 gives 02 and 0 gives 03. For
             // example, (0x05, 0x09, 0, 1) gives 05 09 03 01. The default movement speed of 20
             // never appears.
             c.pan_tilt_drive(0x18, 0x01, 1, 1); c.pan_tilt_drive(0x02, 0x17, -1, -1);
             c.pan_tilt_drive(0x05, 0x09, 0, 1); c.pan_tilt_drive(0x05, 0x09, 1, 0);
         },
         {"0100000900000000 8101060118010201ff", "0100000900000001 8101060102170102ff",
          "0100000900000002 8101060105090301ff", "0100000900000003 8101060105090203ff"}},
        {"speeds beyond the camera's scale are its ends: pan 18h, tilt 17h, 01 at the bottom",
         [](ViscaClient &c) { c.pan_tilt_drive(0x20, 0x20, -1, 1); c.pan_tilt_drive(0, -3, 1, -1); },
         {"0100000900000000 8101060118170101ff", "0100000900000001 8101060101010202ff"}},
        {"variable zoom: tele and wide at p, p beyond 0..7 at its ends",
         [](ViscaClient &c) {
             // Tele sends 2p and wide sends 3p: 0 gives 20, 7 gives 27 and wide 3 gives 33. Out of
             // range, wide 12 is held at 37 and tele -1 at 20.
             c.zoom_tele_variable(0); c.zoom_tele_variable(7); c.zoom_wide_variable(3);
             c.zoom_wide_variable(12); c.zoom_tele_variable(-1);
         },
         {"0100000600000000 8101040720ff", "0100000600000001 8101040727ff",
          "0100000600000002 8101040733ff", "0100000600000003 8101040737ff",
          "0100000600000004 8101040720ff"}},
        {"memory set 5", [](ViscaClient &c) { c.set_preset(5); },
         {"0100000700000000 8101043F0105ff"}},
        {"memory set 12 as 0x0C", [](ViscaClient &c) { c.set_preset(12); },
         {"0100000700000000 8101043F010Cff"}},
        {"memory set 100 as 0x64", [](ViscaClient &c) { c.set_preset(100); },
         {"0100000700000000 8101043F0164ff"}},
        {"preset speed 1", [](ViscaClient &c) { c.set_preset_speed(1); },
         {"0100000500000000 81010101ff"}},
        {"preset speed 10 as 0x10", [](ViscaClient &c) { c.set_preset_speed(10); },
         {"0100000500000000 81010110ff"}},
    };
    return cases;
}

}  // namespace

// Qt Test runs each private slot as a test function. A slot named X_data supplies the rows for X,
// and init runs before every row of every function.
class TestVisca : public QObject {
    Q_OBJECT

private slots:
    // The movement speed belongs to the whole process; every test starts from the default.
    void init() { ViscaClient::set_speed(20); }
    // Leaves the process-wide movement speed at its default once the last test has run.
    void cleanupTestCase() { ViscaClient::set_speed(20); }

    // Only the row index goes into the table. The std::function in CommandCase is not a registered
    // metatype, so it cannot be a QTest column.
    void command_datagrams_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(command_cases().size()); ++i)
            QTest::newRow(command_cases()[i].name) << i;
    }

    // Each row gets its own camera and client, so neither the datagrams nor the numbering of an
    // earlier row can be seen.
    void command_datagrams()
    {
        QFETCH(int, row);
        const CommandCase &c = command_cases()[row];
        FakeCamera camera;
        // Port 0 cannot be a bound UDP port, so the row stops here rather than sending nowhere.
        QVERIFY(camera.port() != 0);
        auto client = client_of(camera);
        c.act(*client);
        const int expected = int(c.datagrams.size());
        // Fails when fewer than the expected datagrams arrive. The size check below catches any
        // extra that arrived before received() was read.
        QVERIFY(camera.wait_for(expected));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(got.size(), expected);
        // Whole datagrams are compared, header and number included, not just the payload.
        for (int i = 0; i < expected; ++i)
            QCOMPARE(spaced(got[i].bytes), spaced(hex(c.datagrams[i])));
    }

    // The same port is given once as an int and once as its decimal text.
    void port_given_as_number_or_text_data()
    {
        QTest::addColumn<bool>("as_text");
        QTest::newRow("int") << false;
        QTest::newRow("text") << true;
    }

    // Either form must reach the camera; only the payload is checked, since numbering is covered
    // elsewhere.
    void port_given_as_number_or_text()
    {
        QFETCH(bool, as_text);
        FakeCamera camera;
        // QString::number gives plain decimal text, such as "52000" for port 52000.
        const QVariant port = as_text ? QVariant(QString::number(camera.port())) : QVariant(int(camera.port()));
        ViscaClient client(QStringLiteral("127.0.0.1"), port);
        client.pan_home();
        QVERIFY(camera.wait_for(1));
        QCOMPARE(spaced(camera.received().first().payload()), spaced(hex("81010604ff")));
    }

    // The speed is set through one instance and read back through the class and through a second
    // client. get_speed returns two digits, "07". The second client's drive then carries 07 07.
    void movement_speed_is_shared_by_every_client()
    {
        FakeCamera camera;
        auto first = client_of(camera);
        auto second = client_of(camera);
        first->set_speed(7);
        QCOMPARE(ViscaClient::get_speed(), QStringLiteral("07"));
        QCOMPARE(second->get_speed(), QStringLiteral("07"));
        second->pan_up();
        QVERIFY(camera.wait_for(1));
        QCOMPARE(spaced(camera.received().first().payload()), spaced(hex("8101060107070301ff")));
    }

    // got[0] is connect's RESET, which is why the three sequence datagrams are numbered 1, 2 and
    // 3. The recall payload ends in 02 03 for preset 3. The elapsed check shows call_preset only
    // schedules the sequence and returns at once, while timers send the rest.
    void call_preset_wraps_the_recall_in_display_off()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->connect();
        QElapsedTimer call;
        call.start();
        client->call_preset(3);
        // Generous: the sequence itself takes 1.25 s.
        QVERIFY2(call.elapsed() < 100, qPrintable(QString::number(call.elapsed())));
        QVERIFY(camera.wait_for(4));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(got.size(), 4);
        QCOMPARE(spaced(got[1].payload()), spaced(display_off));
        QCOMPARE(spaced(got[2].payload()), spaced(hex("8101043F0203ff")));
        QCOMPARE(spaced(got[3].payload()), spaced(display_off));
        QCOMPARE(got[1].sequence_number(), 1u);
        QCOMPARE(got[2].sequence_number(), 2u);
        QCOMPARE(got[3].sequence_number(), 3u);
        // Lower bounds only: the pauses let the camera settle; a busy machine only adds.
        QVERIFY2(ms_between(got[1], got[2]) >= 200, qPrintable(QString::number(ms_between(got[1], got[2]))));
        QVERIFY2(ms_between(got[2], got[3]) >= 900, qPrintable(QString::number(ms_between(got[2], got[3]))));
    }

    // The operator may steer while the camera travels: the drive is not held back.
    void drive_during_the_travel_goes_out_at_once()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->call_preset(4);
        // Waits until the display off and the recall are out, so the drive lands in the pause that
        // follows the recall.
        QVERIFY(camera.wait_for(2));
        // Neither call waits: both datagrams arrive between the recall and the closing display
        // off.
        client->pan_up();
        client->pan_stop();
        QVERIFY(camera.wait_for(5));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(camera.payloads(), (QList<QByteArray>{display_off, hex("8101043F0204ff"),
                                                      hex("8101060120200301ff"),
                                                      hex("8101060120200303ff"), display_off}));
        // The drive came in the middle of the second pause, which still lasted its second.
        QVERIFY(ms_between(got[2], got[4]) >= 300);
        // The closing display off still comes at least 900 ms after the recall, so the drive
        // neither cut the pause short nor restarted it.
        QVERIFY(ms_between(got[1], got[4]) >= 900);
    }

    // The second call comes while the first sequence is still running. Its three datagrams must
    // all follow the first three, never mixed in among them.
    void recalls_back_to_back_do_not_interleave()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->call_preset(1);
        client->call_preset(2);
        // Two sequences of about 1.25 s each, so the wait is raised to 6 s.
        QVERIFY(camera.wait_for(6, 6000));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(camera.payloads(), (QList<QByteArray>{display_off, hex("8101043F0201ff"), display_off,
                                                      display_off, hex("8101043F0202ff"), display_off}));
        // The second sequence keeps its own pauses.
        QVERIFY(ms_between(got[3], got[4]) >= 200);
        QVERIFY(ms_between(got[4], got[5]) >= 900);
        // One counter across both sequences: numbers 0 to 5 in arrival order.
        for (int i = 0; i < got.size(); ++i)
            QCOMPARE(got[i].sequence_number(), quint32(i));
    }

    // The client is destroyed after the first display off, while its timers are still pending.
    void client_dropped_mid_recall_sends_no_more()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->call_preset(5);
        QVERIFY(camera.wait_for(1));
        // From here, any further datagram could only come from a timer of the destroyed client.
        client.reset();
        // Waiting for nothing to happen: as long as the sequence would have run, and more.
        QTest::qWait(1500);
        QCOMPARE(camera.count(), 1);
    }

    // pan_home takes 0 and the later pan_home takes 1, so the bare inquiry between them used no
    // number. The client's counter ends at 2.
    void inquiry_goes_out_bare_and_uses_no_number()
    {
        FakeCamera camera;
        camera.set_inquiry_reply(hex("905007ff"));
        auto client = client_of(camera);
        client->pan_home();
        // The reply 90 50 07 ff is read as speed 7.
        QCOMPARE(ask_preset_speed(*client), 7);
        client->pan_home();
        QVERIFY(camera.wait_for(3));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(spaced(got[1].bytes), spaced(inquiry));
        QCOMPARE(got[0].sequence_number(), 0u);
        QCOMPARE(got[2].sequence_number(), 1u);
        QCOMPARE(client->sequence_number(), 2u);
    }

    // The socket's side of the reply reading: what the camera sends, datagram by datagram,
    // bare or wrapped in the reply header as cameras that speak VISCA over IP send it.
    void preset_speed_reply_data()
    {
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<int>("speed");
        // 1500 bytes with an answer shape at both ends: bytes 0-1 are 90 50, bytes 1022-1023 are
        // 12 ff and bytes 1498-1499 are 34 ff. Expecting 12 shows that only the first 1024 bytes
        // are read, so the 34 at the true end is never seen.
        QByteArray oversized(1500, '\0');
        oversized[0] = char(0x90);
        oversized[1] = char(0x50);
        oversized[1022] = char(0x12);
        oversized[1023] = char(0xff);
        oversized[1498] = char(0x34);
        oversized[1499] = char(0xff);

        // Every row here runs twice, as the camera sends it bare and as the camera wraps it, with
        // the form prefixed so row tags stay unique.
        for (const bool wrapped : {false, true}) {
            const char *form = wrapped ? "wrapped: " : "bare: ";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString(form) + name)); };
            row("7") << QByteArrayList{hex("905007ff")} << wrapped << 7;
            // The speed byte is read as decimal digits: 0x10 gives 10, and 0x0a in the next row
            // has a hex letter and gives 0.
            row("10 read as decimal digits") << QByteArrayList{hex("905010ff")} << wrapped << 10;
            // A0 instead of 90 in the first byte is still accepted as an answer.
            row("camera 2 answers 3") << QByteArrayList{hex("a05003ff")} << wrapped << 3;
            row("no reply") << QByteArrayList{} << wrapped << 0;
            row("hex letter in the speed byte") << QByteArrayList{hex("90500aff")} << wrapped << 0;
            row("late ack and completion, then the answer")
                << QByteArrayList{hex("9041ff"), hex("9051ff"), hex("905005ff")} << wrapped << 5;
            // 90 50 ff is only three bytes, so it is not taken as the answer; the 6 that follows
            // is.
            row("three-byte completion of socket 0 is no answer")
                << QByteArrayList{hex("9050ff"), hex("905006ff")} << wrapped << 6;
            row("error: inquiry unknown") << QByteArrayList{hex("906002ff")} << wrapped << 0;
            // An error reply ends the wait with 0, and the answer that comes after it is not used.
            row("error ends the wait") << QByteArrayList{hex("906002ff"), hex("905005ff")} << wrapped << 0;
        }
        // Malformed datagrams are tried only bare, since a wrapped one would carry a well-formed
        // header.
        QTest::newRow("bare: empty datagram") << QByteArrayList{QByteArray("")} << false << 0;
        QTest::newRow("bare: one byte") << QByteArrayList{hex("90")} << false << 0;
        QTest::newRow("bare: longer than 1024 bytes: its first 1024")
            << QByteArrayList{oversized} << false << 12;
        // Written out by hand, so the camera's wrapping is checked too.
        QTest::newRow("wrapped by hand, number 0x01020304")
            << QByteArrayList{hex("0111000401020304 905008ff")} << false << 8;
        // A header that claims 5 bytes for a 4-byte body is rejected, and the well-formed reply
        // after it gives 4. wrapped is false because the header is already written out.
        QTest::newRow("wrapped, length says 5 for 4 bytes, then the real answer")
            << QByteArrayList{hex("0111000500000000 905009ff"), hex("0111000400000000 905004ff")}
            << false << 4;
        // A control reply (type 0201) is skipped rather than ending the wait.
        QTest::newRow("control reply to the RESET, then the answer")
            << QByteArrayList{hex("0201000100000001 01"), hex("0111000400000000 905003ff")} << false << 3;
    }

    // Rows that expect 0 still need the signal: -1 would mean it never came.
    void preset_speed_reply()
    {
        QFETCH(QByteArrayList, replies);
        QFETCH(bool, wrapped);
        QFETCH(int, speed);
        FakeCamera camera;
        camera.set_wrap_replies(wrapped);
        camera.set_inquiry_reply(replies);
        auto client = client_of(camera);
        QCOMPARE(ask_preset_speed(*client), speed);
    }

    // Nothing answers. The call must return within 100 ms without emitting, then emit 0 once after
    // a timeout of at least 380 ms.
    void inquiry_returns_at_once_and_gives_up_after_its_timeout()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        QSignalSpy answered(client.get(), &ViscaClient::preset_speed_read);
        QElapsedTimer timer;
        timer.start();
        client->get_preset_speed();
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(answered.isEmpty());
        QVERIFY(answered.wait(3000));
        QVERIFY2(timer.elapsed() >= 380, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(answered.first().first().toInt(), 0);
        QVERIFY(camera.wait_for(1));
        // The 50 ms wait gives a second emission time to show up; the count must stay 1.
        QTest::qWait(50);
        QCOMPARE(answered.count(), 1);
    }

    // An invalid QVariant port means nothing can be sent. pan_home still uses number 0, and the
    // failed connect does not reset the counter, so it reads 1. The inquiry gives 0 through the
    // signal.
    void invalid_port_fails_quietly()
    {
        ViscaClient client(QStringLiteral("127.0.0.1"), QVariant());
        client.pan_home();
        client.connect();
        QCOMPARE(client.sequence_number(), 1u);
        QCOMPARE(ask_preset_speed(client), 0);
    }

    // With only the stranger answering, the 7 it sends must not be taken, so the result is 0 after
    // the timeout.
    void reply_from_another_address_is_ignored_data()
    {
        QTest::addColumn<bool>("camera_answers");
        QTest::addColumn<int>("speed");
        QTest::newRow("stranger first, then the camera") << true << 3;
        QTest::newRow("only the stranger") << false << 0;
    }

    void reply_from_another_address_is_ignored()
    {
        QFETCH(bool, camera_answers);
        QFETCH(int, speed);
        // Made first so that it outlives the camera whose thread uses it.
        FakeCamera stranger(QStringLiteral("127.0.0.2"));
        FakeCamera camera;
        QVERIFY(stranger.port() != 0);
        // The handler runs for every datagram the camera receives. It acts only on the bare
        // inquiry.
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            if (d.bytes != inquiry)
                return;
            stranger.reply_to(d, hex("905007ff"));
            stranger.reply_to(d, FakeCamera::wrap(hex("905007ff"), 0));
            // Let the stranger's datagrams be first in the client's queue.
            std::this_thread::sleep_for(30ms);
        });
        if (camera_answers)
            camera.set_inquiry_reply(hex("905003ff"));
        auto client = client_of(camera);
        QCOMPARE(ask_preset_speed(*client), speed);
    }

    // The error and the answer reading 9 are sent to the client before the inquiry exists. Reading
    // 5 shows they are dropped rather than taken as the inquiry's result.
    void replies_waiting_before_the_inquiry_are_discarded()
    {
        FakeCamera camera;
        // The camera also acknowledges and completes the three commands, adding more replies
        // already queued at the client.
        camera.set_acknowledge_commands(true);
        auto client = client_of(camera);
        client->connect();
        client->pan_up();
        client->pan_stop();
        QVERIFY(camera.wait_for(3));
        const FakeCamera::Datagram from_client = camera.received().first();
        // Already in the client's queue: an error for some command, and an answer that
        // would read as 9.
        QVERIFY(camera.reply_to(from_client, hex("906002ff")));
        QVERIFY(camera.reply_to(from_client, hex("905009ff")));
        std::this_thread::sleep_for(50ms);  // queued, not yet seen by the event loop
        // Set only after the stale replies, so 5 is the one answer that comes after the inquiry.
        camera.set_inquiry_reply(hex("905005ff"));
        QCOMPARE(ask_preset_speed(*client), 5);
    }

    // A real camera acknowledges and completes every command, bare or wrapped; none of
    // that is the answer, and it must not pile up between inquiries.
    void acknowledging_camera_still_gives_its_preset_speed_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("bare") << false;
        QTest::newRow("wrapped") << true;
    }

    // Four commands, each acknowledged and completed, come before the first inquiry. A second
    // inquiry after pan_home, with an acknowledgement just ahead of its answer, must still read 5.
    void acknowledging_camera_still_gives_its_preset_speed()
    {
        QFETCH(bool, wrapped);
        FakeCamera camera;
        camera.set_acknowledge_commands(true);
        camera.set_wrap_replies(wrapped);
        camera.set_inquiry_reply(hex("905005ff"));
        auto client = client_of(camera);
        client->connect();
        client->pan_up();
        client->pan_stop();
        client->set_preset(2);
        QCOMPARE(ask_preset_speed(*client), 5);
        client->pan_home();
        // The camera acknowledges the command just before the answer.
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            if (d.bytes == inquiry)
                camera.reply_to(d, wrapped ? FakeCamera::wrap(hex("9041ff"), 0) : hex("9041ff"));
        });
        QCOMPARE(ask_preset_speed(*client), 5);
    }

    // Junk from the camera's own address, many times more than the answer: the answer is
    // still found, and a camera that never answers still gives 0 after its timeout.
    void flood_of_junk_data()
    {
        QTest::addColumn<bool>("answer_after_the_burst");
        QTest::newRow("answer behind a burst of junk") << true;
        QTest::newRow("endless junk, no answer") << false;
    }

    // The junk includes an acknowledgement, a wrapped completion numbered 7, cut-off headers, 200
    // 'x' bytes, a lone 0x80, and a speed byte with a hex letter, all sent from the camera's own
    // address.
    void flood_of_junk()
    {
        QFETCH(bool, answer_after_the_burst);
        FakeCamera camera;
        auto client = client_of(camera);
        const QByteArrayList junk = {hex("9041ff"), FakeCamera::wrap(hex("9051ff"), 7), hex("0111"),
                                     hex("01110009"), QByteArray(200, 'x'), hex("80"), hex("905aff")};
        // Written here and read on the flood thread, so it is atomic.
        std::atomic<bool> stop{false};
        std::thread flood;
        // Burst case: 140 junk datagrams, then the wrapped answer 6, all sent from the camera's
        // handler in reply to the inquiry.
        if (answer_after_the_burst) {
            // Fewer than the socket's receive buffer holds: the answer itself is not lost.
            camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
                if (d.bytes != inquiry)
                    return;
                for (int i = 0; i < 140; ++i)
                    camera.reply_to(d, junk[i % junk.size()]);
                camera.reply_to(d, FakeCamera::wrap(hex("905006ff"), 0));
            });
        } else {
            client->pan_home();  // the client's socket is bound from here on
            QVERIFY(camera.wait_for(1));
            const FakeCamera::Datagram from_client = camera.received().first();
            // from_client is captured by value, so the thread holds its own copy of the datagram
            // to answer.
            flood = std::thread([&, from_client] {
                for (int i = 0; !stop; ++i)
                    camera.reply_to(from_client, junk[i % junk.size()]);
            });
        }
        // In the endless case the socket never goes quiet, yet the call must still end with 0
        // after its timeout.
        const int speed = ask_preset_speed(*client);
        stop = true;
        // Stopped and joined before the camera goes out of scope, so the thread never uses a
        // destroyed camera.
        if (flood.joinable())
            flood.join();
        QCOMPARE(speed, answer_after_the_burst ? 6 : 0);
    }

    // Each row is an address or port the client must refuse. An invalid QVariant means "the fake
    // camera's port", which is only known once the camera exists.
    void failing_sends_stay_quiet_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QVariant>("port");  // invalid: the fake camera's own port
        const QVariant camera_port;
        QTest::newRow("port abc") << "127.0.0.1" << QVariant(QStringLiteral("abc"));
        QTest::newRow("port empty text") << "127.0.0.1" << QVariant(QStringLiteral(""));
        QTest::newRow("port 0") << "127.0.0.1" << QVariant(0);
        QTest::newRow("port 65536") << "127.0.0.1" << QVariant(65536);
        QTest::newRow("port -5") << "127.0.0.1" << QVariant(-5);
        // Text ports must be plain digits: a leading sign or a trailing letter is refused, as is a
        // bool.
        QTest::newRow("port text with a sign") << "127.0.0.1" << QVariant(QStringLiteral("+1259"));
        QTest::newRow("port text with a tail") << "127.0.0.1" << QVariant(QStringLiteral("1259x"));
        QTest::newRow("port a yes/no") << "127.0.0.1" << QVariant(true);
        // Addresses are taken only as four dotted decimal parts, with no leading zeros and no part
        // above 255; names are not looked up.
        QTest::newRow("host name, no lookup") << "camera.local" << camera_port;
        QTest::newRow("localhost, no lookup") << "localhost" << camera_port;
        QTest::newRow("empty address") << "" << camera_port;
        QTest::newRow("three-part address") << "127.0.1" << camera_port;
        // A command sent to all cameras at once would move every one of them.
        QTest::newRow("broadcast refused") << "255.255.255.255" << camera_port;
        QTest::newRow("leading zero") << "127.0.0.01" << camera_port;
        QTest::newRow("short form") << "127.1" << camera_port;
        QTest::newRow("part above 255") << "127.0.0.256" << camera_port;
    }

    // Every row must fail without a sound: no datagram reaches the camera, and the counters show
    // what each failure costs.
    void failing_sends_stay_quiet()
    {
        QFETCH(QString, ip);
        QFETCH(QVariant, port);
        FakeCamera camera;
        // Fills in the camera's real port for the address rows.
        if (!port.isValid())
            port = int(camera.port());
        ViscaClient client(ip, port);

        client.pan_home();
        client.pan_up();
        QCOMPARE(client.sequence_number(), 2u);  // lost datagrams use up their numbers
        client.connect();
        QCOMPARE(client.sequence_number(), 2u);  // a RESET that failed resets nothing
        QCOMPARE(ask_preset_speed(client), 0);
        QCOMPARE(client.sequence_number(), 2u);
        QTest::qWait(30);
        // The 30 ms wait gives a stray datagram time to arrive before the count is read.
        QCOMPARE(camera.count(), 0);
    }

    // Preset 300 does not fit one byte, and preset speed 100 is also refused; neither goes out nor
    // uses a number. A message with a non-hex digit is refused by _send_message with number 0
    // still unused. The valid one then goes out as 0.
    void command_that_does_not_convert_is_not_sent()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->set_preset(300);
        client->set_preset_speed(100);
        QCOMPARE(client->sequence_number(), 0u);
        QVERIFY(!client->_send_message(QStringLiteral("81 01 0G FF")));
        QCOMPARE(client->sequence_number(), 0u);
        QVERIFY(client->_send_message(QStringLiteral("81 01 06 04 FF")));
        QVERIFY(camera.wait_for(1));
        QTest::qWait(30);
        QCOMPARE(camera.count(), 1);
        QCOMPARE(camera.received().first().sequence_number(), 0u);
    }

    // The counter is a 32-bit unsigned value, so 0xFFFFFFFF is sent and the next command takes 0.
    void sequence_number_wraps_to_zero()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        client->_sequence_number = 0xFFFFFFFFu;
        client->pan_home();
        client->pan_home();
        QVERIFY(camera.wait_for(2));
        const QList<FakeCamera::Datagram> got = camera.received();
        QCOMPARE(spaced(got[0].bytes), spaced(hex("01000005ffffffff 81010604ff")));
        QCOMPARE(spaced(got[1].bytes), spaced(hex("0100000500000000 81010604ff")));
    }

    // State inquiries go out as VISCA over IP inquiries (01 10), numbered as commands are.
    void state_inquiry_goes_out_framed_and_numbered()
    {
        // After connect the inquiry is framed as 01 10 with number 1, and pan_home then takes 2,
        // so framed inquiries share the command counter, unlike the bare preset-speed inquiry.
        FakeCamera camera;
        auto client = client_of(camera);
        client->connect();
        QVERIFY(client->inquire(QStringLiteral("81 09 04 00 FF")));
        client->pan_home();
        // Inquiries are recorded in their own list, and the command is waited for separately.
        QVERIFY(camera.wait_for_inquiries(1));
        QVERIFY(camera.wait_for(2));
        QCOMPARE(spaced(camera.inquiries().first().bytes), spaced(hex("0110000500000001 81090400ff")));
        QCOMPARE(camera.received().last().sequence_number(), 2u);
        // Text with a non-hex digit is refused at once.
        QVERIFY(!client->inquire(QStringLiteral("81 09 0G FF")));
    }

    // Each answer goes to the inquiry it answers: a wrapped one by its number, so that an
    // answer that comes after its inquiry was given up on is not taken for the next one's;
    // a bare one in the order they were sent.
    void answers_find_their_inquiry_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("wrapped") << true;
        QTest::newRow("bare") << false;
    }

    // The first inquiry is given up on, so inquiry_done carries false. When wrapped, the camera
    // then answers the first late, numbered one below the second, ahead of the real answer. The
    // second must still get 90 50 02 ff, which shows matching by number. When bare, only the
    // answer is sent.
    void answers_find_their_inquiry()
    {
        QFETCH(bool, wrapped);
        FakeCamera camera;
        auto client = client_of(camera);
        client->connect();
        // inquiry_done carries the inquiry text, the answer bytes and whether it was answered, in
        // that order.
        QSignalSpy done(client.get(), &ViscaClient::inquiry_done);
        // The first goes unanswered for now.
        QVERIFY(client->inquire(QStringLiteral("81 09 04 47 FF")));
        QVERIFY(done.wait(3000));
        QCOMPARE(done.last().at(2).toBool(), false);
        // The camera answers the first late, then the second.
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            if (!d.is_inquiry())
                return;
            const QByteArray late = hex("905001020304ff"), answer = hex("905002ff");
            if (wrapped) {
                camera.reply_to(d, FakeCamera::wrap(late, d.sequence_number() - 1));
                camera.reply_to(d, FakeCamera::wrap(answer, d.sequence_number()));
            } else {
                camera.reply_to(d, answer);
            }
        });
        QVERIFY(client->inquire(QStringLiteral("81 09 04 00 FF")));
        QVERIFY(done.wait(3000));
        QCOMPARE(done.last().at(0).toString(), QStringLiteral("81 09 04 00 FF"));
        QCOMPARE(done.last().at(1).toByteArray(), hex("905002ff"));
        QCOMPARE(done.last().at(2).toBool(), true);
        // Removes the handler before teardown.
        camera.set_on_datagram(nullptr);
    }

    // What the camera owes for a home: nothing once it completes (and then the head has
    // arrived), an acknowledged command until its completion, an unanswered one only for a
    // second, nothing after an error.
    void what_the_camera_owes_data()
    {
        // Worked rows: acknowledgement 9041 then completion 9051 means nothing is owed and the
        // head has arrived. Completion 9052 comes from another socket: wrapped it still matches by
        // number, so nothing is owed and one arrival counts. Bare it is not matched, so the
        // command is still owed and nothing has arrived.
        QTest::addColumn<QByteArrayList>("replies");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<bool>("owes");
        QTest::addColumn<int>("arrived");
        for (const bool wrapped : {false, true}) {
            const QString form = wrapped ? "wrapped: " : "bare: ";
            auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(form + name)); };
            row("acknowledged and completed") << QByteArrayList{hex("9041ff"), hex("9051ff")} << wrapped << false << 1;
            row("acknowledged, on its way") << QByteArrayList{hex("9042ff")} << wrapped << true << 0;
            row("completed in another socket") << QByteArrayList{hex("9041ff"), hex("9052ff")} << wrapped << !wrapped << int(wrapped);
            // An error reply, whether the buffer is full or the command cannot run in its socket,
            // ends the debt without an arrival.
            row("refused: buffer full") << QByteArrayList{hex("906003ff")} << wrapped << false << 0;
            row("not executable in its socket") << QByteArrayList{hex("9041ff"), hex("906141ff")} << wrapped << false << 0;
        }
    }

    // Every reply is sent in response to each datagram, wrapped with that datagram's number in the
    // wrapped rows.
    void what_the_camera_owes()
    {
        QFETCH(QByteArrayList, replies);
        QFETCH(bool, wrapped);
        QFETCH(bool, owes);
        QFETCH(int, arrived);
        FakeCamera camera;
        camera.set_on_datagram([&](const FakeCamera::Datagram &d) {
            for (const QByteArray &reply : replies)
                camera.reply_to(d, wrapped ? FakeCamera::wrap(reply, d.sequence_number()) : reply);
        });
        auto client = client_of(camera);
        QSignalSpy heard(client.get(), &ViscaClient::reply_heard);
        QSignalSpy travel(client.get(), &ViscaClient::travel_done);
        client->pan_home();
        // waiting() is true right after the send, before any reply can arrive.
        QVERIFY(client->waiting());
        // Waits until every reply has been heard, so the state checked next is final.
        QTRY_COMPARE(heard.count(), replies.size());
        QCOMPARE(client->waiting(), owes);
        QCOMPARE(travel.count(), arrived);
        camera.set_on_datagram(nullptr);
    }

    // With no reply at all, waiting() must stay true for about one second and then clear; 990 ms
    // leaves room for timer skew.
    void an_unanswered_command_is_owed_for_a_second()
    {
        FakeCamera camera;
        auto client = client_of(camera);
        QElapsedTimer sent;
        sent.start();
        client->pan_stop();
        QVERIFY(client->waiting());
        QTRY_VERIFY_WITH_TIMEOUT(!client->waiting(), 3000);
        QVERIFY2(sent.elapsed() >= 990, qPrintable(QString::number(sent.elapsed())));
    }

    // Other tests lean on the fake camera: what it records must be what was sent, in order.
    void fake_camera_records_in_order_and_clears()
    {
        // Fifty sends in a row must be recorded as numbers 0 to 49 in arrival order, or the order
        // checks in other tests would mean nothing.
        FakeCamera camera;
        auto client = client_of(camera);
        for (int i = 0; i < 50; ++i)
            client->pan_home();
        QVERIFY(camera.wait_for(50));
        const QList<FakeCamera::Datagram> got = camera.received();
        for (int i = 0; i < 50; ++i)
            QCOMPARE(got[i].sequence_number(), quint32(i));
        QCOMPARE(camera.payloads().last(), hex("81010604ff"));
        camera.clear();
        QCOMPARE(camera.count(), 0);
        // After clear, nothing more arrives within 50 ms, and a new send is still recorded.
        QVERIFY(!camera.wait_for(1, 50));
        client->pan_stop();
        QVERIFY(camera.wait_for(1));
    }
};

// A QCoreApplication with no GUI is enough: the event loop drives the client's timers and signals.
QTEST_GUILESS_MAIN(TestVisca)
#include "test_visca.moc"
