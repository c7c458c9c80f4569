// The main window's place and its open video windows, kept across runs in one JSON record:
// '{"x": 10, "y": 20, "w": 212, "h": 750, "active_players": [3, 1]}'.

#include "forms/player_dlg.h"
#include "forms/screen_fit.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "store/state_records.h"

#include <QCloseEvent>
#include <QStandardItem>
#include <QStandardItemModel>

QString VelmoraDlg::_window_state_record() const
{
    return state_records::window_state_record(geometry(), _players.ids());
}

void VelmoraDlg::closeEvent(QCloseEvent *event)
{
    // Every way of ending the program comes here. A store error (a full disk, a database
    // another program holds) must not stop it with a box nobody may be there to click:
    // from here on it goes to standard error, and the exit status tells.
    const QuietStoreErrors quiet;
    // No camera is left moving after the program ends.
    _motion.stop_all();
    // Written before any player closes, so it lists exactly the players open now.
    const QString record = _window_state_record();
    try {
        _store.save_app_settings(record);
    } catch (const StoreError &e) {
        QuietStoreErrors::report(tr("the window's place and its open players were not saved"), e);
        // Each player's write would wait as long again for a database another program
        // holds: the rest of the close tries once and goes on.
        if (e.held_elsewhere())
            _store.set_lock_wait(0);
    }

    _players.close_all();
    hide();
    event->accept();
}

void VelmoraDlg::_restore_window_state()
{
    std::optional<QString> record;
    store_guarded(this, [&] { record = _store.load_app_settings(); });
    if (!record)
        return;
    const auto state = state_records::parse_window_state(*record);
    if (!state)
        return;
    // The size limits apply first, so that the window is fitted at the size it will have.
    const QSize size = state->geometry.size().expandedTo(minimumSize()).boundedTo(maximumSize());
    setGeometry(fit_on_screen(QRect(state->geometry.topLeft(), size)));

    for (const int id : state->active_players) {
        QStandardItem *item = find_camera_item(_model, id);
        // A camera listed twice gets one player.
        if (!item || _players.player(id))
            continue;
        _show_players(id);
        // The item change finds the player in the registry and opens no second one.
        item->setCheckState(Qt::Checked);
    }
}
