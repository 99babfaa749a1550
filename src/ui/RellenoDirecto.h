// Solid rectangles written straight into the image a painter draws on.
//
// QPainter fills a rectangle a row at a time, with a call for each row; a
// stroke one pixel wide then costs a call a pixel, and a plot of noisy
// series is hundreds of thousands of them a frame. Written here as plain
// stores instead, with the very pixels QPainter would set.
//
// Done only where the result is the same: an opaque colour, the painter
// with no opacity or blending of its own, drawing on a 32-bit image it
// alone holds (a window's backing store, an image being exported) at a
// whole-pixel offset and a whole scale. Anywhere else (an SVG file, a
// fractional screen scale) it draws nothing and says so: the caller then
// draws through the painter.
#pragma once

#include <QRect>
#include <QRgb>

class QPainter;

// False when nothing was drawn. recorte: in the painter's coordinates,
// nothing outside it is touched.
bool rellenoDirecto(QPainter &p, const QRect *rectangulos, int cuantos, QRgb color, const QRect &recorte);
