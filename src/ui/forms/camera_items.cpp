/*
 * Builds and finds the camera list's items and the texts they show: a port's text, the tooltip,
 * the cut name that CameraNameDelegate draws, and the rule for when a camera gets a VISCA client.
 * make_camera_item and find_camera_item meet through the camera id stored under CameraIdRole.
 */
#include "forms/camera_items.h"

#include <QIcon>
#include <QStandardItem>
#include <QStandardItemModel>

// The header writes the role as a plain number; the build fails if that number ever stops being
// Qt::UserRole + 1.
static_assert(CameraIdRole == Qt::UserRole + 1, "camera id lives under the default data role");

QString port_text(const QVariant &port)
{
    return port.isValid() && !port.isNull() ? port.toString() : QString();
}

QString camera_tooltip(const Camera &camera)
{
    return "ip;" + camera.ip_address + "; visca:" + port_text(camera.visca_port) + "; rtsp: " +
           port_text(camera.rtsp_port);
}

bool has_client_rule(const Camera &camera)
{
    const QVariant &port = camera.visca_port;
    if (camera.ip_address.isEmpty() || !port.isValid() || port.isNull())
        return false;
    // A typed text counts when it is not empty; any other type counts when its number is not zero,
    // so an int 0 gives no client.
    if (port.type() == QVariant::String)
        return !port.toString().isEmpty();
    return port.toDouble() != 0;
}

QStandardItem *make_camera_item(const Camera &camera, const QIcon &icon)
{
    auto *item = new QStandardItem(icon, camera.name);
    item->setCheckable(true);
    item->setCheckState(Qt::Unchecked);
    item->setData(camera.id, CameraIdRole);
    item->setToolTip(camera_tooltip(camera));
    return item;
}

QStandardItem *find_camera_item(QStandardItemModel *model, int camera_id)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        QStandardItem *item = model->item(row);
        if (item && item->data(CameraIdRole).toInt() == camera_id)
            return item;
    }
    return nullptr;
}

QString shown_name(const QString &name)
{
    constexpr int longest = 256;
    // A 300-character name shows as its first 256 characters plus an ellipsis; a name of 256 or
    // fewer shows whole.
    return name.size() > longest ? name.left(longest) + QChar(0x2026) : name;
}

void CameraNameDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = shown_name(option->text);
}
