// The presets panel: presets stored from a live frame with a title, listed as thumbnails
// of the active camera, recalled by button or the keys 1 to 6, removed after a question,
// and the camera's preset speed on the slider.

#include "forms/player_dlg.h"
#include "forms/preset_dlg.h"
#include "forms/store_guard.h"
#include "forms/velmora_dlg.h"
#include "frame_pixmap.h"
#include "ui_velmora_main.h"
#include "utils/frame_codec.h"

#include <QListWidget>
#include <QScopeGuard>
#include <QStatusBar>
#include <QVariantMap>

#include <set>

namespace {
constexpr int max_memory_number = 100;

QVariant item_data(const Preset &preset)
{
    return QVariantMap{{"id", preset.id}, {"number", preset.number}};
}
}  // namespace

std::optional<int> VelmoraDlg::find_free_cell(int camera_id)
{
    const QVector<int> numbers = _store.preset_numbers(camera_id);
    const std::set<int> held(numbers.begin(), numbers.end());
    for (int number = 1; number <= max_memory_number; ++number) {
        if (held.count(number) == 0)
            return number;
    }
    return std::nullopt;
}

bool VelmoraDlg::_refuse_when_memory_full(int camera_id)
{
    std::optional<int> free;
    if (!store_guarded(this, [&] { free = find_free_cell(camera_id); }))
        return true;
    if (free)
        return false;
    // Handing out a used number again would overwrite that memory in the camera, and the
    // older preset would then silently recall the new position.
    QMessageBox::information(this, tr("Presets"),
                             tr("All %1 preset memories of this camera are used: remove a preset "
                                "to store a new one.").arg(max_memory_number));
    return true;
}

void VelmoraDlg::_load_active_cam_presets()
{
    if (!_active_cam_id)
        return;
    ui->lvPresets->clear();
    const int camera_id = *_active_cam_id;
    // Only the head of each picture is read, which holds its thumbnail. A picture stored
    // before thumbnails is read whole, on its own, since its icon needs the full frame; its
    // header says first whether the frame is one the list can show.
    const int head_size = thumbnail_head_size();
    _store.visit_presets_of_camera(camera_id, head_size, [&](const Preset &head) {
        if (head.img.size() < head_size || !icon_needs_whole_frame(head.img)) {
            _add_view_preset(head);
            return;
        }
        const std::optional<Preset> whole = _store.preset_by_id(camera_id, head.id);
        _add_view_preset(whole ? *whole : head);
    });
}

void VelmoraDlg::_add_view_preset(const Preset &preset)
{
    auto *item = new QListWidgetItem(preset.name);
    // A picture that does not decode leaves the item with its title and no icon.
    const QImage picture = decode_thumbnail(preset.img, _decoded);
    if (!picture.isNull()) {
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(picture), QIcon::Normal, QIcon::Off);
        item->setIcon(icon);
    }
    item->setData(Qt::UserRole, item_data(preset));
    ui->lvPresets->addItem(item);
}

void VelmoraDlg::_on_add_preset()
{
    if (!_active_cam_id)
        return;
    VideoPlayer *open = player(*_active_cam_id);
    // The picture is the camera's live one: without it, say so now, rather than open the
    // dialog whenever a picture comes.
    if (!open || !open->has_picture()) {
        statusBar()->showMessage(open ? tr("No picture from this camera now: a preset takes its picture from the live video.")
                                      : tr("Open this camera's video window: a preset takes its picture from the live video."),
                                 8000);
        return;
    }
    _take_preset_picture(*_active_cam_id);
}

void VelmoraDlg::_create_new_preset(int camera_id, Frame frame)
{
    // Held still from the picture until the memory is set (see _take_preset_picture).
    _motion.hold(camera_id);
    _preset_dialogs.insert(camera_id);
    const auto let_go = qScopeGuard([this, camera_id] {
        _preset_dialogs.erase(camera_id);
        _motion.let_go(camera_id);
    });
    // A frame still on its way when its player closed, or its camera was deleted, stores
    // nothing: camera ids are reused, and the next camera given this one would inherit it.
    if (!_players.player(camera_id) || _refuse_when_memory_full(camera_id))
        return;
    PresetDlg dialog;
    dialog.setWindowTitle("Add New Preset");
    dialog.set_screenshot(convert_cv_qt(frame, 497, 320));
    if (dialog.exec() != QDialog::Accepted)
        return;

    Preset preset;
    preset.camera_id = camera_id;
    preset.name = dialog.get_title();
    preset.speed = ViscaClient::get_speed().toInt();
    preset.img = encode_frame(frame);
    // While the dialog was open the player may have closed, the camera gone, or another
    // preset taken the last memory.
    if (!_players.player(camera_id) || _refuse_when_memory_full(camera_id))
        return;
    bool stored = false;
    store_guarded(this, [&] {
        if (!_store.camera_by_id(camera_id))
            return;
        preset.number = *find_free_cell(camera_id);
        preset.id = _store.add_preset(preset);
        stored = true;
    });
    if (!stored)
        return;
    // The frame may arrive after another camera became active: the preset still belongs
    // to the camera that sent it, and only the active camera's presets are listed.
    if (_active_cam_id == camera_id)
        _add_view_preset(preset);
    auto client = _cams.find(camera_id);
    if (client != _cams.end())
        client->second->set_preset(preset.number);
}

void VelmoraDlg::_run_selected_preset()
{
    const QList<QListWidgetItem *> selected = ui->lvPresets->selectedItems();
    if (!selected.isEmpty())
        _run_preset(selected.first());
}

void VelmoraDlg::_run_preset_by_index(int index)
{
    if (index >= 0 && ui->lvPresets->count() > index)
        _run_preset(ui->lvPresets->item(index));
}

void VelmoraDlg::_run_preset(QListWidgetItem *item)
{
    const int number = item->data(Qt::UserRole).toMap().value("number").toInt();
    if (number == 0)
        return;
    if (auto *client = active_client()) {
        _motion.end_drives(*_active_cam_id);
        client->call_preset(number);
    }
}

void VelmoraDlg::_on_remove_preset()
{
    const QList<QListWidgetItem *> selected = ui->lvPresets->selectedItems();
    if (selected.isEmpty() || !_active_cam_id)
        return;
    QListWidgetItem *item = selected.first();
    const int id = item->data(Qt::UserRole).toMap().value("id").toInt();
    if (id == 0)
        return;
    std::optional<Preset> preset;
    if (!store_guarded(this, [&] { preset = _store.preset_by_id(*_active_cam_id, id); }) || !preset)
        return;
    if (confirm("Confirm remove", "Remove preset: " + preset->name) != QMessageBox::Ok)
        return;
    if (!store_guarded(this, [&] { _store.delete_preset(id); }))
        return;
    // The list may have been reloaded while the question was open: find the item anew.
    for (int row = 0; row < ui->lvPresets->count(); ++row) {
        if (ui->lvPresets->item(row)->data(Qt::UserRole).toMap().value("id").toInt() == id) {
            delete ui->lvPresets->takeItem(row);
            break;
        }
    }
}
