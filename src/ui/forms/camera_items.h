#pragma once
// The camera list model's items, shared by the main window and the camera list dialog:
// one checkable item per camera, its text the name, the camera id under the default data
// role, the tooltip made from the address and ports.

#include "models.h"
#include "visca/visca.h"

#include <QString>
#include <QStyledItemDelegate>

#include <map>
#include <memory>

class QIcon;
class QStandardItem;
class QStandardItemModel;

// The client map: camera id to the VISCA client of that camera.
using ClientMap = std::map<int, std::unique_ptr<ViscaClient>>;

// The role that carries the camera id: the model's default data role.
inline constexpr int CameraIdRole = 0x0100 + 1;  // Qt::UserRole + 1

// A stored port as the operator sees it: a number in decimal, a typed text as it is, a
// NULL left by another writer as nothing.
QString port_text(const QVariant &port);
// "ip;<address>; visca:<port>; rtsp: <port>"; a NULL column shows as nothing.
QString camera_tooltip(const Camera &camera);
// A camera gets a VISCA client when it has an address and a VISCA port that is not "" or 0.
bool has_client_rule(const Camera &camera);
QStandardItem *make_camera_item(const Camera &camera, const QIcon &icon);
// The first item of the model that carries the camera id, or none.
QStandardItem *find_camera_item(QStandardItemModel *model, int camera_id);

// A camera's name as a window shows it: cut to its first 256 characters. A name pasted by
// mistake, or written by another program, can be megabytes long, and Qt lays out the whole
// text at every paint; the stored name (and the item's text) stay whole.
QString shown_name(const QString &name);

// Draws the camera list's items with their shown_name.
class CameraNameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
