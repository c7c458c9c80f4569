/*
 * Draws the camera list with a health mark over each camera's icon and adds the health text to its
 * tooltip. The callback given at construction maps a camera id, read under CameraIdRole, to its
 * state; no state means no mark and the plain tooltip. badge places the mark from the style's icon
 * rectangle, and mark_rect rebuilds a list view's item option so that it gives the same rectangle
 * outside painting.
 */
#include "forms/health_delegate.h"

#include "camera_state/state_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr int mark_size = 8;
}  // namespace

CameraHealthDelegate::CameraHealthDelegate(StateOf state_of, QObject *parent)
    : CameraNameDelegate(parent), _state_of(std::move(state_of))
{
}

QColor CameraHealthDelegate::mark_colour(Health health)
{
    // Unknown, like any value not listed, falls to the last colour.
    switch (health) {
    case Health::Answering: return QColor(0x2e, 0x9e, 0x44);
    case Health::NotAnswering: return QColor(0xd0, 0x31, 0x2d);
    case Health::Unknown: break;
    }
    return QColor(0x9a, 0x9a, 0x9a);
}

std::optional<Health> CameraHealthDelegate::mark(const QModelIndex &index) const
{
    const CameraState *state = _state_of(index.data(CameraIdRole).toInt());
    if (!state)
        return std::nullopt;
    return state->health;
}

QString CameraHealthDelegate::tooltip(const QModelIndex &index) const
{
    const QString own = index.data(Qt::ToolTipRole).toString();
    const CameraState *state = _state_of(index.data(CameraIdRole).toInt());
    // The item's own tooltip, then the health text on a new line.
    return state ? own + QLatin1Char('\n') + health_text(*state) : own;
}

namespace {
QRect badge(const QStyleOptionViewItem &option)
{
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    const QRect icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget);
    // An 8-pixel square at the icon's bottom right, ending one pixel past its right and bottom
    // edges: an icon whose right() is 39 gives x from 33 to 40.
    return QRect(icon.right() - mark_size + 2, icon.bottom() - mark_size + 2, mark_size, mark_size);
}
}  // namespace

QRect CameraHealthDelegate::mark_rect(const QAbstractItemView *view, const QModelIndex &index) const
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = view->visualRect(index);
    option.widget = view;
    // As a list view sets it up for its items.
    option.decorationAlignment = Qt::AlignCenter;
    option.displayAlignment = Qt::AlignLeading | Qt::AlignVCenter;
    const int small = view->style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, view);
    option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
    initStyleOption(&option, index);
    return badge(option);
}

void CameraHealthDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const std::optional<Health> health = mark(index);
    if (!health) {
        CameraNameDelegate::paint(painter, option, index);
        return;
    }
    // The item is drawn as usual, then the mark over its icon; the copy filled by initStyleOption
    // holds the icon and text that the badge is placed from.
    CameraNameDelegate::paint(painter, option, index);
    QStyleOptionViewItem styled = option;
    initStyleOption(&styled, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A light ring keeps the mark apart from the icon under it.
    painter->setPen(QPen(option.palette.base().color(), 1));
    painter->setBrush(mark_colour(*health));
    painter->drawEllipse(badge(styled));
    painter->restore();
}

bool CameraHealthDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    // Only tooltip events on an item are answered here; the rest go to the base delegate.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return CameraNameDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), tooltip(index), view);
    return true;
}
