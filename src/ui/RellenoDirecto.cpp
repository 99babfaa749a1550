/*
 * Fills rectangles by storing pixels in the memory of the image behind a painter. Every check
 * comes before the first store, so a false return leaves the image untouched and the caller can
 * still draw the same rectangles through the painter. The painter's transform is then reduced to
 * whole numbers, a scale and an offset for each axis, with which each rectangle is mapped, clipped
 * and written row by row.
 */
#include "RellenoDirecto.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The bound keeps the later casts to int in range. NaN fails the first comparison, an infinity the
// second.
bool entero(double x)
{
    return x == std::floor(x) && std::abs(x) < 1e6;
}

} // namespace

bool rellenoDirecto(QPainter &p, const QRect *rectangulos, int cuantos, QRgb color, const QRect &recorte)
{
    QPaintEngine *motor = p.paintEngine();
    if (motor == nullptr || motor->type() != QPaintEngine::Raster || qAlpha(color) != 255)
        return false;
    // A widget's painter draws on its window's backing store: the engine's
    // device, not the painter's.
    QPaintDevice *dispositivo = motor->paintDevice();
    if (dispositivo == nullptr || dispositivo->devType() != QInternal::Image)
        return false;
    auto *imagen = static_cast<QImage *>(dispositivo);
    const QImage::Format f = imagen->format();
    // Shared, bits() would copy it and the painter would go on drawing on the other copy.
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        || !imagen->isDetached())
        return false;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = p.deviceTransform();
    // Up to TxScale there is no rotation or shear, so a rectangle stays a rectangle. A scale below
    // 1 is refused, and with it a mirrored axis.
    if (t.type() > QTransform::TxScale || !entero(t.m11()) || !entero(t.m22()) || t.m11() < 1 || t.m22() < 1
        || !entero(t.dx()) || !entero(t.dy()))
        return false;
    const int ex = int(t.m11());
    const int ey = int(t.m22());
    const int dx = int(t.dx());
    const int dy = int(t.dy());
    // With scale 2 and offset 10, a recorte from x 5 and 3 wide covers columns 20 to 25.
    const QRect limite =
        QRect(recorte.x() * ex + dx, recorte.y() * ey + dy, recorte.width() * ex, recorte.height() * ey)
        & imagen->rect();
    // Nothing to draw counts as done: false would make the caller draw it again.
    if (limite.isEmpty())
        return true;
    const int izquierda = limite.left();
    const int derecha = limite.right() + 1;
    const int arriba = limite.top();
    const int abajo = limite.bottom() + 1;
    // Opaque: the same word in all three formats.
    const quint32 pixel = color;
    uchar *bits = imagen->bits();
    const qsizetype porFila = imagen->bytesPerLine();
    for (int i = 0; i < cuantos; ++i) {
        const QRect &r = rectangulos[i];
        const int x0 = std::max(r.x() * ex + dx, izquierda);
        const int x1 = std::min((r.x() + r.width()) * ex + dx, derecha);
        const int y0 = std::max(r.y() * ey + dy, arriba);
        const int y1 = std::min((r.y() + r.height()) * ey + dy, abajo);
        // Also drops a rectangle with no width or height, so ancho is at least 1 below.
        if (x0 >= x1 || y0 >= y1)
            continue;
        uchar *fila = bits + qsizetype(y0) * porFila + qsizetype(x0) * 4;
        const int ancho = x1 - x0;
        for (int y = y0; y < y1; ++y, fila += porFila) {
            if (ancho == 1)
                *reinterpret_cast<quint32 *>(fila) = pixel;
            else
                std::fill_n(reinterpret_cast<quint32 *>(fila), ancho, pixel);
        }
    }
    return true;
}
