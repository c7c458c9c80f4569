#pragma once
// Keeps a restored window where the operator can reach it. A stored place may come from a
// monitor that is gone, or sit above the screen's top edge; such a window would open where
// nobody can see or grab it.

#include <QRect>

// `wanted` moved the least it takes to lie inside `area`; a window larger than the area
// keeps its size and is aligned with the area's top-left corner on that side.
QRect fit_into(const QRect &wanted, const QRect &area);

// `wanted` fitted into the available area of the screen that shows most of it, or of the
// primary screen when none shows any of it.
QRect fit_on_screen(const QRect &wanted);
