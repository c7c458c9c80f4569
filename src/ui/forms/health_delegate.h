#pragma once
// The main window's camera list: each camera with a client carries a small round mark on the
// corner of its icon, green while it answers, red once it does not, grey while nothing is
// known, and its tooltip adds the same in words under the address and ports.

#include "camera_state/camera_state.h"
#include "forms/camera_items.h"

#include <QColor>

#include <functional>
#include <optional>

class CameraHealthDelegate : public CameraNameDelegate {
public:
    // The state of a camera, or none for a camera without a client.
    using StateOf = std::function<const CameraState *(int camera)>;

    CameraHealthDelegate(StateOf state_of, QObject *parent = nullptr);

    static QColor mark_colour(Health health);
    // The mark a row carries (none: a camera without a client), and its whole tooltip.
    std::optional<Health> mark(const QModelIndex &index) const;
    QString tooltip(const QModelIndex &index) const;
    // Where the mark of a row sits in the view: on the lower right corner of its icon,
    // which stays in sight however long the name.
    QRect mark_rect(const QAbstractItemView *view, const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    StateOf _state_of;
};
