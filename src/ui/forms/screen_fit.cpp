/*
 * Moves a rectangle into an area along each axis on its own, choosing the screen from how much of
 * the rectangle each screen shows.
 */
#include "forms/screen_fit.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {
int fit_span(int start, int length, int area_start, int area_length)
{
    // A span as long as the area, or longer, cannot fit, so it starts where the area starts.
    if (length >= area_length)
        return area_start;
    // For example, start 1900, length 800 and area 0 to 1920 give clamp(1900, 0, 1120), which is
    // 1120.
    return std::clamp(start, area_start, area_start + area_length - length);
}

qint64 shared_area(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    // qint64, so that the width times the height cannot overflow int.
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}
}  // namespace

QRect fit_into(const QRect &wanted, const QRect &area)
{
    return QRect(fit_span(wanted.x(), wanted.width(), area.x(), area.width()),
                 fit_span(wanted.y(), wanted.height(), area.y(), area.height()),
                 wanted.width(), wanted.height());
}

QRect fit_on_screen(const QRect &wanted)
{
    QScreen *best = QGuiApplication::primaryScreen();
    qint64 best_shared = 0;
    for (QScreen *screen : QGuiApplication::screens()) {
        const qint64 shared = shared_area(wanted, screen->geometry());
        // A strictly larger share is needed: with no overlap at all the primary screen stays, and
        // on a tie the first screen found stays.
        if (shared > best_shared) {
            best = screen;
            best_shared = shared;
        }
    }
    // With no screen at all the rectangle is returned unchanged.
    return best ? fit_into(wanted, best->availableGeometry()) : wanted;
}
