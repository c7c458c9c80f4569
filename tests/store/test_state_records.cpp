// The window records: the exact one-line forms this program writes, and the strict reading
// that restores nothing from a record it did not write whole.

#include "store/state_records.h"

#include <QtTest>

#include <optional>
#include <vector>

using state_records::WindowState;

// Lets QTest columns and QFETCH carry these types; the std::vector<int> declaration below serves
// the same purpose.
Q_DECLARE_METATYPE(std::optional<QRect>)
Q_DECLARE_METATYPE(std::vector<int>)

class TestStateRecords : public QObject {
    Q_OBJECT

private slots:
    // The records are compared as exact text, so the key order x, y, w, h and the single space
    // after each colon and comma are part of the form.
    void records_have_their_one_line_form()
    {
        QCOMPARE(state_records::player_state_record(QRect(1, 2, 3, 4)), QString(R"({"x": 1, "y": 2, "w": 3, "h": 4})"));
        QCOMPARE(state_records::player_state_record(QRect(-5, 0, 640, 480)),
                 QString(R"({"x": -5, "y": 0, "w": 640, "h": 480})"));
        // A window record is the player record with active_players appended, and the list keeps
        // the order it was given (3 before 1, not sorted).
        QCOMPARE(state_records::window_state_record(QRect(10, 20, 212, 750), {3, 1}),
                 QString(R"({"x": 10, "y": 20, "w": 212, "h": 750, "active_players": [3, 1]})"));
        // An empty list is still written out, as [].
        QCOMPARE(state_records::window_state_record(QRect(-3, 0, 1, 2), {}),
                 QString(R"({"x": -3, "y": 0, "w": 1, "h": 2, "active_players": []})"));
    }

    // One table for both readers: the geometry each reads from a record, or none.
    void reading_data()
    {
        // player is what parse_player_state returns, window is the geometry from
        // parse_window_state, and players is that state's active_players list.
        QTest::addColumn<QString>("record");
        QTest::addColumn<std::optional<QRect>>("player");
        QTest::addColumn<std::optional<QRect>>("window");
        QTest::addColumn<std::vector<int>>("players");
        const std::optional<QRect> none;
        const QRect r(1, 2, 3, 4);
        QTest::newRow("player record") << R"({"x": 1, "y": 2, "w": 3, "h": 4})" << std::optional(r)
                                       << std::optional(r) << std::vector<int>{};
        QTest::newRow("window record") << R"({"x": 1, "y": 2, "w": 3, "h": 4, "active_players": [3, 1]})"
                                       << std::optional(r) << std::optional(r) << std::vector<int>{3, 1};
        // Keys are found by name, so their order and any spacing between tokens do not matter.
        QTest::newRow("other spacing, other order") << R"({"h":4,"w":3,"y":2,"x":1})" << std::optional(r)
                                                    << std::optional(r) << std::vector<int>{};
        // A number is accepted when its value is whole, whatever its spelling: 1.0 and 3e0 read as
        // 1 and 3, while 1.5 in the fraction row is refused.
        QTest::newRow("whole number written as a fraction") << R"({"x": 1.0, "y": 2, "w": 3e0, "h": 4})"
                                                            << std::optional(r) << std::optional(r)
                                                            << std::vector<int>{};
        // From here each row makes both readers refuse: every one of x, y, w and h must be present
        // as a number.
        QTest::newRow("empty") << "" << none << none << std::vector<int>{};
        QTest::newRow("not json") << "x=1" << none << none << std::vector<int>{};
        QTest::newRow("array") << "[1, 2, 3, 4]" << none << none << std::vector<int>{};
        QTest::newRow("no h") << R"({"x": 1, "y": 2, "w": 3})" << none << none << std::vector<int>{};
        QTest::newRow("null y") << R"({"x": 1, "y": null, "w": 3, "h": 4})" << none << none << std::vector<int>{};
        QTest::newRow("text value") << R"({"x": "1", "y": 2, "w": 3, "h": 4})" << none << none
                                    << std::vector<int>{};
        QTest::newRow("fraction") << R"({"x": 1.5, "y": 2, "w": 3, "h": 4})" << none << none << std::vector<int>{};
        // A magnitude of exactly 1e6 is still inside the player reader's bound.
        QTest::newRow("player bound, 1e6 on both") << R"({"x": -1000000, "y": 1000000, "w": 3, "h": 4})"
                                                   << std::optional(QRect(-1000000, 1000000, 3, 4))
                                                   << std::optional(QRect(-1000000, 1000000, 3, 4))
                                                   << std::vector<int>{};
        // 1000001 is one past the player reader's bound, yet the window reader accepts it.
        QTest::newRow("beyond the player's bound, not the window's")
            << R"({"x": 1000001, "y": 2, "w": 3, "h": 4})" << none << std::optional(QRect(1000001, 2, 3, 4))
            << std::vector<int>{};
        // The window reader accepts magnitudes up to 1e9 inclusive, negative width and height
        // among them, and passes them into the QRect unchanged.
        QTest::newRow("window bound, 1e9") << R"({"x": 1e9, "y": -1e9, "w": 1e9, "h": -1e9})" << none
                                           << std::optional(QRect(1000000000, -1000000000, 1000000000, -1000000000))
                                           << std::vector<int>{};
        QTest::newRow("beyond the window's bound") << R"({"x": 1000000001, "y": 2, "w": 3, "h": 4})" << none
                                                   << none << std::vector<int>{};
        // Within the list, text, fractions, null and 1e10 are left out, while the repeated 2 and
        // the negative -7 stay in their places.
        QTest::newRow("players: junk left out, repeats kept")
            << R"({"x": 1, "y": 2, "w": 3, "h": 4, "active_players": [2, "3", 1.5, null, 1e10, 2, -7]})"
            << std::optional(r) << std::optional(r) << std::vector<int>{2, 2, -7};
        // A non-list active_players still yields the geometry, with an empty player list.
        QTest::newRow("players not a list") << R"({"x": 1, "y": 2, "w": 3, "h": 4, "active_players": 3})"
                                            << std::optional(r) << std::optional(r) << std::vector<int>{};
    }

    void reading()
    {
        QFETCH(QString, record);
        QFETCH(std::optional<QRect>, player);
        QFETCH(std::optional<QRect>, window);
        QFETCH(std::vector<int>, players);
        // The same record goes through both readers, so one row pins down how each of them handles
        // it.
        QCOMPARE(state_records::parse_player_state(record), player);
        const std::optional<WindowState> state = state_records::parse_window_state(record);
        // Presence is compared first, so *window is dereferenced only when both sides hold a
        // value; rows the window reader refuses never check their players column.
        QCOMPARE(state.has_value(), window.has_value());
        if (state) {
            QCOMPARE(state->geometry, *window);
            QCOMPARE(state->active_players, players);
        }
    }
};

// Runs under a QCoreApplication, since no widgets are involved.
QTEST_GUILESS_MAIN(TestStateRecords)
#include "test_state_records.moc"
