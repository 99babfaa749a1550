#include "RellenoDirecto.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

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
    if (t.type() > QTransform::TxScale || !entero(t.m11()) || !entero(t.m22()) || t.m11() < 1 || t.m22() < 1
        || !entero(t.dx()) || !entero(t.dy()))
        return false;
    const int ex = int(t.m11());
    const int ey = int(t.m22());
    const int dx = int(t.dx());
    const int dy = int(t.dy());
    const auto enImagen = [&](const QRect &r) {
        return QRect(r.x() * ex + dx, r.y() * ey + dy, r.width() * ex, r.height() * ey);
    };
    const QRect limite = enImagen(recorte) & imagen->rect();
    if (limite.isEmpty())
        return true;
    // Opaque: the same word in all three formats.
    const quint32 pixel = color;
    uchar *bits = imagen->bits();
    const qsizetype porFila = imagen->bytesPerLine();
    for (int i = 0; i < cuantos; ++i) {
        const QRect r = enImagen(rectangulos[i]) & limite;
        if (r.isEmpty())
            continue;
        uchar *fila = bits + qsizetype(r.top()) * porFila + qsizetype(r.left()) * 4;
        const int ancho = r.width();
        for (int y = r.top(); y <= r.bottom(); ++y, fila += porFila) {
            if (ancho == 1)
                *reinterpret_cast<quint32 *>(fila) = pixel;
            else
                std::fill_n(reinterpret_cast<quint32 *>(fila), ancho, pixel);
        }
    }
    return true;
}
