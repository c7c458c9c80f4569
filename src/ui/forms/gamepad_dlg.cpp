/*
 * Runs the gamepad settings dialog: the constructor fills the pad, camera, zoom and button lists,
 * then wires every control to _take_controls and the pad events to _fill_pads and _show_state.
 * Edits are kept per pad in _edits, copied from the stored settings the first time a pad is shown,
 * so switching pads keeps what was typed. _filling shields _edits while _show_settings writes the
 * controls. Every live state and every edit redraws the bars and the speeds worked out from the
 * edited settings.
 */
#include "forms/gamepad_dlg.h"

#include "forms/camera_items.h"
#include "forms/store_guard.h"
#include "gamepad/gamepads.h"
#include "ui_gamepad.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace {

// Axis to percent of its travel, with the stick's up shown as up.
int percent(double value)
{
    // Rounds half away from zero: 0.375 gives 38, 0.374 gives 37.
    return static_cast<int>(std::lround(value * 100));
}

QString action_label(const QString &text)
{
    // An empty action text shows as a dash; any other has its first letter raised, so "abc" shows
    // as "Abc".
    if (text.isEmpty())
        return QStringLiteral("—");
    return text.left(1).toUpper() + text.mid(1);
}

QString signed_speed(int speed)
{
    // Only positive speeds get a sign added: 5 shows "+5", 0 shows "0", -3 shows "-3".
    return speed > 0 ? QStringLiteral("+%1").arg(speed) : QString::number(speed);
}

}  // namespace

GamepadDlg::GamepadDlg(Gamepads &pads, QAbstractItemModel *cameras, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::GamepadDialog>()), _pads(pads)
{
    ui->setupUi(this);
    // Each zoom entry carries its enum as int data, which _show_settings looks up and
    // _take_controls reads back.
    ui->cmbZoom->addItem(tr("Right stick"), int(PadSettings::Zoom::RightStick));
    ui->cmbZoom->addItem(tr("Triggers"), int(PadSettings::Zoom::Triggers));
    // Filled before any control is connected, so filling makes no edits.
    _fill_cameras(cameras);
    _fill_buttons();

    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &GamepadDlg::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(ui->cmbPad, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int row) {
        if (!_filling)
            show_pad(row < 0 ? -1 : ui->cmbPad->itemData(row).toInt());
    });
    // Any change of a control re-reads all of them into the shown pad's edits, except while
    // _show_settings is setting them.
    auto edited = [this] {
        if (!_filling)
            _take_controls();
    };
    connect(ui->slrDeadZone, &QSlider::valueChanged, this, edited);
    connect(ui->slrCurve, &QSlider::valueChanged, this, edited);
    connect(ui->cbInvertTilt, &QCheckBox::toggled, this, edited);
    connect(ui->cmbZoom, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    connect(ui->cmbCamera, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    // Needs the combo boxes that _fill_buttons put in column 1.
    for (int row = 0; row < ui->tblButtons->rowCount(); ++row) {
        auto *box = static_cast<QComboBox *>(ui->tblButtons->cellWidget(row, 1));
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, edited);
    }

    // Any change in which pads exist rebuilds the list and picks the pad to show.
    connect(&_pads, &Gamepads::plugged, this, &GamepadDlg::_fill_pads);
    connect(&_pads, &Gamepads::unplugged, this, &GamepadDlg::_fill_pads);
    connect(&_pads, &Gamepads::unavailable, this, &GamepadDlg::_fill_pads);
    connect(&_pads, &Gamepads::state_changed, this, [this](const PadState &state) {
        if (state.instance_id == _shown)
            _show_state(state);
    });
    _fill_pads();
}

GamepadDlg::~GamepadDlg() = default;

int GamepadDlg::shown_pad() const
{
    return _shown;
}

PadSettings GamepadDlg::edited() const
{
    auto it = _edits.find(_shown);
    return it == _edits.end() ? PadSettings() : it->second;
}

void GamepadDlg::_fill_pads()
{
    const std::vector<int> ids = _pads.pads();
    {
        // Blocked so that clearing and refilling do not show pads row by row; show_pad at the end
        // picks one.
        const QSignalBlocker quiet(ui->cmbPad);
        ui->cmbPad->clear();
        for (size_t i = 0; i < ids.size(); ++i) {
            const std::optional<PadInfo> info = _pads.info(ids[i]);
            // Numbered in the order they came, which tells two pads of one model apart.
            ui->cmbPad->addItem(QStringLiteral("%1: %2").arg(i + 1).arg(QString::fromStdString(info ? info->name : "")),
                                ids[i]);
        }
    }
    // A reason why pads cannot be read wins over an empty list.
    if (!_pads.unavailable_reason().isEmpty())
        ui->lblStatus->setText(tr("Gamepads cannot be read: %1").arg(_pads.unavailable_reason()));
    else if (ids.empty())
        ui->lblStatus->setText(tr("No gamepad is connected. Plug one in: it shows here at once."));
    else
        ui->lblStatus->setText(tr("Move a stick or press a button to see it here."));

    // The pad shown stays if it is still plugged in, else the first pad is shown, else none (-1).
    const bool still_there = std::find(ids.begin(), ids.end(), _shown) != ids.end();
    show_pad(still_there ? _shown : ids.empty() ? -1 : ids.front());
}

void GamepadDlg::_fill_cameras(QAbstractItemModel *cameras)
{
    // An invalid QVariant stands for the active camera; _take_controls turns it into no camera.
    ui->cmbCamera->addItem(tr("The active camera"), QVariant());
    for (int row = 0; cameras && row < cameras->rowCount(); ++row) {
        const QModelIndex index = cameras->index(row, 0);
        ui->cmbCamera->addItem(index.data().toString(), index.data(CameraIdRole).toInt());
    }
}

void GamepadDlg::_fill_buttons()
{
    const QStringList actions = PadAction::all_texts(PadSettings::max_preset);
    ui->tblButtons->setRowCount(pad_buttons::count);
    for (int button = 0; button < pad_buttons::count; ++button) {
        auto *name = new QTableWidgetItem(pad_buttons::label(button));
        // Only enabled: the name column can be neither selected nor edited.
        name->setFlags(Qt::ItemIsEnabled);
        ui->tblButtons->setItem(button, 0, name);
        auto *box = new QComboBox;
        box->setObjectName(QStringLiteral("cmbButton_") + pad_buttons::name(button));
        // The label is only for display; the raw text is the data that findData and
        // PadAction::from_text work with.
        for (const QString &text : actions)
            box->addItem(action_label(text), text);
        ui->tblButtons->setCellWidget(button, 1, box);
    }
    ui->tblButtons->resizeColumnToContents(0);
}

void GamepadDlg::show_pad(int instance_id)
{
    // Set first, because the state and edit handlers go by _shown.
    _shown = instance_id;
    {
        const QSignalBlocker quiet(ui->cmbPad);
        // Blocked so that selecting does not call show_pad again; an id not in the list gives
        // findData -1, which leaves no row selected.
        ui->cmbPad->setCurrentIndex(ui->cmbPad->findData(instance_id));
    }
    const bool shown = instance_id >= 0;
    for (QWidget *w : {static_cast<QWidget *>(ui->gbLive), static_cast<QWidget *>(ui->gbSticks),
                       static_cast<QWidget *>(ui->gbButtons)})
        w->setEnabled(shown);
    if (!shown) {
        _show_settings(PadSettings());
        _show_state(PadState());
        return;
    }
    // Only the first show copies the stored settings; later shows keep the unsaved edits.
    if (_edits.count(instance_id) == 0)
        _edits[instance_id] = _pads.settings(instance_id);
    _show_settings(_edits[instance_id]);
    _show_state(_pads.state(instance_id));
}

void GamepadDlg::_show_settings(const PadSettings &s)
{
    // Every setter below would fire the edit handler; the flag keeps these half-set controls out
    // of _edits.
    _filling = true;
    ui->slrDeadZone->setValue(percent(s.stick.dead_zone));
    ui->lblDeadZone->setText(QStringLiteral("%1 %").arg(ui->slrDeadZone->value()));
    ui->slrCurve->setValue(percent(s.stick.curve));
    ui->cbInvertTilt->setChecked(s.stick.invert_tilt);
    ui->cmbZoom->setCurrentIndex(ui->cmbZoom->findData(int(s.zoom)));
    // No camera picks row 0, the active camera; an id no longer in the list gives findData -1,
    // which max also turns into row 0.
    const int camera_row = s.camera ? ui->cmbCamera->findData(*s.camera) : 0;
    ui->cmbCamera->setCurrentIndex(std::max(camera_row, 0));
    for (int button = 0; button < pad_buttons::count; ++button) {
        auto *box = static_cast<QComboBox *>(ui->tblButtons->cellWidget(button, 1));
        auto it = s.buttons.find(button);
        // A button without an action looks for an empty text; a text not among the entries falls
        // to row 0.
        box->setCurrentIndex(std::max(box->findData(it == s.buttons.end() ? QString() : it->second.text()), 0));
    }
    _filling = false;
}

void GamepadDlg::_take_controls()
{
    if (_shown < 0)
        return;
    PadSettings &s = _edits[_shown];
    // Slider percent back to a fraction: 15 gives 0.15.
    s.stick.dead_zone = ui->slrDeadZone->value() / 100.0;
    ui->lblDeadZone->setText(QStringLiteral("%1 %").arg(ui->slrDeadZone->value()));
    s.stick.curve = ui->slrCurve->value() / 100.0;
    s.stick.invert_tilt = ui->cbInvertTilt->isChecked();
    s.zoom = PadSettings::Zoom(ui->cmbZoom->currentData().toInt());
    const QVariant camera = ui->cmbCamera->currentData();
    s.camera = camera.isValid() ? std::optional<int>(camera.toInt()) : std::nullopt;
    // Cleared and refilled, so a button set back to no action loses its entry; only buttons with
    // an action are kept.
    s.buttons.clear();
    for (int button = 0; button < pad_buttons::count; ++button) {
        auto *box = static_cast<QComboBox *>(ui->tblButtons->cellWidget(button, 1));
        const PadAction action = PadAction::from_text(box->currentData().toString());
        if (action.kind != PadAction::Kind::None)
            s.buttons[button] = action;
    }
    // Redraws with the pad's current state so the speeds follow the new settings at once.
    _show_state(_pads.state(_shown));
}

void GamepadDlg::_show_state(const PadState &state)
{
    using namespace pad_mapping;
    const auto &a = state.axes;
    ui->pbLeftX->setValue(percent(axis_value(a[PadState::LeftX])));
    // Both Y axes are negated; the triggers share one bar as right minus left, so the right
    // trigger alone gives a positive value.
    ui->pbLeftY->setValue(percent(-axis_value(a[PadState::LeftY])));
    ui->pbRightY->setValue(percent(-axis_value(a[PadState::RightY])));
    ui->pbTriggers->setValue(percent(axis_value(a[PadState::RightTrigger]) - axis_value(a[PadState::LeftTrigger])));

    // What the pad would send under the settings as they stand in the dialog.
    const PadSettings s = edited();
    // Fine mode is on while any button mapped to FineSpeed is held; it scales all three speeds by
    // fine_scale.
    const bool fine = std::any_of(s.buttons.begin(), s.buttons.end(), [&](const auto &entry) {
        return entry.second.kind == PadAction::Kind::FineSpeed && state.pressed(entry.first);
    });
    const double scale = fine ? PadSettings::fine_scale : 1.0;
    const PanTilt speed = pan_tilt(a[PadState::LeftX], a[PadState::LeftY], s.stick, scale);
    // Zoom comes from the triggers or from the right stick's Y, as the edited zoom choice says.
    const int zoom = s.zoom == PadSettings::Zoom::Triggers
                         ? zoom_from_triggers(a[PadState::LeftTrigger], a[PadState::RightTrigger], s.stick, scale)
                         : zoom_from_stick(a[PadState::RightY], s.stick, scale);
    ui->lblSpeeds->setText(tr("Pan %1   Tilt %2   Zoom %3%4")
                               .arg(signed_speed(speed.pan), signed_speed(speed.tilt), signed_speed(zoom),
                                    fine ? tr("   (fine)") : QString()));

    for (int button = 0; button < pad_buttons::count; ++button) {
        QTableWidgetItem *item = ui->tblButtons->item(button, 0);
        QFont font = item->font();
        if (font.bold() != state.pressed(button)) {
            font.setBold(state.pressed(button));
            item->setFont(font);
        }
    }
}

void GamepadDlg::accept()
{
    // Takes the controls first so that the shown pad's latest values are in _edits.
    _take_controls();
    const std::vector<int> plugged = _pads.pads();
    for (const auto &[id, settings] : _edits) {
        // Skipped: pads unplugged since they were edited, and settings equal to the stored ones;
        // pads saved before a refusal stay saved.
        if (std::find(plugged.begin(), plugged.end(), id) == plugged.end() || settings == _pads.settings(id))
            continue;
        // A store that refuses keeps the dialog open with the edits in it.
        if (!store_guarded(this, [&] { _pads.save_settings(id, settings); }))
            return;
    }
    QDialog::accept();
}
