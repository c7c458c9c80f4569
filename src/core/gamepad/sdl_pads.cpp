// The gamepad module: SDL2's game-controller API behind PadBackend. Everything here runs on
// the pad reader's thread.

#include "gamepad/pad_backend.h"
#include "process/module_export.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <map>

namespace {

class SdlPads final : public PadBackend {
public:
    ~SdlPads() override
    {
        for (auto &[id, pad] : _pads)
            SDL_GameControllerClose(pad);
        if (_started)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        // SDL keeps its error text per thread, freed only for threads SDL made itself; the
        // reader's thread ends after this.
        SDL_TLSCleanup();
    }

    bool start(std::string *why) override
    {
        // The reader polls on its own schedule; SDL's own joystick thread would only add a
        // second one.
        SDL_SetHint(SDL_HINT_JOYSTICK_THREAD, "0");
        // The program has no SDL window: pads are read whichever window has the focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Ctrl+C and kill belong to the program, which closes as File, Exit does; SDL would
        // otherwise take SIGINT and SIGTERM wherever no handler is set yet.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            if (why)
                *why = SDL_GetError();
            return false;
        }
        _started = true;
        return true;
    }

    void poll(std::vector<PadInfo> &added, std::vector<int> &removed, std::vector<PadState> &states) override
    {
        // Pumping runs the joystick update, which also reads virtual joysticks and notices
        // pads plugged in and out.
        SDL_PumpEvents();
        // Axis, button and joystick events are not wanted: the state is read whole below.
        // Only the pads coming and going are read from the queue, and nothing else is left
        // in it; one that comes meanwhile waits for the next poll.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_CONTROLLERDEVICEADDED - 1);
        SDL_FlushEvents(SDL_CONTROLLERDEVICEREMOVED + 1, SDL_LASTEVENT);
        SDL_Event events[32];
        int n = 0;
        while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED,
                                   SDL_CONTROLLERDEVICEREMOVED)) > 0) {
            for (int i = 0; i < n; ++i) {
                if (events[i].type == SDL_CONTROLLERDEVICEADDED)
                    open(events[i].cdevice.which, added);
                else if (events[i].type == SDL_CONTROLLERDEVICEREMOVED)
                    close(events[i].cdevice.which, removed);
            }
        }

        states.clear();
        for (auto &[id, pad] : _pads) {
            PadState s;
            s.instance_id = id;
            for (int axis = 0; axis < int(s.axes.size()); ++axis)
                s.axes[size_t(axis)] = SDL_GameControllerGetAxis(pad, SDL_GameControllerAxis(axis));
            for (int button = 0; button < SDL_CONTROLLER_BUTTON_MAX && button < 32; ++button) {
                if (SDL_GameControllerGetButton(pad, SDL_GameControllerButton(button)))
                    s.buttons |= 1u << button;
            }
            states.push_back(s);
        }
    }

private:
    void open(int device_index, std::vector<PadInfo> &added)
    {
        SDL_GameController *pad = SDL_GameControllerOpen(device_index);
        if (!pad)
            return;
        SDL_Joystick *joystick = SDL_GameControllerGetJoystick(pad);
        const int id = SDL_JoystickInstanceID(joystick);
        if (_pads.count(id)) {
            // Announced twice (present at start and then reported): one handle is enough.
            SDL_GameControllerClose(pad);
            return;
        }
        _pads[id] = pad;
        PadInfo info;
        info.instance_id = id;
        const char *name = SDL_GameControllerName(pad);
        info.name = name ? name : "Gamepad";
        char guid[64] = {};
        SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
        info.guid = guid;
        const char *serial = SDL_JoystickGetSerial(joystick);
        info.serial = serial ? serial : "";
        added.push_back(info);
    }

    void close(int instance_id, std::vector<int> &removed)
    {
        auto it = _pads.find(instance_id);
        if (it == _pads.end())
            return;
        SDL_GameControllerClose(it->second);
        _pads.erase(it);
        removed.push_back(instance_id);
    }

    bool _started = false;
    std::map<int, SDL_GameController *> _pads;
};

}  // namespace

// The module is built with hidden symbols; this one is what the reader looks up.
extern "C" VELMORA_MODULE_EXPORT const char *velmora_pad_module_version()
{
    return VELMORA_PAD_MODULE_VERSION;
}

extern "C" VELMORA_MODULE_EXPORT PadBackend *velmora_make_pad_backend()
{
    return new SdlPads;
}
