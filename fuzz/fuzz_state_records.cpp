// The readers of the window records, fed any text the settings table or a camera's row might
// hold (another writer's, a hand-edited database). Besides not crashing: whatever reads
// must write back a record that reads the same; and a video window's record that reads
// also reads as a main window's place (whose bounds are the wider).

#include "fuzz_check.h"
#include "store/state_records.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString record = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));

    const auto player = state_records::parse_player_state(record);
    if (player) {
        const auto again = state_records::parse_player_state(state_records::player_state_record(*player));
        FUZZ_CHECK(again && *again == *player);
    }

    const auto window = state_records::parse_window_state(record);
    if (player)
        FUZZ_CHECK(window && window->geometry == *player);
    if (window) {
        const QString written = state_records::window_state_record(window->geometry, window->active_players);
        const auto again = state_records::parse_window_state(written);
        FUZZ_CHECK(again && again->geometry == window->geometry && again->active_players == window->active_players);
    }
    return 0;
}
