#include "forms/health_delegate.h"

#include "camera_state/state_text.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace {
constexpr int mark_size = 8;
constexpr int mark_margin = 4;
}  // namespace

CameraHealthDelegate::CameraHealthDelegate(StateOf state_of, QObject *parent)
    : CameraNameDelegate(parent), _state_of(std::move(state_of))
{
}

QColor CameraHealthDelegate::mark_colour(Health health)
{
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
    return state ? own + QLatin1Char('\n') + health_text(*state) : own;
}

QRect CameraHealthDelegate::mark_rect(const QRect &row)
{
    return QRect(row.right() - mark_margin - mark_size + 1, row.center().y() - mark_size / 2 + 1, mark_size,
                 mark_size);
}

void CameraHealthDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const std::optional<Health> health = mark(index);
    if (!health) {
        CameraNameDelegate::paint(painter, option, index);
        return;
    }
    // The name keeps clear of the mark.
    QStyleOptionViewItem narrower = option;
    narrower.rect.setRight(option.rect.right() - mark_size - 2 * mark_margin);
    CameraNameDelegate::paint(painter, narrower, index);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(mark_colour(*health));
    painter->drawEllipse(mark_rect(option.rect));
    painter->restore();
}

bool CameraHealthDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                     const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return CameraNameDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), tooltip(index), view);
    return true;
}
