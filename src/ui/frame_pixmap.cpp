/*
 * Makes a window pixmap from a frame via convert_to_image's scaled picture.
 */
#include "frame_pixmap.h"

#include "video/frame_convert.h"

QPixmap convert_cv_qt(const Frame &frame, int width, int height)
{
    return QPixmap::fromImage(convert_to_image(frame, width, height));
}
