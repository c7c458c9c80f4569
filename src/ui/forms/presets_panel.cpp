// The presets panel: presets stored from a live frame with a title, listed as thumbnails
// of the active camera, recalled by button or the keys 1 to 6, removed after a question,
// and the camera's preset speed on the slider.

#include "forms/presets_panel.h"

#include "forms/confirm.h"
#include "forms/player_dlg.h"
#include "forms/preset_dlg.h"
#include "forms/store_guard.h"
#include "frame_pixmap.h"
#include "motion/motion_controller.h"
#include "video/frame_codec.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <utility>

namespace {
constexpr int max_memory_number = 100;
// A camera told to stop comes to rest within a few tenths of a second, and its video shows
// that a few tenths later still (its encoder, the network, the decoder): a preset's picture
// is asked for this long after the camera's last drive or stop. A camera that has been
// still for longer is taken at once.
constexpr int preset_rest_ms = 500;
// A picture that has not come by then (a stalled stream) no longer holds the camera still.
constexpr int preset_frame_wait_ms = 5000;

QVariant item_data(const Preset &preset)
{
    return QVariantMap{{"id", preset.id}, {"number", preset.number}};
}
}  // namespace

PresetsPanel::PresetsPanel(const Widgets &widgets, Store &store, ClientMap &clients, MotionController &motion,
                           ActiveCamera active, PlayerOf player_of, QWidget *window)
    : _w(widgets), _store(store), _cams(clients), _motion(motion), _active(std::move(active)),
      _player_of(std::move(player_of)), _window(window)
{
    _w.list->setIconSize(QSize(136, 136));
    connect(_w.run, &QPushButton::clicked, this, &PresetsPanel::run_selected_preset);
    connect(_w.add, &QPushButton::clicked, this, &PresetsPanel::on_add_preset);
    connect(_w.remove, &QPushButton::clicked, this, &PresetsPanel::on_remove_preset);
    connect(_w.speed, &QSlider::valueChanged, this, &PresetsPanel::on_preset_speed_changed);
}

ViscaClient *PresetsPanel::_active_client() const
{
    const std::optional<int> id = _active();
    if (!id)
        return nullptr;
    auto it = _cams.find(*id);
    return it == _cams.end() ? nullptr : it->second.get();
}

std::optional<int> PresetsPanel::find_free_cell(int camera_id)
{
    const QVector<int> numbers = _store.preset_numbers(camera_id);
    const std::set<int> held(numbers.begin(), numbers.end());
    for (int number = 1; number <= max_memory_number; ++number) {
        if (held.count(number) == 0)
            return number;
    }
    return std::nullopt;
}

bool PresetsPanel::_refuse_when_memory_full(int camera_id)
{
    std::optional<int> free;
    if (!store_guarded(_window, [&] { free = find_free_cell(camera_id); }))
        return true;
    if (free)
        return false;
    // Handing out a used number again would overwrite that memory in the camera, and the
    // older preset would then silently recall the new position.
    QMessageBox::information(_window, tr("Presets"),
                             tr("All %1 preset memories of this camera are used: remove a preset "
                                "to store a new one.").arg(max_memory_number));
    return true;
}

void PresetsPanel::load_active_cam_presets()
{
    const std::optional<int> active = _active();
    if (!active)
        return;
    _w.list->clear();
    const int camera_id = *active;
    // Only the head of each picture is read, which holds its thumbnail. A picture stored
    // before thumbnails is read whole, on its own, since its icon needs the full frame; its
    // header says first whether the frame is one the list can show.
    const int head_size = thumbnail_head_size();
    _store.visit_presets_of_camera(camera_id, head_size, [&](const Preset &head) {
        if (head.img.size() < head_size || !icon_needs_whole_frame(head.img)) {
            add_view_preset(head);
            return;
        }
        const std::optional<Preset> whole = _store.preset_by_id(camera_id, head.id);
        add_view_preset(whole ? *whole : head);
    });
}

void PresetsPanel::add_view_preset(const Preset &preset)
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
    _w.list->addItem(item);
}

void PresetsPanel::on_add_preset()
{
    const std::optional<int> active = _active();
    if (!active)
        return;
    VideoPlayer *open = _player_of(*active);
    // The picture is the camera's live one: without it, say so now, rather than open the
    // dialog whenever a picture comes.
    if (!open || !open->has_picture()) {
        emit status_message(open ? tr("No picture from this camera now: a preset takes its picture from the live video.")
                                 : tr("Open this camera's video window: a preset takes its picture from the live video."),
                            8000);
        return;
    }
    _take_preset_picture(*active);
}

void PresetsPanel::_take_preset_picture(int camera_id)
{
    // The picture and the memory must show the same place: the camera is stopped and held
    // still until the preset dialog is answered, and the picture taken once it is at rest.
    _motion.hold(camera_id);
    const qint64 still_for = _motion.since_motion_ms(camera_id).value_or(preset_rest_ms);
    QTimer::singleShot(int(std::max<qint64>(0, preset_rest_ms - still_for)), this, [this, camera_id] {
        if (VideoPlayer *open = _player_of(camera_id))
            open->take_screenshot();
    });
    const int request = ++_preset_requests;
    QTimer::singleShot(preset_frame_wait_ms, this, [this, camera_id, request] {
        if (request == _preset_requests && _preset_dialogs.count(camera_id) == 0)
            _motion.let_go(camera_id);
    });
}

void PresetsPanel::create_new_preset(int camera_id, Frame frame)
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
    if (!_player_of(camera_id) || _refuse_when_memory_full(camera_id))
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
    if (!_player_of(camera_id) || _refuse_when_memory_full(camera_id))
        return;
    bool stored = false;
    store_guarded(_window, [&] {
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
    if (_active() == camera_id)
        add_view_preset(preset);
    auto client = _cams.find(camera_id);
    if (client != _cams.end())
        client->second->set_preset(preset.number);
}

void PresetsPanel::run_selected_preset()
{
    const QList<QListWidgetItem *> selected = _w.list->selectedItems();
    if (!selected.isEmpty())
        run_preset(selected.first());
}

void PresetsPanel::run_preset_by_index(int index)
{
    if (index >= 0 && _w.list->count() > index)
        run_preset(_w.list->item(index));
}

void PresetsPanel::run_preset(QListWidgetItem *item)
{
    const int number = item->data(Qt::UserRole).toMap().value("number").toInt();
    if (number == 0)
        return;
    if (auto *client = _active_client()) {
        _motion.end_drives(*_active());
        client->call_preset(number);
    }
}

void PresetsPanel::on_remove_preset()
{
    const QList<QListWidgetItem *> selected = _w.list->selectedItems();
    const std::optional<int> active = _active();
    if (selected.isEmpty() || !active)
        return;
    QListWidgetItem *item = selected.first();
    const int id = item->data(Qt::UserRole).toMap().value("id").toInt();
    if (id == 0)
        return;
    std::optional<Preset> preset;
    if (!store_guarded(_window, [&] { preset = _store.preset_by_id(*active, id); }) || !preset)
        return;
    if (confirm(_window, "Confirm remove", "Remove preset: " + preset->name) != QMessageBox::Ok)
        return;
    if (!store_guarded(_window, [&] { _store.delete_preset(id); }))
        return;
    // The list may have been reloaded while the question was open: find the item anew.
    for (int row = 0; row < _w.list->count(); ++row) {
        if (_w.list->item(row)->data(Qt::UserRole).toMap().value("id").toInt() == id) {
            delete _w.list->takeItem(row);
            break;
        }
    }
}

void PresetsPanel::set_preset_speed_control()
{
    // Only the active camera's answer reaches the slider: one that comes after the
    // operator chose another camera is dropped with the old connection.
    QObject::disconnect(_preset_speed_answer);
    auto *client = _active_client();
    if (!client)
        return;
    _preset_speed_answer = connect(client, &ViscaClient::preset_speed_read, this,
                                   &PresetsPanel::_on_preset_speed_read);
    client->get_preset_speed();
}

void PresetsPanel::_on_preset_speed_read(int speed)
{
    const bool answered = speed > 0;
    _w.speed->setEnabled(answered);
    _w.speed->setVisible(answered);
    _w.speed_caption->setVisible(answered);
    // The slider shows what the camera holds; writing it back would only echo the
    // camera's own value, or, clamped to 1..10, change it. Only the operator's move sends.
    const QSignalBlocker quiet(_w.speed);
    _w.speed->setValue(speed);
}

void PresetsPanel::on_preset_speed_changed(int value)
{
    if (auto *client = _active_client())
        client->set_preset_speed(value);
}
