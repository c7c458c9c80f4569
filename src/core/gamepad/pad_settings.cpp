/*
 * Converts one pad's settings to and from the JSON text kept in the store: buttons are written by
 * SDL's names, actions by short texts, and numbers are range-checked on the way in. from_json
 * starts from the defaults and overrides only what it can read, and to_json leaves the camera out
 * for the store's own column. The same button table gives the dialog its labels.
 */
#include "gamepad/pad_settings.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// One row per SDL button index: name is the stored JSON key, label the dialog's text.
struct ButtonName {
    const char *name;
    const char *label;
};

// SDL's names (SDL_GameControllerGetStringForButton), which also name the buttons in the
// stored JSON, so a row stays readable by SDL's own tools.
constexpr std::array<ButtonName, pad_buttons::count> button_names{{
    {"a", "A"},
    {"b", "B"},
    {"x", "X"},
    {"y", "Y"},
    {"back", "Back"},
    {"guide", "Guide"},
    {"start", "Start"},
    {"leftstick", "Left stick press"},
    {"rightstick", "Right stick press"},
    {"leftshoulder", "Left shoulder"},
    {"rightshoulder", "Right shoulder"},
    {"dpup", "D-pad up"},
    {"dpdown", "D-pad down"},
    {"dpleft", "D-pad left"},
    {"dpright", "D-pad right"},
    {"misc1", "Share"},
    {"paddle1", "Paddle 1"},
    {"paddle2", "Paddle 2"},
    {"paddle3", "Paddle 3"},
    {"paddle4", "Paddle 4"},
    {"touchpad", "Touchpad"},
}};

// Shared by text() and from_text so that written and parsed preset texts match.
const QString preset_prefix = QStringLiteral("preset ");

// A stored number, or the default when it is missing, not a number or out of range.
double number_in(const QJsonObject &o, const char *key, double fallback, double low, double high)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return fallback;
    const double d = v.toDouble();
    // Example: with dead_zone's range 0..0.9, a stored 0.95 or the string "0.2" both give the
    // fallback.
    return d < low || d > high ? fallback : d;
}

}  // namespace

namespace pad_buttons {

QString name(int button)
{
    // An index outside 0..count − 1, such as from_name's −1, gives an empty string instead of
    // reading past the table.
    if (button < 0 || button >= count)
        return {};
    return QString::fromLatin1(button_names[size_t(button)].name);
}

int from_name(const QString &name)
{
    // A case-sensitive search: "A" is not "a" and gives −1.
    for (int i = 0; i < count; ++i) {
        if (name == QLatin1String(button_names[size_t(i)].name))
            return i;
    }
    return -1;
}

QString label(int button)
{
    if (button < 0 || button >= count)
        return {};
    return QString::fromLatin1(button_names[size_t(button)].label);
}

}  // namespace pad_buttons

QString PadAction::text() const
{
    switch (kind) {
    case Kind::Preset: return preset_prefix + QString::number(preset);
    case Kind::Home: return QStringLiteral("home");
    case Kind::PreviousCamera: return QStringLiteral("previous camera");
    case Kind::NextCamera: return QStringLiteral("next camera");
    case Kind::FineSpeed: return QStringLiteral("fine speed");
    case Kind::None: break;
    }
    return {};
}

PadAction PadAction::from_text(const QString &text)
{
    for (Kind kind : {Kind::Home, Kind::PreviousCamera, Kind::NextCamera, Kind::FineSpeed}) {
        // Each fixed kind is matched against its own text(), so text() alone defines these
        // strings.
        if (text == PadAction{kind, 0}.text())
            return {kind, 0};
    }
    if (text.startsWith(preset_prefix)) {
        bool ok = false;
        // Example: "preset 3" gives 3; "preset 0", "preset 13" and "preset x" fail the checks and
        // give None.
        const int n = text.mid(preset_prefix.size()).toInt(&ok);
        if (ok && n >= 1 && n <= PadSettings::max_preset)
            return {Kind::Preset, n};
    }
    return {};
}

QStringList PadAction::all_texts(int presets)
{
    // The empty first entry stands for no action, the text of Kind::None.
    QStringList texts{QString()};
    for (int n = 1; n <= presets; ++n)
        texts << PadAction{Kind::Preset, n}.text();
    for (Kind kind : {Kind::Home, Kind::PreviousCamera, Kind::NextCamera, Kind::FineSpeed})
        texts << PadAction{kind, 0}.text();
    return texts;
}

std::map<int, PadAction> PadSettings::default_buttons()
{
    using K = PadAction::Kind;
    // Each name must be in the table: an unknown one would map to −1, which PadState::pressed
    // never reports.
    return {
        {pad_buttons::from_name("a"), {K::Preset, 1}},
        {pad_buttons::from_name("b"), {K::Preset, 2}},
        {pad_buttons::from_name("x"), {K::Preset, 3}},
        {pad_buttons::from_name("y"), {K::Preset, 4}},
        {pad_buttons::from_name("dpup"), {K::Preset, 5}},
        {pad_buttons::from_name("dpdown"), {K::Preset, 6}},
        {pad_buttons::from_name("dpleft"), {K::PreviousCamera, 0}},
        {pad_buttons::from_name("dpright"), {K::NextCamera, 0}},
        {pad_buttons::from_name("leftshoulder"), {K::FineSpeed, 0}},
        {pad_buttons::from_name("start"), {K::Home, 0}},
    };
}

QString PadSettings::to_json() const
{
    QJsonObject buttons_object;
    for (const auto &[button, action] : buttons) {
        // None actions are left out, so the stored map lists only buttons that do something.
        if (action.kind != PadAction::Kind::None)
            buttons_object.insert(pad_buttons::name(button), action.text());
    }
    const QJsonObject o{
        {"dead_zone", stick.dead_zone},
        {"curve", stick.curve},
        {"invert_tilt", stick.invert_tilt},
        {"zoom", zoom == Zoom::Triggers ? "triggers" : "right stick"},
        {"buttons", buttons_object},
    };
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

PadSettings PadSettings::from_json(const QString &text)
{
    PadSettings s;
    // Text that is not a JSON object gives an empty object, so every field keeps its default.
    const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
    s.stick.dead_zone = number_in(o, "dead_zone", s.stick.dead_zone, 0.0, 0.9);
    s.stick.curve = number_in(o, "curve", s.stick.curve, 0.0, 1.0);
    if (o.value("invert_tilt").isBool())
        s.stick.invert_tilt = o.value("invert_tilt").toBool();
    // Anything but "triggers", a missing key included, keeps the right stick.
    const QString zoom = o.value("zoom").toString();
    if (zoom == QLatin1String("triggers"))
        s.zoom = Zoom::Triggers;
    // A stored map replaces the defaults whole: a button the operator cleared stays clear.
    if (o.value("buttons").isObject()) {
        // So an empty stored object leaves every button unassigned, while a missing "buttons" key
        // keeps default_buttons().
        s.buttons.clear();
        const QJsonObject b = o.value("buttons").toObject();
        for (auto it = b.begin(); it != b.end(); ++it) {
            const int button = pad_buttons::from_name(it.key());
            const PadAction action = PadAction::from_text(it.value().toString());
            if (button >= 0 && action.kind != PadAction::Kind::None)
                s.buttons[button] = action;
        }
    }
    return s;
}

bool PadSettings::operator==(const PadSettings &o) const
{
    // Doubles are compared exactly, and camera counts too, though to_json does not store it.
    return stick.dead_zone == o.stick.dead_zone && stick.curve == o.stick.curve &&
           stick.invert_tilt == o.stick.invert_tilt && zoom == o.zoom && buttons == o.buttons &&
           camera == o.camera;
}
