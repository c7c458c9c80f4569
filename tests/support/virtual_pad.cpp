#include "support/virtual_pad.h"

#include <SDL2/SDL.h>

#include <QtTest>

#include <algorithm>

VirtualPad::VirtualPad(const char *name)
{
    // Counted: the module's own start and this one each hold the subsystem.
    SDL_SetHint(SDL_HINT_JOYSTICK_THREAD, "0");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        QFAIL(SDL_GetError());
    SDL_VirtualJoystickDesc desc;
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = name;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index < 0)
        QFAIL(SDL_GetError());
    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick)
        QFAIL(SDL_GetError());
    _joystick = joystick;
    _instance_id = SDL_JoystickInstanceID(joystick);
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
}

VirtualPad::~VirtualPad()
{
    unplug();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

void VirtualPad::set_axis(int axis, int16_t value)
{
    if (!_joystick)
        return;
    // A virtual trigger is a full-range joystick axis that the mapping halves: its rest is
    // -32768, and 0 would be half pressed.
    const bool trigger = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    const int raw = trigger ? std::max(0, int(value)) * 2 - 32768 : value;
    SDL_JoystickSetVirtualAxis(static_cast<SDL_Joystick *>(_joystick), axis, int16_t(raw));
}

void VirtualPad::set_button(int button, bool down)
{
    if (_joystick)
        SDL_JoystickSetVirtualButton(static_cast<SDL_Joystick *>(_joystick), button, down ? 1 : 0);
}

void VirtualPad::set_stick(int16_t x, int16_t y)
{
    // Both axes in one step: the reader must never see the stick half way.
    SDL_LockJoysticks();
    set_axis(SDL_CONTROLLER_AXIS_LEFTX, x);
    set_axis(SDL_CONTROLLER_AXIS_LEFTY, y);
    SDL_UnlockJoysticks();
}

void VirtualPad::unplug()
{
    if (!_joystick)
        return;
    // Device indices shift as pads come and go; the instance id does not.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == _instance_id) {
            SDL_JoystickDetachVirtual(i);
            break;
        }
    }
    SDL_JoystickClose(static_cast<SDL_Joystick *>(_joystick));
    _joystick = nullptr;
}
