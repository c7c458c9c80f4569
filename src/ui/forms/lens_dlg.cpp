/*
 * The lens panel turns combo-box choices and button presses into commands sent through the
 * camera's client, each followed by an inquiry handed to the state monitor. The monitor's changed
 * signal brings the answers back through _show_state, which fills the boxes and labels. set_camera
 * blanks every field before showing what is already known, and asks for all lens values only while
 * the window is visible; showEvent asks when it appears. A held near or far is remembered in
 * _focusing, and stop_focus sends the stop to that camera and reads its position back.
 */
#include "forms/lens_dlg.h"

#include "camera_state/camera_state.h"
#include "ui_lens.h"
#include "visca/protocols.h"
#include "visca/visca.h"

#include <QEvent>
#include <QSignalBlocker>

namespace {

// The combo boxes list the modes in these orders.
const answers::ExposureMode exposure_modes[] = {answers::ExposureMode::FullAuto, answers::ExposureMode::Manual,
                                                answers::ExposureMode::ShutterPriority,
                                                answers::ExposureMode::IrisPriority, answers::ExposureMode::Bright};

// Made when asked: the vocabulary's texts are statics of another file.
QStringList lens_inquiries()
{
    return {protocols::focus_mode_inquiry, protocols::focus_position_inquiry, protocols::exposure_mode_inquiry,
            protocols::iris_inquiry,       protocols::gain_inquiry,           protocols::white_balance_inquiry};
}

// A missing value shows as a dash, the same text set_camera blanks the labels to.
QString shown(const std::optional<int> &value) { return value ? QString::number(*value) : QStringLiteral("–"); }

template <typename T>
void choose(QComboBox *box, const std::optional<T> &value, int index)
{
    // The box's signals stay silent while a camera's answer is put in; with no value the box shows
    // nothing (index -1).
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(value ? index : -1);
}

}  // namespace

LensDlg::LensDlg(StateMonitor &monitor, ClientOf client_of, QWidget *parent)
    : QWidget(parent, Qt::Tool), ui(std::make_unique<Ui::Lens>()), _monitor(monitor),
      _client_of(std::move(client_of))
{
    ui->setupUi(this);
    connect(&_monitor, &StateMonitor::changed, this, &LensDlg::_show_state);

    connect(ui->cmbFocusMode, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // Index 0 is auto, any other index manual, matching the index _show_state picks back.
        _command(index == 0 ? protocols::focus_auto : protocols::focus_manual, protocols::focus_mode_inquiry);
    });
    // Pressed and released pair up: a press starts a drive, and the release (or any other stop)
    // ends it.
    connect(ui->btnFocusNear, &QPushButton::pressed, this, [this] { _start_focus(-1); });
    connect(ui->btnFocusFar, &QPushButton::pressed, this, [this] { _start_focus(1); });
    connect(ui->btnFocusNear, &QPushButton::released, this, &LensDlg::stop_focus);
    connect(ui->btnFocusFar, &QPushButton::released, this, &LensDlg::stop_focus);
    connect(ui->btnFocusOnePush, &QPushButton::clicked, this,
            [this] { _command(protocols::focus_one_push, protocols::focus_position_inquiry); });

    connect(ui->cmbExposure, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // The box index picks from exposure_modes, so the box must list the modes in that array's
        // order; mode_command gets the enum's integer value.
        _command(protocols::mode_command(protocols::exposure_mode, int(exposure_modes[index])),
                 protocols::exposure_mode_inquiry);
    });
    connect(ui->btnIrisUp, &QPushButton::clicked, this, [this] { _command(protocols::iris_up, protocols::iris_inquiry); });
    connect(ui->btnIrisDown, &QPushButton::clicked, this,
            [this] { _command(protocols::iris_down, protocols::iris_inquiry); });
    connect(ui->btnGainUp, &QPushButton::clicked, this, [this] { _command(protocols::gain_up, protocols::gain_inquiry); });
    connect(ui->btnGainDown, &QPushButton::clicked, this,
            [this] { _command(protocols::gain_down, protocols::gain_inquiry); });

    connect(ui->cmbWhiteBalance, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        // The box index goes out as the mode itself, so the box's order must match WhiteBalance's
        // values, the same mapping _show_state uses back.
        _command(protocols::mode_command(protocols::white_balance_mode, index), protocols::white_balance_inquiry);
    });
    connect(ui->btnWhiteBalanceOnePush, &QPushButton::clicked, this,
            [this] { _command(protocols::white_balance_one_push, protocols::white_balance_inquiry); });

    // A button that loses the keyboard while Space holds it is let go without a release.
    ui->btnFocusNear->installEventFilter(this);
    ui->btnFocusFar->installEventFilter(this);
    // Starts with no camera: disabled, every field blank.
    set_camera(std::nullopt);
}

// A held drive is stopped before the panel goes, so no camera is left focusing.
LensDlg::~LensDlg() { stop_focus(); }

void LensDlg::set_camera(std::optional<int> camera)
{
    // Stops before _camera changes; stop_focus uses _focusing, so the stop still reaches the old
    // camera.
    if (camera != _camera)
        stop_focus();
    _camera = camera;
    setEnabled(camera.has_value());
    for (QComboBox *box : {ui->cmbFocusMode, ui->cmbExposure, ui->cmbWhiteBalance}) {
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(-1);
    }
    for (QLabel *label : {ui->lblFocusPosition, ui->lblIris, ui->lblGain})
        label->setText(QStringLiteral("–"));
    if (camera) {
        _show_state(*camera);
        // Inquiries go only while visible; a hidden panel is read in full by showEvent.
        if (isVisible())
            _read_all();
    }
}

void LensDlg::stop_focus()
{
    if (!_focusing)
        return;
    const int camera = *_focusing;
    // Cleared before sending, so a second call (release, then focus-out) sends no second stop.
    _focusing.reset();
    if (ViscaClient *client = _client_of(camera))
        client->send_command(protocols::focus_stop);
    // The position is asked for even when no client was found.
    _monitor.ask(camera, {protocols::focus_position_inquiry});
}

void LensDlg::_start_focus(int direction)
{
    // A second press while a drive is held is ignored; only stop_focus clears _focusing.
    if (!_camera || _focusing)
        return;
    ViscaClient *client = _client_of(*_camera);
    if (!client)
        return;
    // Near and far move the lens only in manual focus: the panel switches it, as an
    // operator reaching for the lens means to.
    const CameraState *state = _monitor.state(*_camera);
    // Only a known Auto switches; an unknown focus mode sends nothing extra.
    if (state && state->focus_mode == answers::FocusMode::Auto) {
        client->send_command(protocols::focus_manual);
        _monitor.ask(*_camera, {protocols::focus_mode_inquiry});
    }
    // Set before moving, so a stop after another camera becomes active still reaches this one.
    _focusing = _camera;
    if (direction < 0)
        client->focus_near();
    else
        client->focus_far();
}

void LensDlg::_command(const QString &command, const QString &read_back)
{
    if (!_camera)
        return;
    if (ViscaClient *client = _client_of(*_camera)) {
        client->send_command(command);
        _monitor.ask(*_camera, {read_back});
    }
}

void LensDlg::_read_all()
{
    if (_camera)
        _monitor.ask(*_camera, lens_inquiries());
}

void LensDlg::_show_state(int camera)
{
    // The monitor signals for every camera; only the panel's own is shown.
    if (camera != _camera)
        return;
    const CameraState *state = _monitor.state(camera);
    if (!state)
        return;
    choose(ui->cmbFocusMode, state->focus_mode, state->focus_mode == answers::FocusMode::Manual ? 1 : 0);
    ui->lblFocusPosition->setText(shown(state->focus_position));
    // With no exposure known, FullAuto only makes an index that choose ignores, as the value is
    // empty.
    const auto exposure = std::find(std::begin(exposure_modes), std::end(exposure_modes),
                                    state->exposure.value_or(answers::ExposureMode::FullAuto));
    choose(ui->cmbExposure, state->exposure, int(exposure - std::begin(exposure_modes)));
    ui->lblIris->setText(shown(state->iris));
    ui->lblGain->setText(shown(state->gain));
    choose(ui->cmbWhiteBalance, state->white_balance, int(state->white_balance.value_or(answers::WhiteBalance::Auto)));
}

bool LensDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Focus lost by either focus button stops the drive.
    if (event->type() == QEvent::FocusOut && (watched == ui->btnFocusNear || watched == ui->btnFocusFar))
        stop_focus();
    return QWidget::eventFilter(watched, event);
}

void LensDlg::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _read_all();
}

void LensDlg::hideEvent(QHideEvent *event)
{
    // Stops before the base hide, while the panel still knows its camera.
    stop_focus();
    QWidget::hideEvent(event);
}

void LensDlg::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The keyboard went to another window (or another program): a held button's release
    // may never come here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        stop_focus();
}
