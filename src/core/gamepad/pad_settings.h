#pragma once
// What one pad does: the shape of its sticks, where zoom comes from, what each button does
// and which camera it aims. Kept per pad in the database (the `gamepad` table) as a JSON
// text, so that a later version can add keys that this one ignores, and a row edited by
// hand into nonsense falls back to the defaults key by key.

#include "gamepad/pad_mapping.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>

// A game controller's buttons, in SDL's order (SDL_GameControllerButton), with SDL's names.
namespace pad_buttons {
constexpr int count = 21;
// "a", "b", "x", "y", "back", "guide", "start", "leftstick", ... "touchpad".
QString name(int button);
// -1 for a name that is none of them.
int from_name(const QString &name);
// "A", "Left shoulder", "D-pad up", ...: how the Gamepad dialog shows them.
QString label(int button);
}  // namespace pad_buttons

struct PadAction {
    enum class Kind { None, Preset, Home, PreviousCamera, NextCamera, FineSpeed };
    Kind kind = Kind::None;
    int preset = 0;  // 1.. for Kind::Preset: the camera's first, second ... preset in its list

    bool operator==(const PadAction &o) const { return kind == o.kind && preset == o.preset; }
    bool operator!=(const PadAction &o) const { return !(*this == o); }

    // "preset 3", "home", "previous camera", "next camera", "fine speed", "" for none.
    QString text() const;
    static PadAction from_text(const QString &text);
    // Every action a button can be given, as text, presets up to `presets`.
    static QStringList all_texts(int presets);
};

struct PadSettings {
    enum class Zoom { RightStick, Triggers };

    pad_mapping::StickShape stick;
    Zoom zoom = Zoom::RightStick;
    // Buttons not listed do nothing.
    std::map<int, PadAction> buttons = default_buttons();
    // The camera the pad aims; none: whichever camera is active.
    std::optional<int> camera;

    // The fine-speed button's share of the full range.
    static constexpr double fine_scale = 0.25;
    // The most presets a button can recall.
    static constexpr int max_preset = 12;

    static std::map<int, PadAction> default_buttons();

    // The JSON object without the camera, which the store keeps in a column of its own.
    QString to_json() const;
    // Unknown keys are ignored; a missing or unreadable value keeps its default.
    static PadSettings from_json(const QString &text);

    bool operator==(const PadSettings &o) const;
    bool operator!=(const PadSettings &o) const { return !(*this == o); }
};
