#pragma once
// The game controllers as SDL sees them, without an SDL header in sight. SDL lives in a
// module of its own (sdl_pads.cpp, velmora-gamepad.so) that the pad reader loads on a thread
// after the window is up: SDL and the sound and display libraries it links take longer to
// load than the window takes to show.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct PadInfo {
    int instance_id = -1;  // SDL's instance id: unique for the run, never reused
    std::string name;      // as the mapping names it, e.g. "Xbox Series X Controller"
    std::string guid;      // the same for every pad of one model
    std::string serial;    // where the pad reports one; often empty
};

// A pad's axes in SDL's game-controller order: left x, left y, right x, right y, left
// trigger, right trigger; sticks -32768..32767 (y grows downwards), triggers 0..32767.
// Buttons as bits, in SDL's game-controller button order.
struct PadState {
    int instance_id = -1;
    std::array<int16_t, 6> axes{};
    uint32_t buttons = 0;

    enum Axis { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };
    bool pressed(int button) const { return button >= 0 && button < 32 && (buttons >> button) & 1u; }
    bool operator==(const PadState &o) const
    {
        return instance_id == o.instance_id && axes == o.axes && buttons == o.buttons;
    }
    bool operator!=(const PadState &o) const { return !(*this == o); }
};

class PadBackend {
public:
    virtual ~PadBackend() = default;
    // Starts SDL's game-controller subsystem; false, with the reason, when it cannot.
    virtual bool start(std::string *why) = 0;
    // Reads the pads once: those plugged in and unplugged since the last call (a pad there
    // before the first call counts as plugged in), then the state of every pad now.
    virtual void poll(std::vector<PadInfo> &added, std::vector<int> &removed, std::vector<PadState> &states) = 0;
};

// The one entry point of the gamepad module, looked up by name when it is loaded.
extern "C" {
using velmora_pad_backend_factory = PadBackend *(*)();
}
#define VELMORA_PAD_BACKEND_FACTORY "velmora_make_pad_backend"
#define VELMORA_PAD_MODULE_VERSION_FUNCTION "velmora_pad_module_version"
// The release, and the revision of the PadBackend interface above.
#define VELMORA_PAD_MODULE_VERSION VELMORA_VERSION_FOR_MODULE " (pad backend 1)"
