/*
 * Passes the state monitor's changes on to the screen. Each change redraws the camera's row in the
 * list and updates its player's state line. When the changed camera is the active one, it also
 * refreshes the position and "not answering" labels of the control group. _active_silent remembers
 * whether the active camera was not answering, so that its return to Answering can be told apart
 * and emitted as came_back. The player_of callback finds the open player of a camera, if there is
 * one.
 */
#include "forms/state_display.h"

#include "camera_state/state_text.h"
#include "forms/camera_items.h"
#include "forms/player_dlg.h"

#include <QLabel>
#include <QListView>
#include <QStandardItemModel>

StateDisplay::StateDisplay(StateMonitor &monitor, QListView *list, QLabel *position, QLabel *silent,
                           QList<QWidget *> speed, PlayerOf player_of, QObject *parent)
    : QObject(parent), _monitor(monitor), _list(list), _position(position), _silent(silent),
      _speed(std::move(speed)), _player_of(std::move(player_of))
{
    _position->hide();
    _silent->hide();
    connect(&_monitor, &StateMonitor::changed, this, &StateDisplay::_on_changed);
}

void StateDisplay::set_active(std::optional<int> camera)
{
    _active = camera;
    const CameraState *state = camera ? _monitor.state(*camera) : nullptr;
    // Read from the monitor when the camera becomes active, so that a later change to Answering
    // counts as coming back.
    _active_silent = state && state->health == Health::NotAnswering;
    _show_active();
}

// Runs the same update as a monitor change, so the new player's state line is filled at once.
void StateDisplay::player_opened(int camera) { _on_changed(camera); }

void StateDisplay::_on_changed(int camera)
{
    const CameraState *state = _monitor.state(camera);
    // A QPointer, so a list view that has already been destroyed is skipped.
    if (_list) {
        // The list may be long: only the camera's own row is drawn again.
        auto *model = qobject_cast<QStandardItemModel *>(_list->model());
        // With a model that is not a QStandardItemModel, or a camera that has no row, nothing is
        // redrawn.
        if (QStandardItem *item = model ? find_camera_item(model, camera) : nullptr)
            _list->update(item->index());
    }
    if (VideoPlayer *player = _player_of(camera)) {
        const bool silent = state && state->health == Health::NotAnswering;
        player->show_camera_state(state ? position_text(*state) : QString(),
                                  silent ? tr("Camera not answering: %1").arg(health_text(*state)) : QString());
    }
    // Only the active camera touches the control group's labels.
    if (camera != _active)
        return;
    const bool silent = state && state->health == Health::NotAnswering;
    // True only when the camera was recorded as not answering and now reports Answering.
    const bool back = _active_silent && state && state->health == Health::Answering;
    _active_silent = silent;
    _show_active();
    // Emitted after the labels are up to date; the speed widgets stay hidden until someone asks
    // the camera anew.
    if (back)
        emit came_back(camera);
}

void StateDisplay::_show_active()
{
    const CameraState *state = _active ? _monitor.state(*_active) : nullptr;
    const QString position = state ? position_text(*state, true) : QString();
    _position->setText(position);
    _position->setToolTip(state ? position_units(*state) : QString());
    // Hidden while the text is empty, including when there is no active camera or no known state.
    _position->setVisible(!position.isEmpty());
    _silent->setToolTip(state ? health_text(*state) : QString());
    _silent->setVisible(_active_silent);
    // The preset speed cannot be read from a camera that does not answer; it shows again
    // once the camera has been asked anew (came_back).
    if (_active_silent)
        for (QWidget *widget : _speed)
            widget->hide();
}
