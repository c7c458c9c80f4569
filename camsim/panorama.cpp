/*
 * Draws one wide picture of the whole scene, once, when a Panorama is constructed. It covers 360°
 * of pan and the tilt range from tilt_top down to tilt_bottom, at pixels_per_degree pixels per
 * degree. On it go a sky and ground gradient, named landmarks, a 10° grid and a label at every
 * grid crossing. ViewRenderer makes each frame from that picture with nearest-pixel lookups across
 * the zoom's field of view, brightens or darkens it by the exposure in stops, and draws the
 * on-screen text on top. Blur comes from sampling a smaller image and scaling it up smoothly. The
 * renderer keeps its lookup tables and the small image between frames, and render changes them.
 */
#include "panorama.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace camsim {

namespace {

constexpr int ppd = Panorama::pixels_per_degree;

// Pan −180 is column 0, and x grows to the right. Row 0 is tilt_top, and y grows as tilt falls. At
// pan 0 the column is 180·ppd.
double x_of(double pan) { return (pan + 180.0) * ppd; }
double y_of(double tilt) { return (Panorama::tilt_top - tilt) * ppd; }

struct Landmark {
    const char *name;
    double pan, tilt;  // centre of its base
    QColor colour;
    enum Shape { Tower, House, Disc, Tree, Pyramid } shape;
};

// Each entry gives the pan and tilt of the base centre. Shapes grow up from that point, and the
// label sits just below it.
const Landmark landmarks[] = {
    {"RED TOWER", 0, 0, QColor(200, 30, 30), Landmark::Tower},
    {"BLUE HOUSE", -45, 0, QColor(40, 70, 200), Landmark::House},
    {"SUN", 60, 45, QColor(255, 200, 0), Landmark::Disc},
    {"TREE", 100, 0, QColor(20, 130, 40), Landmark::Tree},
    {"PYRAMID", -120, 0, QColor(150, 60, 170), Landmark::Pyramid},
    {"ORANGE BALLOON", 150, 25, QColor(255, 130, 0), Landmark::Disc},
    {"CYAN HOUSE", -160, 0, QColor(0, 170, 190), Landmark::House},
    {"MOON", -80, 70, QColor(230, 230, 240), Landmark::Disc},
    {"WHITE TOWER", 30, 0, QColor(245, 245, 245), Landmark::Tower},
};

void draw_landmark(QPainter &painter, const Landmark &l, double shift)
{
    const double x = x_of(l.pan) + shift, y = y_of(l.tilt);
    // Every size is given in degrees times u, so the shapes keep their angular size whatever
    // pixels_per_degree is.
    const double u = ppd;  // one degree
    painter.setPen(QPen(Qt::black, 2));
    painter.setBrush(l.colour);
    switch (l.shape) {
    case Landmark::Tower:
        painter.drawRect(QRectF(x - 2 * u, y - 18 * u, 4 * u, 18 * u));
        painter.drawRect(QRectF(x - 3 * u, y - 21 * u, 6 * u, 3 * u));
        break;
    case Landmark::House: {
        painter.drawRect(QRectF(x - 6 * u, y - 7 * u, 12 * u, 7 * u));
        QPainterPath roof;
        roof.moveTo(x - 7 * u, y - 7 * u);
        roof.lineTo(x, y - 12 * u);
        roof.lineTo(x + 7 * u, y - 7 * u);
        roof.closeSubpath();
        painter.setBrush(QColor(120, 40, 30));
        painter.drawPath(roof);
        painter.setBrush(QColor(250, 240, 150));
        painter.drawRect(QRectF(x - 4 * u, y - 5 * u, 2.5 * u, 2.5 * u));
        painter.drawRect(QRectF(x + 1.5 * u, y - 5 * u, 2.5 * u, 2.5 * u));
        break;
    }
    case Landmark::Disc:
        painter.drawEllipse(QPointF(x, y), 5 * u, 5 * u);
        break;
    case Landmark::Tree:
        painter.setBrush(QColor(100, 60, 20));
        painter.drawRect(QRectF(x - u, y - 5 * u, 2 * u, 5 * u));
        painter.setBrush(l.colour);
        painter.drawEllipse(QPointF(x, y - 10 * u), 5 * u, 6 * u);
        break;
    case Landmark::Pyramid: {
        QPainterPath path;
        path.moveTo(x - 12 * u, y);
        path.lineTo(x, y - 14 * u);
        path.lineTo(x + 12 * u, y);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    }
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 0));
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(1.6 * u));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // A box 30° wide and 2.2° tall, centred on the base and starting half a degree below it; wider
    // names are centred and may spill past it.
    const QRectF label(x - 15 * u, y + 0.5 * u, 30 * u, 2.2 * u);
    painter.drawText(label, Qt::AlignCenter, QString::fromLatin1(l.name));
}

}  // namespace

Panorama::Panorama()
    : _image(360 * ppd, static_cast<int>((tilt_top - tilt_bottom) * ppd), QImage::Format_RGB32)
{
    QPainter painter(&_image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double horizon = y_of(0);
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0, QColor(20, 60, 150));
    sky.setColorAt(1, QColor(170, 210, 245));
    painter.fillRect(QRectF(0, 0, _image.width(), horizon), sky);
    QLinearGradient ground(0, horizon, 0, _image.height());
    ground.setColorAt(0, QColor(110, 150, 70));
    ground.setColorAt(1, QColor(70, 60, 40));
    painter.fillRect(QRectF(0, horizon, _image.width(), _image.height() - horizon), ground);

    // Landmarks near ±180° are drawn twice, so that they show whole across the seam.
    for (const Landmark &l : landmarks)
        for (double shift : {-360.0 * ppd, 0.0, 360.0 * ppd})
            draw_landmark(painter, l, shift);

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(ppd + 2);
    painter.setFont(font);
    // A line every 10° of pan, darker and 2 px wide on multiples of 30. In C++ −30 % 30 is 0, so
    // the negative multiples get the heavy line too.
    for (int pan = -180; pan < 180; pan += 10) {
        const double x = x_of(pan);
        painter.setPen(QPen(QColor(0, 0, 0, pan % 30 == 0 ? 160 : 90), pan % 30 == 0 ? 2 : 1));
        painter.drawLine(QPointF(x, 0), QPointF(x, _image.height()));
    }
    for (int tilt = -50; tilt <= 110; tilt += 10) {
        const double y = y_of(tilt);
        // The horizon at tilt 0 is drawn fully opaque and 3 px wide; every other tilt line is
        // faint.
        painter.setPen(QPen(QColor(0, 0, 0, tilt == 0 ? 255 : 90), tilt == 0 ? 3 : 1));
        painter.drawLine(QPointF(0, y), QPointF(_image.width(), y));
    }
    // Every grid crossing says where it is, so any view, even at 20×, shows a label or two.
    painter.setPen(Qt::black);
    for (int pan = -180; pan < 180; pan += 10)
        for (int tilt = -50; tilt <= 110; tilt += 10)
            painter.drawText(QPointF(x_of(pan) + 3, y_of(tilt) - 3),
                             QStringLiteral("%1,%2").arg(pan).arg(tilt));
}

ViewRenderer::ViewRenderer(const Panorama &panorama, int width, int height)
    : _panorama(panorama), _width(width), _height(height), _columns(static_cast<size_t>(width)),
      _rows(static_cast<size_t>(height))
{
}

void ViewRenderer::render(const View &view, QImage &target)
{
    if (!view.power_on) {
        // Standby: no picture, only the camera's name.
        target.fill(Qt::black);
        // The copy clears the recalled memory, so the standby text shows only the name and the
        // position line, never a MEMORY line.
        View dark = view;
        dark.recalled_memory = -1;
        if (view.display_on)
            _draw_display(dark, target);
        return;
    }
    // One pixel of blur per pixel of a 720-line picture; halving the size blurs by about two.
    const double blur = view.blur * _height / 720.0;
    // For example, blur 4 on a 1080-line picture scales to 6, and shrink is 1 + 3 = 4, so a
    // 1920×1080 frame is sampled at 480×270 and scaled back up. Any scaled blur under 1 samples at
    // full size.
    const int shrink = blur < 1 ? 1 : 1 + static_cast<int>(blur / 2);
    if (shrink == 1) {
        _sample(view, target);
        _expose(target, view.exposure_stops);
    } else {
        const QSize small(std::max(1, _width / shrink), std::max(1, _height / shrink));
        // Reallocated only when the shrink or the output size changes, not on every frame.
        if (_small.size() != small)
            _small = QImage(small, QImage::Format_RGB32);
        _sample(view, _small);
        _expose(_small, view.exposure_stops);
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The smooth upscale filters the small image between its pixels, and that softness is the
        // blur.
        painter.drawImage(QRect(0, 0, _width, _height), _small);
    }
    if (view.display_on)
        _draw_display(view, target);
}

void ViewRenderer::_sample(const View &view, QImage &into)
{
    const QImage &pano = _panorama.image();
    const int width = into.width(), height = into.height();
    const double hfov = field_of_view(view.position.zoom);
    // vfov follows from the aspect ratio, so one pixel covers the same angle in both directions.
    const double vfov = hfov * height / width;
    const double degrees_per_pixel = hfov / width;
    const double left = view.position.pan - hfov / 2;
    const double top = view.position.tilt + vfov / 2;
    const int pano_width = pano.width();
    _columns.resize(static_cast<size_t>(width));
    _rows.resize(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x) {
        // Each output pixel samples the panorama at its own centre. The double modulo wraps
        // negative columns too: with width W, column −5 becomes W − 5, so a view across ±180°
        // continues seamlessly.
        const int column = static_cast<int>(std::floor(x_of(left + (x + 0.5) * degrees_per_pixel)));
        _columns[static_cast<size_t>(x)] = ((column % pano_width) + pano_width) % pano_width;
    }
    for (int y = 0; y < height; ++y) {
        const int row = static_cast<int>(std::floor(y_of(top - (y + 0.5) * degrees_per_pixel)));
        // Rows above the top or below the bottom repeat the edge row, because tilt does not wrap.
        _rows[static_cast<size_t>(y)] = std::clamp(row, 0, pano.height() - 1);
    }
    const auto *source = reinterpret_cast<const uint32_t *>(pano.constBits());
    // Direct 32-bit reads and writes rely on both images being Format_RGB32. bytesPerLine / 4 is
    // the row stride in pixels.
    const int source_stride = pano.bytesPerLine() / 4;
    for (int y = 0; y < height; ++y) {
        const uint32_t *from = source + static_cast<size_t>(_rows[static_cast<size_t>(y)]) * source_stride;
        auto *to = reinterpret_cast<uint32_t *>(into.scanLine(y));
        for (int x = 0; x < width; ++x)
            to[x] = from[_columns[static_cast<size_t>(x)]];
    }
}

void ViewRenderer::_expose(QImage &image, double stops)
{
    // Below 0.01 stop the image is left untouched, which saves the per-pixel pass.
    if (std::abs(stops) < 0.01)
        return;
    const double gain = std::exp2(stops);
    uint8_t table[256];
    for (int level = 0; level < 256; ++level)
        table[level] = static_cast<uint8_t>(std::min(255L, std::lround(level * gain)));
    for (int y = 0; y < image.height(); ++y) {
        auto *pixel = reinterpret_cast<uint32_t *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const uint32_t p = pixel[x];
            // Each colour channel goes through the same table, and alpha is forced to opaque.
            pixel[x] = 0xFF000000u | uint32_t(table[(p >> 16) & 0xFF]) << 16 | uint32_t(table[(p >> 8) & 0xFF]) << 8
                     | table[p & 0xFF];
        }
    }
}

void ViewRenderer::_draw_display(const View &view, QImage &target) const
{
    QPainter painter(&target);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(_height / 20);
    font.setBold(true);
    painter.setFont(font);
    // At 720 lines the font is 36 px and the line pitch is 45 px.
    const int line = _height / 16;
    QStringList lines;
    lines << view.name
          << QStringLiteral("PAN %1  TILT %2  ZOOM %3x")
                 .arg(view.position.pan, 6, 'f', 1)
                 .arg(view.position.tilt, 5, 'f', 1)
                 .arg(view.position.zoom, 4, 'f', 1);
    if (view.recalled_memory >= 0)
        lines << QStringLiteral("MEMORY %1").arg(view.recalled_memory);
    // White on a black outline reads on sky and ground alike, as a camera's own text does.
    int y = _height - line * (lines.size() - 1) - line / 2;
    for (const QString &text : lines) {
        const QPoint at(_width / 24, y);
        painter.setPen(Qt::black);
        // The text is drawn four times, offset 2 px left, right, up and down, to build the black
        // outline under the white text.
        for (const QPoint offset : {QPoint(-2, 0), QPoint(2, 0), QPoint(0, -2), QPoint(0, 2)})
            painter.drawText(at + offset, text);
        painter.setPen(Qt::white);
        painter.drawText(at, text);
        y += line;
    }
}

}  // namespace camsim
