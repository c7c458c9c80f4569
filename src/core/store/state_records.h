#pragma once
// The one-line JSON records in which windows keep their place across runs: a video
// window's in its camera's row, the main window's (with its open video windows) in the
// application settings. Both are written by this program with exactly the spacing below
// and read back strictly: a record we did not write whole restores nothing rather than a
// made-up geometry.

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace state_records {

// '{"x": 1, "y": 2, "w": 3, "h": 4}': one line, exactly this spacing.
QString player_state_record(const QRect &geometry);
// x, y, w, h of a stored record; none when it is not an object of four whole numbers
// within ±1,000,000.
std::optional<QRect> parse_player_state(const QString &record);

struct WindowState {
    QRect geometry;
    // The cameras whose video windows were open, in the record's order; entries that are
    // not whole numbers are left out, repeats are kept.
    std::vector<int> active_players;
};

// '{"x": 10, "y": 20, "w": 212, "h": 750, "active_players": [3, 1]}'.
QString window_state_record(const QRect &geometry, const std::vector<int> &active_players);
// None when x, y, w or h is not a whole number within ±1,000,000,000; a missing or
// malformed list of players is an empty one.
std::optional<WindowState> parse_window_state(const QString &record);

}  // namespace state_records
