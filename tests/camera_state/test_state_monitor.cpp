// Every camera's state from what it sends back: the state monitor with real clients against
// fake cameras on 127.0.0.1 that answer as real ones do, stay silent, answer only some of
// what they are asked, or flood.

#include "camera_state/state_monitor.h"
#include "camera_state/state_text.h"
#include "motion/motion_controller.h"
#include "support/fake_camera.h"
#include "support/visca_bytes.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {


// A short quiet time, so that a camera that stops answering shows within a second or two.
StateMonitor::Timing quick()
{
    StateMonitor::Timing timing;
    timing.quiet_ms = 600;
    return timing;
}

// Cameras, their clients and a monitor over them.
struct Rig {
    std::vector<std::unique_ptr<FakeCamera>> cameras;
    std::map<int, std::unique_ptr<ViscaClient>> clients;
    std::unique_ptr<StateMonitor> monitor;

    explicit Rig(int count, StateMonitor::Timing timing = quick())
    {
        for (int id = 1; id <= count; ++id) {
            cameras.push_back(std::make_unique<FakeCamera>());
            clients[id] = std::make_unique<ViscaClient>(cameras.back()->address(),
                                                        QVariant(int(cameras.back()->port())));
        }
        monitor = std::make_unique<StateMonitor>(
            [this] {
                std::vector<std::pair<int, ViscaClient *>> list;
                for (auto &[id, client] : clients)
                    list.emplace_back(id, client.get());
                return list;
            },
            timing);
    }
    FakeCamera &camera(int id) { return *cameras[size_t(id - 1)]; }
    ViscaClient &client(int id) { return *clients.at(id); }
    Health health(int id) const
    {
        const CameraState *state = monitor->state(id);
        return state ? state->health : Health::Unknown;
    }
    QString text(int id) const
    {
        const CameraState *state = monitor->state(id);
        return state ? health_text(*state) : QString("<no state>");
    }
};

// How a fake camera behaves; the same fake may be told to change its ways mid-test.
enum class Way { Answers, Wrapped, Silent, InquiriesOnly, ErrorsOnly, Floods };

void behave(FakeCamera &camera, Way way)
{
    camera.set_on_datagram(nullptr);
    camera.set_wrap_replies(way == Way::Wrapped);
    camera.set_acknowledge_commands(way == Way::Answers || way == Way::Wrapped);
    switch (way) {
    case Way::Answers:
    case Way::Wrapped:
    case Way::InquiriesOnly:
        camera.set_answers(FakeCamera::plain_answers());
        break;
    case Way::ErrorsOnly:
        // A camera that knows none of the inquiries still says so: it is there.
        camera.set_answers({{power_inquiry, hex("906002ff")}, {position_inquiry, hex("906002ff")}});
        break;
    case Way::Silent:
        camera.set_answers({});
        break;
    case Way::Floods:
        camera.set_answers({});
        camera.set_on_datagram([&camera](const FakeCamera::Datagram &d) {
            for (int i = 0; i < 300; ++i)
                camera.reply_to(d, hex(i % 2 ? "9051ff" : "9041ff"));
        });
        break;
    }
}

const QRegularExpression silent_text(R"(^no answer since \d\d:\d\d:\d\d$)");

}  // namespace

class TestStateMonitor : public QObject {
    Q_OBJECT

private slots:
    // Each row: how the camera behaves, in turn, and what the list then says of it. A
    // command sent meanwhile (the operator driving) must not change what an inquiry showed.
    void health_follows_what_the_camera_sends_data()
    {
        QTest::addColumn<QList<int>>("ways");
        QTest::addColumn<QList<int>>("expected");
        auto row = [](const char *name, QList<Way> ways, QList<Health> expected) {
            QList<int> w, e;
            for (Way way : ways)
                w << int(way);
            for (Health health : expected)
                e << int(health);
            QTest::newRow(name) << w << e;
        };
        row("answers, bare", {Way::Answers}, {Health::Answering});
        row("answers, wrapped as cameras that speak VISCA over IP do", {Way::Wrapped}, {Health::Answering});
        row("stays silent", {Way::Silent}, {Health::NotAnswering});
        row("answers only inquiries, never acknowledges a command", {Way::InquiriesOnly}, {Health::Answering});
        row("knows no inquiry, answers each with an error", {Way::ErrorsOnly}, {Health::Answering});
        row("floods acknowledgements and completions", {Way::Floods}, {Health::Answering});
        row("goes silent and comes back", {Way::Wrapped, Way::Silent, Way::Answers},
            {Health::Answering, Health::NotAnswering, Health::Answering});
    }

    void health_follows_what_the_camera_sends()
    {
        QFETCH(QList<int>, ways);
        QFETCH(QList<int>, expected);
        Rig rig(1);
        for (int step = 0; step < ways.size(); ++step) {
            behave(rig.camera(1), Way(ways[step]));
            const auto want = Health(expected[step]);
            QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(want), 5000);
            // The operator drives meanwhile: an unacknowledged command proves nothing either
            // way. The next inquiry fares as the last did, and the state holds.
            QSignalSpy settled(&rig.client(1), &ViscaClient::inquiry_done);
            rig.client(1).pan_home();
            rig.client(1).pan_stop();
            QVERIFY(settled.wait(5000));
            QCOMPARE(int(rig.health(1)), int(want));
            const QString text = rig.text(1);
            if (want == Health::NotAnswering)
                QVERIFY2(silent_text.match(text).hasMatch(), qPrintable(text));
            else
                QCOMPARE(text, QString("answering"));
        }
    }

    // The first unanswered inquiry says since when: not earlier than the camera's last
    // reply, not later than the moment the list shows it.
    void silent_since_is_when_the_first_inquiry_went_unanswered()
    {
        Rig rig(1);
        behave(rig.camera(1), Way::Answers);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(Health::Answering), 5000);
        const QDateTime went_silent = QDateTime::currentDateTime();
        behave(rig.camera(1), Way::Silent);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(Health::NotAnswering), 5000);
        const QDateTime shown = QDateTime::currentDateTime();
        const QDateTime since = rig.monitor->state(1)->silent_since;
        QVERIFY2(since >= went_silent.addMSecs(-50) && since <= shown,
                 qPrintable(since.toString("HH:mm:ss.zzz") + " vs " + went_silent.toString("HH:mm:ss.zzz")));
        const CameraState *state = rig.monitor->state(1);
        QCOMPARE(health_text(*state), "no answer since " + since.toString("HH:mm:ss"));
        QCOMPARE(health_text(*state, since.date().addDays(1)),
                 "no answer since " + since.toString("yyyy-MM-dd HH:mm:ss"));
    }

    // The camera's command buffer holds what it has not answered yet; an inquiry on top
    // of a slow command would overflow it on some models.
    void no_inquiry_while_a_command_waits_for_its_answer()
    {
        Rig rig(1);
        behave(rig.camera(1), Way::Answers);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(Health::Answering), 5000);
        rig.camera(1).set_reply_delay(700ms);
        rig.camera(1).clear();
        rig.client(1).pan_home();
        rig.monitor->ask_position(1);
        QVERIFY(rig.camera(1).wait_for_inquiries(1, 5000));
        const QList<FakeCamera::Datagram> got = rig.camera(1).everything();
        QVERIFY(got.first().is_command());
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(got[1].arrived - got[0].arrived);
        // The acknowledgement and the completion leave the camera 700 ms after the command.
        QVERIFY2(gap >= 690ms, qPrintable(QString::number(gap.count())));
    }

    // One inquiry per tick for all cameras together: 40 cameras, half of them silent, all
    // asked at once at the start, still make no more than one datagram per 100 ms.
    void inquiries_for_many_cameras_are_spread()
    {
        QElapsedTimer running;
        running.start();
        Rig rig(40, StateMonitor::Timing{});
        for (int id = 1; id <= 40; ++id)
            behave(rig.camera(id), id % 2 ? Way::Answers : Way::Silent);
        QTest::qWait(2500);
        int asked = 0;
        for (int id = 1; id <= 40; ++id)
            asked += rig.camera(id).inquiries().size();
        const qint64 ticks = running.elapsed() / 100 + 1;
        QVERIFY2(asked > 0 && asked <= ticks, qPrintable(QString("%1 in %2 ticks").arg(asked).arg(ticks)));
        // None was asked twice: the first round goes to every camera before any second.
        for (int id = 1; id <= 40; ++id)
            QVERIFY(rig.camera(id).inquiries().size() <= 1);
    }

    // A camera that is asked again only after its quiet time: a silent one is not pestered.
    void a_silent_camera_is_asked_once_per_quiet_time()
    {
        QElapsedTimer running;
        running.start();
        Rig rig(1);
        behave(rig.camera(1), Way::Silent);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(Health::NotAnswering), 5000);
        QTest::qWait(2000);
        const int asked = rig.camera(1).inquiries().size();
        const qint64 rounds = running.elapsed() / quick().quiet_ms + 1;
        QVERIFY2(asked >= 2 && asked <= rounds, qPrintable(QString("%1 in %2").arg(asked).arg(rounds)));
    }

    void position_after_a_drive_stops_and_after_a_recall_completes_data()
    {
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("bare") << false;
        QTest::newRow("wrapped") << true;
    }

    void position_after_a_drive_stops_and_after_a_recall_completes()
    {
        QFETCH(bool, wrapped);
        Rig rig(1);
        behave(rig.camera(1), wrapped ? Way::Wrapped : Way::Answers);
        // -256 pan, 512 tilt; zoom 0x1234.
        QMap<QByteArray, QByteArray> answers = FakeCamera::plain_answers();
        answers[position_inquiry] = hex("9050 0f0f000000020000 ff");
        answers[zoom_inquiry] = hex("9050 01020304 ff");
        rig.camera(1).set_answers(answers);
        MotionController motion([&rig](int id) { return id == 1 ? &rig.client(1) : nullptr; });
        rig.monitor->set_moving([&motion](int id) { return motion.moving(id); });
        QObject::connect(&motion, &MotionController::drive_stopped, rig.monitor.get(),
                         &StateMonitor::ask_position);
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.health(1)), int(Health::Answering), 5000);
        rig.camera(1).clear();

        motion.drive("pad", 1, {5, 0});
        QTest::qWait(500);
        QVERIFY(!rig.monitor->state(1)->pan_tilt);  // not while it moves
        motion.drive("pad", 1, {0, 0});
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->state(1)->pan_tilt && rig.monitor->state(1)->zoom, 3000);
        QCOMPARE(rig.monitor->state(1)->pan_tilt->pan, -256);
        QCOMPARE(rig.monitor->state(1)->pan_tilt->tilt, 512);
        QCOMPARE(*rig.monitor->state(1)->zoom, 0x1234);
        // An unknown model: the camera's own numbers.
        QCOMPARE(position_text(*rig.monitor->state(1)), QString("Pan -256  Tilt 512  Zoom 4660"));

        // A recall: its completion (when the head arrives) brings the new position.
        answers[position_inquiry] = hex("9050 0001000000010000 ff");
        rig.camera(1).set_answers(answers);
        rig.client(1).call_preset(2);
        QTRY_COMPARE_WITH_TIMEOUT(rig.monitor->state(1)->pan_tilt->pan, 0x0100, 5000);
    }

    // A reply of the wrong shape changes nothing that was known, and the camera still
    // counts as answering.
    void malformed_position_answers_change_nothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("a byte holding more than a nibble") << hex("9050 0f1f000000020000 ff");
        QTest::newRow("too short") << hex("9050 0f0f0000ff");
        QTest::newRow("six nibbles of pan") << hex("9050 000000000000000000 00ff");
        QTest::newRow("no terminator") << hex("9050 0000000000000000 00");
        QTest::newRow("an error") << hex("906002ff");
    }

    void malformed_position_answers_change_nothing()
    {
        QFETCH(QByteArray, answer);
        Rig rig(1);
        behave(rig.camera(1), Way::Answers);
        rig.monitor->ask_position(1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.monitor->state(1)->pan_tilt, 5000);
        QMap<QByteArray, QByteArray> answers = FakeCamera::plain_answers();
        answers[position_inquiry] = answer;
        rig.camera(1).set_answers(answers);
        QSignalSpy changed(rig.monitor.get(), &StateMonitor::changed);
        rig.camera(1).clear();
        rig.monitor->ask_position(1);
        QTRY_VERIFY_WITH_TIMEOUT(rig.camera(1).inquiries().size() >= 2, 5000);
        QTest::qWait(300);
        QCOMPARE(rig.monitor->state(1)->pan_tilt->pan, 0);
        QCOMPARE(int(rig.health(1)), int(Health::Answering));
    }
};

QTEST_GUILESS_MAIN(TestStateMonitor)
#include "test_state_monitor.moc"
