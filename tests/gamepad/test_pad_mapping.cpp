// Stick positions against the speed bytes a camera gets, and the pad settings as they are
// stored. Raw values are SDL's: -32768..32767, y growing downwards.

#include "gamepad/pad_mapping.h"
#include "gamepad/pad_settings.h"

#include <QtTest>

using namespace pad_mapping;

namespace {
constexpr int full = 32767;
// Half way between a 0.15 dead zone and the rim: 0.5 of the range that is left.
constexpr int half = 18841;
constexpr int just_past = 5243;  // 0.16 of the axis, a hair past 0.15
}  // namespace

class TestPadMapping : public QObject {
    Q_OBJECT
private slots:
    void stick_to_pan_and_tilt_data();
    void stick_to_pan_and_tilt();
    void zoom_data();
    void zoom();
    void settings_survive_storing_and_bad_rows();
};

void TestPadMapping::stick_to_pan_and_tilt_data()
{
    QTest::addColumn<double>("dz");
    QTest::addColumn<double>("curve");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("pan");
    QTest::addColumn<int>("tilt");

    // Rest and the dead zone: nothing at all, whatever the stick's drift.
    QTest::newRow("centre") << 0.15 << 0.0 << false << 1.0 << 0 << 0 << 0 << 0;
    QTest::newRow("drift inside the dead zone") << 0.15 << 0.0 << false << 1.0 << 4900 << -4900 << 0 << 0;
    QTest::newRow("centre, no dead zone") << 0.0 << 0.0 << false << 1.0 << 0 << 0 << 0 << 0;
    // Speed grows from the slowest step just past the dead zone, never from a jump.
    QTest::newRow("just past the dead zone") << 0.15 << 0.0 << false << 1.0 << just_past << 0 << 1 << 0;
    QTest::newRow("smallest push, no dead zone") << 0.0 << 0.0 << false << 1.0 << 1 << 0 << 1 << 0;
    // The camera's own scales: pan 01..18h, tilt 01..17h.
    QTest::newRow("full right") << 0.15 << 0.0 << false << 1.0 << full << 0 << 0x18 << 0;
    QTest::newRow("full left (-32768)") << 0.15 << 0.0 << false << 1.0 << -32768 << 0 << -0x18 << 0;
    QTest::newRow("full up") << 0.15 << 0.0 << false << 1.0 << 0 << -full << 0 << 0x17;
    QTest::newRow("full down") << 0.15 << 0.0 << false << 1.0 << 0 << full << 0 << -0x17;
    QTest::newRow("half right, linear") << 0.15 << 0.0 << false << 1.0 << half << 0 << 12 << 0;
    // Any angle: each axis in proportion to its own share.
    QTest::newRow("half right, full up") << 0.15 << 0.0 << false << 1.0 << half << -full << 12 << 0x17;
    QTest::newRow("shallow angle down-left") << 0.15 << 0.0 << false << 1.0 << -full << half << -0x18 << -12;
    QTest::newRow("nearly straight right moves pan alone") << 0.15 << 0.0 << false << 1.0 << full << 3000 << 0x18 << 0;
    // The curve flattens the middle and keeps the ends.
    QTest::newRow("half, half way to cubic") << 0.15 << 0.5 << false << 1.0 << half << 0 << 8 << 0;
    QTest::newRow("half, cubic") << 0.15 << 1.0 << false << 1.0 << half << 0 << 3 << 0;
    QTest::newRow("full, cubic") << 0.15 << 1.0 << false << 1.0 << full << -full << 0x18 << 0x17;
    QTest::newRow("just past, cubic still moves") << 0.15 << 1.0 << false << 1.0 << just_past << 0 << 1 << 0;
    // Invert tilt: up tilts down; pan keeps its sense.
    QTest::newRow("inverted up") << 0.15 << 0.0 << true << 1.0 << full << -full << 0x18 << -0x17;
    // Fine speed: a quarter of the range.
    QTest::newRow("fine, full right") << 0.15 << 0.0 << false << 0.25 << full << 0 << 6 << 0;
    QTest::newRow("fine, just past") << 0.15 << 0.0 << false << 0.25 << just_past << 0 << 1 << 0;
    // Settings out of range are held to it rather than dividing by zero.
    QTest::newRow("dead zone 1 held at 0.9") << 1.0 << 0.0 << false << 1.0 << full << 0 << 0x18 << 0;
}

void TestPadMapping::stick_to_pan_and_tilt()
{
    QFETCH(double, dz);
    QFETCH(double, curve);
    QFETCH(bool, invert);
    QFETCH(double, scale);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(int, pan);
    QFETCH(int, tilt);
    const PanTilt speed = pan_tilt(x, y, StickShape{dz, curve, invert}, scale);
    QCOMPARE(speed.pan, pan);
    QCOMPARE(speed.tilt, tilt);
}

void TestPadMapping::zoom_data()
{
    QTest::addColumn<bool>("triggers");
    QTest::addColumn<int>("a");  // the right stick's y, or the left trigger
    QTest::addColumn<int>("b");  // the right trigger
    QTest::addColumn<int>("speed");

    QTest::newRow("stick at rest") << false << 0 << 0 << 0;
    QTest::newRow("stick drift") << false << 4000 << 0 << 0;
    QTest::newRow("stick up: tele, fastest") << false << -full << 0 << 7;
    QTest::newRow("stick down: wide") << false << full << 0 << -7;
    QTest::newRow("stick half up") << false << -half << 0 << 4;
    QTest::newRow("stick just past") << false << -just_past << 0 << 1;
    QTest::newRow("triggers released") << true << 0 << 0 << 0;
    QTest::newRow("right trigger: tele") << true << 0 << full << 7;
    QTest::newRow("left trigger: wide") << true << full << 0 << -7;
    QTest::newRow("left trigger half") << true << half << 0 << -4;
    QTest::newRow("both, the harder wins") << true << full << half << -7;
}

void TestPadMapping::zoom()
{
    QFETCH(bool, triggers);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, speed);
    const StickShape linear{0.15, 0.0, false};
    QCOMPARE(triggers ? zoom_from_triggers(a, b, linear) : zoom_from_stick(a, linear), speed);
}

void TestPadMapping::settings_survive_storing_and_bad_rows()
{
    PadSettings s;
    s.stick = {0.3, 0.75, true};
    s.zoom = PadSettings::Zoom::Triggers;
    s.buttons = {{pad_buttons::from_name("rightshoulder"), {PadAction::Kind::Preset, 12}},
                 {pad_buttons::from_name("back"), {PadAction::Kind::Home, 0}}};
    PadSettings back = PadSettings::from_json(s.to_json());
    // The camera lives in a column of its own, not in the JSON.
    QCOMPARE(back.camera, std::nullopt);
    back.camera = s.camera;
    QVERIFY(back == s);

    // A row edited by hand: what reads is kept, the rest falls back to the defaults.
    const PadSettings defaults;
    const PadSettings junk = PadSettings::from_json(QStringLiteral("not json at all"));
    QVERIFY(junk == defaults);
    const PadSettings partly = PadSettings::from_json(QStringLiteral(
        R"({"dead_zone": 7, "curve": "steep", "invert_tilt": true, "zoom": "feet",)"
        R"( "buttons": {"a": "preset 99", "b": "home", "nonsense": "home", "x": 3}, "later": 1})"));
    QCOMPARE(partly.stick.dead_zone, defaults.stick.dead_zone);
    QCOMPARE(partly.stick.curve, defaults.stick.curve);
    QCOMPARE(partly.stick.invert_tilt, true);
    QVERIFY(partly.zoom == PadSettings::Zoom::RightStick);
    const std::map<int, PadAction> only_b{{pad_buttons::from_name("b"), {PadAction::Kind::Home, 0}}};
    QVERIFY(partly.buttons == only_b);

    // Every action offered in the dialog reads back as itself.
    for (const QString &text : PadAction::all_texts(PadSettings::max_preset))
        QCOMPARE(PadAction::from_text(text).text(), text);
}

QTEST_GUILESS_MAIN(TestPadMapping)
#include "test_pad_mapping.moc"
