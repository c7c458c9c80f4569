// The main window's side of the live video windows: the camera list's check boxes open and
// close them through the player registry, a player taking the focus makes its camera
// active, and minimising the window hides them together.

#include "forms/player_dlg.h"
#include "forms/state_display.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "ui_velmora_main.h"

#include <QEvent>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QWindowStateChangeEvent>

void VelmoraDlg::_show_players(int camera_id)
{
    std::optional<Camera> camera;
    store_guarded(this, [&] { camera = _store.camera_by_id(camera_id); });
    if (!camera)
        return;
    VideoPlayer *player = _players.open(*camera, _store, this);
    connect(player, &VideoPlayer::generate_screenshot, this, &VelmoraDlg::_create_new_preset);
    connect(player, &VideoPlayer::player_activate, this, &VelmoraDlg::_on_player_activate);
    connect(player, &VideoPlayer::player_close, this, [this](int id) {
        _on_player_close(id);
        // Unchecking the row took the player out of the registry; a player whose row is
        // gone (its camera deleted meanwhile) must leave it all the same, since it is
        // destroyed once its worker ends.
        _players.forget(id);
    });
    connect(player, &VideoPlayer::player_key_press, this, &VelmoraDlg::_key_press);
    connect(player, &VideoPlayer::player_key_release, this, &VelmoraDlg::_key_release);
    player->show();
    // Its line shows where the camera points from the start.
    _state.ask_position(camera_id);
    _state_display->player_opened(camera_id);
}

void VelmoraDlg::_on_model_item_changed(QStandardItem *item)
{
    const int id = item->data(CameraIdRole).toInt();
    const bool open = _players.player(id) != nullptr;
    if (open && item->checkState() == Qt::Unchecked) {
        _players.close(id);
    } else if (!open && item->checkState() == Qt::Checked) {
        _show_players(id);
    }
}

void VelmoraDlg::_on_player_activate(int camera_id)
{
    if (QStandardItem *item = find_camera_item(_model, camera_id))
        ui->listView->setCurrentIndex(item->index());
}

void VelmoraDlg::_on_stream_changed(int camera_id)
{
    VideoPlayer *open = _players.player(camera_id);
    if (!open)
        return;
    std::optional<Camera> camera;
    store_guarded(this, [&] { camera = _store.camera_by_id(camera_id); });
    if (camera)
        open->reopen(*camera);
}

void VelmoraDlg::_on_player_close(int camera_id)
{
    if (QStandardItem *item = find_camera_item(_model, camera_id))
        item->setCheckState(Qt::Unchecked);
}

void VelmoraDlg::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    _players.set_minimised(windowState() & Qt::WindowMinimized);
}
