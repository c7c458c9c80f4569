#include "forms/cameras_dlg.h"

#include "forms/camera_dlg.h"

#include "forms/camera_items.h"
#include "forms/confirm.h"
#include "forms/store_guard.h"
#include "models.h"

// Three forms are all called "Dialog"; see the note in src/ui/CMakeLists.txt.
#include <QtWidgets>
namespace cameras_form {
#include "ui_cameras.h"
}

#include <QIcon>
#include <QItemSelectionModel>
#include <QStandardItem>
#include <QStandardItemModel>

namespace {
const QString camera_icon_path = QStringLiteral(":/img/i15.svg");

// The form's connection fields as a change of the camera's row; the name is the caller's.
CameraChanges typed_changes(const CameraDlg &form)
{
    CameraChanges changes;
    changes.ip_address = form.ipaddr();
    changes.visca_port = QVariant(form.visca_port());
    changes.rtsp_port = QVariant(form.rtsp_port());
    changes.user_name = form.username();
    return changes;
}

// Both records come from the store, so a port has the same type before and after an
// edit that kept it; a NULL and an empty text give no client alike.
bool same_connection(const Camera &a, const Camera &b)
{
    return a.ip_address == b.ip_address && port_text(a.visca_port) == port_text(b.visca_port);
}

bool same_stream(const Camera &a, const Camera &b)
{
    return a.ip_address == b.ip_address && port_text(a.rtsp_port) == port_text(b.rtsp_port)
           && a.user_name == b.user_name;
}
}  // namespace

CamerasDlg::CamerasDlg(QStandardItemModel *model, ClientMap &clients, Store &store, QWidget *parent)
    : QDialog(parent),
      ui(std::make_unique<cameras_form::Ui_Dialog>()),
      _model(model),
      _clients(clients),
      _store(store)
{
    ui->setupUi(this);
    setWindowIcon(QIcon(camera_icon_path));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->listView->setItemDelegate(new CameraNameDelegate(ui->listView));
    ui->listView->setModel(_model);

    connect(ui->btnAdd, &QPushButton::clicked, this, &CamerasDlg::on_add);
    connect(ui->btnEdit, &QPushButton::clicked, this, &CamerasDlg::on_edit);
    connect(ui->btnDelete, &QPushButton::clicked, this, &CamerasDlg::on_del);
}

CamerasDlg::~CamerasDlg() = default;

QString CamerasDlg::find_name(const QString &name)
{
    QString candidate = name;
    for (int i = 1; _store.camera_by_name(candidate); ++i)
        candidate = name + QStringLiteral(" - ") + QString::number(i);
    return candidate;
}

QString CamerasDlg::find_name_for(int camera_id, const QString &name)
{
    QString candidate = name;
    for (int i = 1;; ++i) {
        const std::optional<Camera> holder = _store.camera_by_name(candidate);
        if (!holder || holder->id == camera_id)
            return candidate;
        candidate = name + QStringLiteral(" - ") + QString::number(i);
    }
}

QMessageBox::StandardButton CamerasDlg::confirm(const QString &title, const QString &text)
{
    return ::confirm(this, title, text);
}

std::optional<int> CamerasDlg::current_camera_id() const
{
    const QModelIndex current = ui->listView->selectionModel()->currentIndex();
    const QVariant id = current.data(CameraIdRole);
    if (!current.isValid() || !id.isValid())
        return std::nullopt;
    return id.toInt();
}

void CamerasDlg::update_client(const Camera &camera)
{
    _clients.erase(camera.id);
    if (has_client_rule(camera))
        _clients[camera.id] = std::make_unique<ViscaClient>(camera.ip_address, camera.visca_port);
}

void CamerasDlg::on_add()
{
    CameraDlg form;
    form.setWindowTitle(tr("Add New Camera"));
    // Set once the row is in: a commit tried again after a failure part-way (the password
    // after the row, say) changes that row instead of adding another.
    std::optional<int> added;
    std::optional<Camera> stored;
    form.set_commit([&] {
        return store_guarded(&form, [&] {
            if (!added) {
                Camera typed;
                typed.name = find_name(form.cam_name());
                typed.ip_address = form.ipaddr();
                typed.visca_port = form.visca_port();
                typed.user_name = form.username();
                typed.rtsp_port = form.rtsp_port();
                added = _store.add_camera(typed);
            } else {
                CameraChanges changes = typed_changes(form);
                changes.name = find_name_for(*added, form.cam_name());
                _store.update_camera(*added, changes);
            }
            // Committed: the camera has its id. The write goes on in the background.
            _store.set_camera_password(*added, form.pwr());
            // The store turns typed ports that read as numbers into numbers: the tooltip and
            // the client rule go by what it keeps ("00" is a port of 0).
            stored = _store.camera_by_id(*added);
        });
    });
    form.exec();
    // A row that went in is listed, also when a later step failed and the form was left.
    if (!added)
        return;
    if (!stored)
        store_guarded(this, [&] { stored = _store.camera_by_id(*added); });
    if (!stored)
        return;
    const Camera &camera = *stored;

    _model->appendRow(make_camera_item(camera, QIcon(camera_icon_path)));
    // The client stays unconnected until its camera becomes the active camera.
    if (has_client_rule(camera))
        _clients[camera.id] = std::make_unique<ViscaClient>(camera.ip_address, camera.visca_port);
}

void CamerasDlg::on_edit()
{
    const std::optional<int> id = current_camera_id();
    if (!id)
        return;
    std::optional<Camera> before;
    if (!store_guarded(this, [&] { before = _store.camera_by_id(*id); }) || !before)
        return;

    // Outlives the form, whose answer callback writes it.
    QString known;
    CameraDlg form;
    form.setWindowTitle(tr("Edit Camera"));
    form.setCamName(before->name);
    form.setIpaddr(before->ip_address);
    form.setViscaPort(before->visca_port);
    form.setUsername(before->user_name);
    form.setRtspPort(before->rtsp_port);
    // The form opens at once; the password fills its field when the credential store
    // answers (a few tens of milliseconds, up to its bound when it hangs), unless the
    // operator has typed a new one meanwhile. `known` is what the store holds as far as
    // this edit knows: the field showed "" until the answer came.
    const bool asked = store_guarded(this, [&] {
        _store.camera_password(*id, &form, [&form, &known](const QString &password) {
            known = password;
            if (!form.pwr_edited())
                form.setPwr(password);
        });
    });
    if (!asked)
        return;

    bool written = false;
    bool password_changed = false;
    std::optional<Camera> after;
    form.set_commit([&] {
        return store_guarded(&form, [&] {
            CameraChanges changes = typed_changes(form);
            changes.name = form.cam_name();
            _store.update_camera(*id, changes);
            written = true;
            // Rewriting an unchanged password would gain nothing and, with no credential
            // store, would leave it in memory only. After the record's commit; the write
            // goes on in the background.
            if (form.pwr() != known) {
                _store.set_camera_password(*id, form.pwr());
                known = form.pwr();
                password_changed = true;
            }
            after = _store.camera_by_id(*id);
        });
    });
    form.exec();
    // A change that went in shows, also when a later step failed and the form was left.
    if (!written)
        return;
    if (!after)
        store_guarded(this, [&] { after = _store.camera_by_id(*id); });
    if (!after)
        return;

    if (QStandardItem *item = find_camera_item(_model, *id)) {
        // Setting the text fires itemChanged, on which the main window stores the name again.
        if (item->text() != after->name)
            item->setText(after->name);
        // The tooltip shows address and ports, so it follows them even when the name stays.
        item->setToolTip(camera_tooltip(*after));
    }

    // A client keeps the address it was made with; an edit of the connection takes effect
    // now, and the main window reconnects the camera if it is the active one.
    if (!same_connection(*before, *after)) {
        update_client(*after);
        emit client_changed(*id);
    }
    if (password_changed || !same_stream(*before, *after))
        emit stream_changed(*id);
}

void CamerasDlg::on_del()
{
    const std::optional<int> id = current_camera_id();
    if (!id)
        return;
    const QString name = shown_name(ui->listView->selectionModel()->currentIndex().data().toString());
    if (confirm(tr("Delete Confirm"), tr("Delete camera %1?").arg(name)) != QMessageBox::Ok)
        return;

    std::optional<Camera> camera;
    if (!store_guarded(this, [&] { camera = _store.camera_by_id(*id); }) || !camera)
        return;

    // While the row still exists the main window unchecks it, which closes the camera's
    // video window; a camera without a client may have one open too.
    emit remove_cam(*id);
    if (!store_guarded(this, [&] { _store.delete_camera(*id); }))
        return;
    // Dropped only once the record is gone, so a failed delete leaves a working camera.
    _clients.erase(*id);
    // Removing the current row moves the list's current row to the next one (or the
    // previous one at the end), which is what Edit and Delete act on next.
    if (QStandardItem *item = find_camera_item(_model, *id))
        _model->removeRow(item->row());
    emit remove_cam(*id);
}
