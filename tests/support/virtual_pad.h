#pragma once
// A game controller for tests: one of SDL's virtual joysticks, declared as a game controller
// with every axis and button, so that it goes through SDL's game-controller mapping as a
// real pad does. Made, moved and unplugged from the test's thread while the program's pad
// reader polls on its own; SDL locks its joysticks for both.
//
// SDL is the same library the gamepad module loads, so the reader sees these pads.

#include <cstdint>

class VirtualPad {
public:
    // Plugs the pad in. Pads with the same name are of one model (one GUID).
    explicit VirtualPad(const char *name = "Velmora Test Pad");
    ~VirtualPad();  // unplugs it, if still plugged in
    VirtualPad(const VirtualPad &) = delete;
    VirtualPad &operator=(const VirtualPad &) = delete;

    int instance_id() const { return _instance_id; }
    bool plugged() const { return _joystick != nullptr; }

    // Axes and buttons in SDL's game-controller order (PadState::Axis, pad_buttons), with
    // the values a game controller reports: sticks -32768..32767, triggers 0..32767.
    void set_axis(int axis, int16_t value);
    void set_button(int button, bool down);
    void set_stick(int16_t x, int16_t y);  // the left stick
    void unplug();

private:
    void *_joystick = nullptr;  // SDL_Joystick
    int _instance_id = -1;
};
