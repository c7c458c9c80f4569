#pragma once
// The world the simulated cameras look at: a panorama drawn once at start (sky, ground,
// horizon, a degree grid labelled every 10°, coloured landmarks), covering every pan
// (it wraps at ±180°) and tilts from -50° to +110°, so that any view of the head fits. A
// frame is a nearest-neighbour crop of it, scaled to the frame, plus the on-screen text.

#include "sim_camera.h"

#include <QImage>

#include <vector>

namespace camsim {

class Panorama {
public:
    static constexpr int pixels_per_degree = 12;
    static constexpr double tilt_top = 110, tilt_bottom = -50;

    Panorama();
    const QImage &image() const { return _image; }

private:
    QImage _image;  // Format_RGB32
};

// Horizontal field of view: 60° wide at 1×, 3° at 20×.
inline double field_of_view(double zoom) { return 60.0 / zoom; }

class ViewRenderer {
public:
    ViewRenderer(const Panorama &panorama, int width, int height);

    // Draws the view into `target`, which must be width × height, Format_RGB32 (it may wrap
    // a video buffer's memory). The text keeps clear of the top rows, where a time stamp
    // may go. Out of focus, the world is drawn at a fraction of the size and spread back
    // over the picture, which blurs it; the exposure scales every colour; the text stays
    // sharp and white, as a camera's own text does.
    void render(const View &view, QImage &target);

private:
    void _sample(const View &view, QImage &into);
    static void _expose(QImage &image, double stops);
    void _draw_display(const View &view, QImage &target) const;

    const Panorama &_panorama;
    int _width, _height;
    std::vector<int> _columns;  // reused every frame: no allocation on the hot path
    std::vector<int> _rows;
    QImage _small;  // the blurred view before it is spread; kept while its size holds
};

}  // namespace camsim
