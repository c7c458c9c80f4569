/*
 * A worker thread loads the gamepad module, starts SDL and polls in a loop, and each result is
 * emitted through a queued invokeMethod call on the thread this object lives in. The destructor
 * sets _stop under the mutex and wakes the condition variable, so wait() returns false and run()
 * ends before the join. A pad's state is posted only when it differs from the last one posted for
 * that pad.
 */
#include "gamepad/pad_reader.h"

#include "process/module_loader.h"

#include <QStringList>

#include <chrono>
#include <map>
#include <memory>

namespace {

// Where this build loads its gamepad module from (see process/module_loader.h).
velmora_pad_backend_factory find_module(QString &why)
{
    static const ModuleCheck pads{"gamepad module", VELMORA_PAD_MODULE_VERSION_FUNCTION, VELMORA_PAD_MODULE_VERSION,
                                  VELMORA_PAD_BACKEND_FACTORY};
    std::string reason;
    const auto make = reinterpret_cast<velmora_pad_backend_factory>(
        load_checked_module(VELMORA_PAD_MODULE_PATH, pads, &reason));
    why = QString::fromStdString(reason);
    return make;
}

}  // namespace

PadReader::PadReader(QObject *parent) : QObject(parent) {}

PadReader::~PadReader()
{
    {
        const std::lock_guard<std::mutex> lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
    // Calls still queued for this object are dropped with it.
}

void PadReader::start()
{
    if (_thread.joinable())
        return;
    _thread = std::thread([this] { run(); });
}

bool PadReader::wait(int ms)
{
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate ends the wait at once when the stop came before it, and keeps waiting through
    // spurious wake-ups.
    _wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _stop; });
    return !_stop;
}

void PadReader::run()
{
    auto post = [this](auto call) { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); };

    QString why;
    const velmora_pad_backend_factory make = find_module(why);
    // make is null when the module could not be loaded; why then already holds the loader's
    // reason.
    std::unique_ptr<PadBackend> backend(make ? make() : nullptr);
    std::string sdl_why;
    if (backend && !backend->start(&sdl_why)) {
        why = QString::fromStdString(sdl_why);
        backend.reset();
    }
    if (!backend) {
        post([this, why] { emit unavailable(why); });
        return;
    }
    post([this] { emit started(); });

    std::vector<PadInfo> added;
    std::vector<int> removed;
    std::vector<PadState> states;
    std::map<int, PadState> last;
    // Polls every poll_ms while any pad is plugged in (states not empty), every idle_poll_ms
    // otherwise, until wait() reports the destructor.
    do {
        backend->poll(added, removed, states);
        for (const PadInfo &info : added)
            post([this, info] { emit pad_added(info); });
        for (int id : removed) {
            // Keeps last limited to the pads plugged in now.
            last.erase(id);
            post([this, id] { emit pad_removed(id); });
        }
        added.clear();
        removed.clear();
        for (const PadState &state : states) {
            auto it = last.find(state.instance_id);
            if (it != last.end() && it->second == state)
                continue;
            last[state.instance_id] = state;
            post([this, state] { emit pad_state(state); });
        }
    } while (wait(states.empty() ? idle_poll_ms : poll_ms));
}
