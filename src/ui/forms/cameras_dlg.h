#pragma once
// The camera list dialog: adds, edits and deletes cameras. It works in place on the main
// window's camera list model and client map, which it borrows for its lifetime; every
// change is stored and on screen as soon as the inner form is confirmed.

#include "forms/camera_items.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

#include <memory>
#include <optional>

class QStandardItemModel;
class Store;

namespace cameras_form {
class Ui_Dialog;
}

class CamerasDlg : public QDialog {
    Q_OBJECT
public:
    CamerasDlg(QStandardItemModel *model, ClientMap &clients, Store &store, QWidget *parent = nullptr);
    ~CamerasDlg() override;

    // The typed name if no camera has it yet, else the name with " - 1", " - 2", ... added,
    // the lowest free one first.
    QString find_name(const QString &name);
    // The same for a camera already added, whose own name does not count as taken.
    QString find_name_for(int camera_id, const QString &name);
    // A question box with Ok and Cancel over this dialog; Escape gives Cancel.
    QMessageBox::StandardButton confirm(const QString &title, const QString &text);

signals:
    // Emitted for a camera being deleted: once while its row still exists (so that its video
    // window closes) and once after the row is gone.
    void remove_cam(int camera_id);
    // The camera's address or VISCA port was edited and its client map entry was rebuilt,
    // made or dropped accordingly; an active camera has to be connected anew.
    void client_changed(int camera_id);
    // What the camera's stream is read with was edited: its address, RTSP port, user name
    // or password. An open video window has to open the new stream.
    void stream_changed(int camera_id);

public slots:
    void on_add();
    void on_edit();
    void on_del();

private:
    // The camera id of the list's current row, or none.
    std::optional<int> current_camera_id() const;
    void update_client(const Camera &camera);

    std::unique_ptr<cameras_form::Ui_Dialog> ui;
    QStandardItemModel *_model;
    ClientMap &_clients;
    Store &_store;
};
