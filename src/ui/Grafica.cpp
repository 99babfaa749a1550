/*
 * Plots stored sample series as curves over a sample or time axis, with grid, legend and cursor,
 * and turns mouse and wheel input into pans and zooms. A Vista (plot area plus x and y ranges) is
 * worked out first, and painting and pointer handling both map pixels to values through it. The x
 * range follows the newest samples until a pause freezes it in m_xPausa; the y range follows the
 * visible extremes until autoscale goes off and m_yFijo holds it. News from the store is painted
 * at a pace set by what recent paints cost. The sample boundaries in m_bordes are shared scratch:
 * vista fills them when autoscaling, otherwise pintarCurvas does, before any curve is drawn.
 */
#include "Grafica.h"

#include "RellenoDirecto.h"

#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kMargenIzquierdo = 64; // the vertical axis' numbers
constexpr int kMargenInferior = 22;  // the horizontal axis' numbers
constexpr int kMargen = 8;
constexpr int kArrastreMinimo = 3; // pixels before a press becomes a drag

// Distinct on white and for the commonest colour blindness, then lighter ones.
constexpr QRgb kColores[MuestrasGrafica::kSeries] = {
    0x0072b2, 0xd55e00, 0x009e73, 0xcc79a7, 0xe69f00, 0x56b4e9, 0x000000, 0xf0e442,
    0x7f3c8d, 0x11a579, 0x3969ac, 0xf2b701, 0xe73f74, 0x80ba5a, 0xe68310, 0x008695,
};

// Steps of 1, 2 or 5 times a power of ten, at most about `cuantas` of them over [a, b].
std::vector<double> marcas(double a, double b, int cuantas)
{
    // For [0, 100] and 6 marks, bruto is 16.7 and potencia 10; 10 is too small, so paso becomes 20
    // and the marks are 0, 20, 40, 60, 80 and 100.
    std::vector<double> m;
    const double bruto = (b - a) / std::max(cuantas, 1);
    // Written as a negation so that NaN fails it too, along with an empty or reversed range.
    if (!(bruto > 0) || !std::isfinite(bruto))
        return m;
    const double potencia = std::pow(10.0, std::floor(std::log10(bruto)));
    double paso = potencia;
    for (const double f : {2.0, 5.0, 10.0}) {
        if (paso >= bruto)
            break;
        paso = f * potencia;
    }
    // Starts at the first multiple of paso not below a. The cap of 100 ends the loop even where
    // paso is too small to change x in floating point. A residue near zero becomes exactly 0, or
    // its label would show a tiny power of ten.
    for (double x = std::ceil(a / paso) * paso; x <= b && m.size() < 100; x += paso)
        m.push_back(std::abs(x) < paso * 1e-9 ? 0.0 : x);
    return m;
}

QString numeroCorto(double v)
{
    return QLocale().toString(v, 'g', 6);
}

} // namespace

// The single-shot timer doubles as a flag: while it is active, a paint is already due.
Grafica::Grafica(MuestrasGrafica &muestras, QWidget *parent) : QWidget(parent), m_muestras(muestras)
{
    setObjectName(QStringLiteral("Grafica"));
    setAccessibleName(tr("Gráfica"));
    // Without tracking, moves arrive only with a button held, and the cursor could not follow a
    // free pointer.
    setMouseTracking(true);
    // Qt no longer clears the background, so pintar has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(240, 160);
    m_visibles.fill(true);
    m_frame.setSingleShot(true);
    connect(&m_frame, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    connect(&m_muestras, &MuestrasGrafica::cambiado, this, &Grafica::pedirPintura);
    // Started here so that pedirPintura has a valid elapsed time before the first paint.
    m_desdePintura.start();
}

// Colours repeat after kSeries entries. QColor ignores the alpha of a QRgb, so table entries
// without one still come out opaque.
QColor Grafica::color(int serie)
{
    return QColor(kColores[serie % MuestrasGrafica::kSeries]);
}

void Grafica::ponerEje(Eje eje)
{
    if (eje == m_eje)
        return;
    // Only a paused range needs translating; a followed one is worked out afresh for each view.
    if (m_pausa && m_muestras.cantidad() > 0) {
        // A stretch of one axis means nothing on the other: it is found again by its samples.
        const qint64 primera = m_muestras.primera();
        const qint64 ultima = m_muestras.fin() - 1;
        // Turns a position on the old axis into a sample number, so m_eje must not change until
        // both ends are converted. Times are in seconds on the axis and in microseconds for
        // muestraDesde. The clamp is needed because a drag can leave the range beyond the samples
        // held.
        const auto muestra = [&](double x) {
            const qint64 m = m_eje == Eje::Muestras ? qint64(std::llround(x)) : m_muestras.muestraDesde(qint64(x * 1e6));
            return std::clamp(m, primera, ultima);
        };
        const qint64 a = muestra(m_xPausa.desde);
        const qint64 b = muestra(m_xPausa.hasta);
        const Diezmado d(m_muestras, eje, 0, 1);
        // The width is kept to at least one sample or one millisecond: both ends may clamp to the
        // same sample, and later code divides by the width.
        m_xPausa = {d.x(a), std::max(d.x(b), d.x(a) + (eje == Eje::Muestras ? 1.0 : 1e-3))};
    }
    m_eje = eje;
    update();
}

// Zero stands for every sample held, and negative counts become zero. During a pause the new count
// shows only once following resumes.
void Grafica::ponerUltimas(qint64 n)
{
    n = std::max<qint64>(n, 0);
    if (n == m_ultimas)
        return;
    m_ultimas = n;
    emit ultimasCambiadas(n);
    update();
}

// Pausing keeps the range being followed at that moment, so the picture stands still instead of
// jumping to an older paused range.
void Grafica::ponerPausa(bool si)
{
    if (si == m_pausa)
        return;
    if (si)
        m_xPausa = rangoXSiguiendo();
    m_pausa = si;
    emit pausaCambiada(si);
    update();
}

void Grafica::ponerAutoescala(bool si)
{
    if (si == m_autoescala)
        return;
    // Taken while autoscale is still on: once it is off, vista returns m_yFijo instead of
    // measuring the samples.
    if (!si)
        m_yFijo = rangoY();
    m_autoescala = si;
    emit autoescalaCambiada(si);
    update();
}

// serie indexes the array unchecked, so it must be a valid series number. Hiding a series also
// takes it out of the autoscaled range and the cursor's box.
void Grafica::ponerVisible(int serie, bool si)
{
    m_visibles[std::size_t(serie)] = si;
    update();
}

// Between the starts of two paints for news.
qint64 Grafica::esperaNs() const
{
    // The cheapest of the recent paints is used, so a single slow one does not stretch the wait.
    // kFrameMs is the floor when painting is cheap.
    const qint64 coste = *std::min_element(m_costesNs.begin(), m_costesNs.end());
    return std::max(qint64(kFrameMs) * 1000000, kVecesCoste * coste);
}

// The store has news: painted once the wait since the last paint is over.
void Grafica::pedirPintura()
{
    // A paused view keeps its range, so news does not ask for a paint. With the timer running,
    // further news is covered by the paint it will bring.
    if (m_pausa || m_frame.isActive())
        return;
    // What is left of the wait is rounded up to whole milliseconds, so the timer is not set short:
    // 1.2 ms left gives 2.
    const qint64 falta = esperaNs() - m_desdePintura.nsecsElapsed();
    if (falta <= 0)
        update();
    else
        m_frame.start(int((falta + 999999) / 1000000));
}

Grafica::Rango Grafica::rangoXSiguiendo() const
{
    const qint64 fin = m_muestras.fin();
    const qint64 primera = m_muestras.primera();
    // With no samples there is still a range of some width to draw axes on: at least 100 samples,
    // or one second.
    if (fin == primera)
        return {0, m_eje == Eje::Muestras ? double(std::max<qint64>(m_ultimas, 100)) : 1.0};
    // This may come before the first sample held. On the sample axis that is kept, leaving the
    // left side blank: the last 1000 of samples 0 to 299 gives -700 to 299.
    const qint64 desde = m_ultimas > 0 ? fin - m_ultimas : primera;
    if (m_eje == Eje::Muestras)
        return {double(desde), double(std::max(fin - 1, desde + 1))};
    // A sample no longer held, or not yet received, has no time to look up, so here the start is
    // clamped to the first one. The extra millisecond keeps a lone sample from giving a zero
    // width.
    const Diezmado d(m_muestras, m_eje, 0, 1);
    const double a = d.x(std::max(desde, primera));
    return {a, std::max(d.x(fin - 1), a + 1e-3)};
}

Grafica::Vista Grafica::vista(const QRect &caja) const
{
    Vista v;
    v.area = caja.adjusted(kMargenIzquierdo, kMargen, -kMargen, -kMargenInferior);
    // A window too small for its margins still gets 2 by 2 pixels, because the scales divide by
    // width - 1 and height - 1.
    if (v.area.width() < 2 || v.area.height() < 2)
        v.area = QRect(caja.topLeft(), QSize(2, 2));
    v.x = m_pausa ? m_xPausa : rangoXSiguiendo();
    if (!m_autoescala) {
        v.y = m_yFijo;
        return v;
    }
    // The scale puts x.desde on the first pixel column and x.hasta on the last. pintarCurvas must
    // use the same start and scale, since v.bordes tells it to reuse these boundaries. Column c
    // holds the samples from m_bordes[c] up to, but not including, m_bordes[c + 1].
    const Diezmado d(m_muestras, m_eje, v.x.desde, (v.area.width() - 1) / (v.x.hasta - v.x.desde));
    d.bordes(v.area.width(), m_bordes);
    v.bordes = true;
    // Starting from reversed infinities leaves bajo above alto when no visible series has a value
    // in view, which is how that case is told apart below.
    double bajo = INFINITY;
    double alto = -INFINITY;
    for (int s = 0; s < m_muestras.series(); ++s) {
        double a = 0;
        double b = 0;
        if (m_visibles[std::size_t(s)] && m_muestras.extremos(s, m_bordes.front(), m_bordes.back(), a, b)) {
            bajo = std::min(bajo, a);
            alto = std::max(alto, b);
        }
    }
    if (bajo > alto) {
        v.y = {0, 1};
    } else if (bajo == alto) {
        // A flat curve would give a zero height to divide by; a constant 5 is shown in the middle
        // of 4 to 6.
        v.y = {bajo - 1, alto + 1};
    } else {
        // Five per cent of air on each side: 0 to 100 is shown as -5 to 105.
        const double holgura = (alto - bajo) * 0.05;
        v.y = {bajo - holgura, alto + holgura};
    }
    return v;
}

// ---- Painting ------------------------------------------------------------------

void Grafica::paintEvent(QPaintEvent *event)
{
    m_muestras.visto();
    // One clock serves two uses: pedirPintura measures the wait from this start, and the end of
    // this method reads the paint's own cost from it.
    m_desdePintura.restart();
    QPainter p(this);
    pintar(p, rect(), event->rect(), true);
    // The costs form a ring, each new one replacing the oldest.
    m_costesNs[m_ultimoCoste++ % m_costesNs.size()] = m_desdePintura.nsecsElapsed();
}

void Grafica::pintar(QPainter &p, const QRect &caja, bool conCursor) const
{
    pintar(p, caja, caja, conCursor);
}

void Grafica::pintar(QPainter &p, const QRect &caja, const QRect &recorte, bool conCursor) const
{
    p.setFont(font());
    Vista v = vista(caja);
    // The part of the plot that needs repainting, passed on to rellenoDirecto as its bounds.
    v.recorte = v.area & recorte;
    p.fillRect(caja, Qt::white);
    pintarEjes(p, v);
    p.save();
    // Curves run past the area on purpose, to neighbouring samples at the sides and beyond a fixed
    // y range. The clip is lifted again before the legend and the cursor's box are drawn.
    p.setClipRect(v.area);
    pintarCurvas(p, v);
    p.restore();
    pintarLeyenda(p, v);
    if (conCursor && m_puntero)
        pintarCursor(p, v);
}

void Grafica::pintarEjes(QPainter &p, const Vista &v) const
{
    const QRect &a = v.area;
    const QFontMetrics fm = p.fontMetrics();
    const QPen rejilla(QColor(0xe4, 0xe4, 0xe4), 0);
    const double kx = (a.width() - 1) / (v.x.hasta - v.x.desde);
    const double ky = (a.height() - 1) / (v.y.hasta - v.y.desde);
    // One mark for about every 40 pixels of height, and below for every 90 of width, as the
    // numbers there are wider. Rows grow downwards, hence the subtraction from the bottom.
    for (const double y : marcas(v.y.desde, v.y.hasta, std::max(2, a.height() / 40))) {
        const int py = int(std::lround(a.bottom() - (y - v.y.desde) * ky));
        p.setPen(rejilla);
        p.drawLine(a.left(), py, a.right(), py);
        p.setPen(Qt::black);
        p.drawText(QRect(0, py - fm.height() / 2, a.left() - 4, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   numeroCorto(y));
    }
    for (const double x : marcas(v.x.desde, v.x.hasta, std::max(2, a.width() / 90))) {
        const int px = int(std::lround(a.left() + (x - v.x.desde) * kx));
        p.setPen(rejilla);
        p.drawLine(px, a.top(), px, a.bottom());
        p.setPen(Qt::black);
        const QString texto = m_eje == Eje::Muestras ? QLocale().toString(qint64(std::llround(x)))
                                                     : numeroCorto(x) + QStringLiteral(" s");
        p.drawText(QRect(px - 60, a.bottom() + 3, 120, fm.height()), Qt::AlignHCenter | Qt::AlignTop, texto);
    }
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so it is shrunk
    // to stay inside the area.
    p.drawRect(a.adjusted(0, 0, -1, -1));
}

void Grafica::pintarCurvas(QPainter &p, const Vista &v) const
{
    const QRect &a = v.area;
    const int ancho = a.width();
    const double kx = (ancho - 1) / (v.x.hasta - v.x.desde);
    const double ky = (a.height() - 1) / (v.y.hasta - v.y.desde);
    const Diezmado d(m_muestras, m_eje, v.x.desde, kx);
    // Without autoscale, vista returned before filling the boundaries, and m_bordes may hold those
    // of another view.
    if (!v.bordes)
        d.bordes(ancho, m_bordes);
    // The half pixel aims at pixel centres.
    const double izquierda = a.left() + 0.5;
    const double abajo = a.bottom() + 0.5;
    const auto px = [&](qint64 m) { return izquierda + (d.x(m) - v.x.desde) * kx; };
    const auto py = [&](double valor) { return abajo - (valor - v.y.desde) * ky; };
    p.setRenderHint(QPainter::Antialiasing, false);
    // As many samples as columns or more: each column a vertical stroke.
    const bool denso = m_bordes.back() - m_bordes.front() >= ancho;
    for (int s = 0; s < m_muestras.series(); ++s) {
        if (!m_visibles[std::size_t(s)])
            continue;
        QPen lapiz(color(s), 1);
        // Keeps the line one device pixel wide even when the painter is scaled.
        lapiz.setCosmetic(true);
        if (denso) {
            pintarTrazos(p, v, d, s, lapiz);
            continue;
        }
        p.setPen(lapiz);
        m_puntos.clear();
        // Draws the run gathered so far and starts a new one. A value that is not finite ends a
        // run, leaving a gap in the curve; a run of one sample needs drawPoint, as a polyline of
        // one point has no segment to draw.
        const auto cortar = [&] {
            if (m_puntos.size() > 1)
                p.drawPolyline(m_puntos.data(), int(m_puntos.size()));
            else if (m_puntos.size() == 1)
                p.drawPoint(m_puntos.front());
            m_puntos.clear();
        };
        const auto punto = [&](double x, double valor) {
            if (std::isfinite(valor))
                m_puntos.emplace_back(x, py(valor));
            else
                cortar();
        };
        // The samples either side of the area, so the curve runs to its edges.
        if (const qint64 antes = m_bordes.front() - 1; antes >= m_muestras.primera())
            punto(px(antes), m_muestras.valor(s, antes));
        d.columnas(s, m_bordes, m_columnas);
        for (int c = 0; c < ancho; ++c) {
            const qint64 desde = m_bordes[std::size_t(c)];
            const qint64 hasta = m_bordes[std::size_t(c) + 1];
            if (desde == hasta)
                continue;
            const Diezmado::Columna &k = m_columnas[std::size_t(c)];
            // A sample alone in its column keeps its exact position. Several share the column's
            // centre and are reduced to first, least, greatest and last, so peaks survive: 3, 9,
            // 1, 4 is drawn through 3, 1, 9, 4.
            if (hasta - desde == 1) {
                punto(px(desde), k.primero);
                continue;
            }
            const double x = izquierda + c;
            punto(x, k.primero);
            if (k.hay) {
                m_puntos.emplace_back(x, py(k.minimo));
                m_puntos.emplace_back(x, py(k.maximo));
            }
            punto(x, k.ultimo);
        }
        if (const qint64 despues = m_bordes.back(); despues < m_muestras.fin())
            punto(px(despues), m_muestras.valor(s, despues));
        // The last run has no gap after it to trigger its drawing.
        cortar();
    }
}

// A stroke a column from the least to the greatest value in it, stretched
// to the last value of the column before, which a line from it would have
// joined: each pixel is set once, by a solid fill, where a polyline through
// the same points would blend it in twice (in the column it leaves and in
// the one it enters). Columns with no sample between two that have are
// crossed by a line.
void Grafica::pintarTrazos(QPainter &p, const Vista &v, const Diezmado &d, int serie, const QPen &lapiz) const
{
    const QRect &a = v.area;
    const double kx = (a.width() - 1) / (v.x.hasta - v.x.desde);
    const double ky = (a.height() - 1) / (v.y.hasta - v.y.desde);
    const double abajo = a.bottom() + 0.5;
    // Gives whole pixel rows; a greater value gives a smaller row.
    const auto fila = [&](double valor) { return int(std::floor(abajo - (valor - v.y.desde) * ky)); };
    const auto centro = [&](double x) { return a.left() + 0.5 + x; };
    m_trazos.clear();
    m_lineas.clear();
    double anterior = NAN;
    double xAnterior = 0;
    int columnaAnterior = -2;
    if (const qint64 antes = m_bordes.front() - 1; antes >= m_muestras.primera()) {
        anterior = m_muestras.valor(serie, antes);
        xAnterior = centro((d.x(antes) - v.x.desde) * kx);
        // The sample left of the area counts as column -1, so column 0 takes it for its neighbour
        // and stretches its stroke to it.
        columnaAnterior = -1;
    }
    d.columnas(serie, m_bordes, m_columnas);
    for (int c = 0; c < a.width(); ++c) {
        // An empty column leaves the previous value and column number alone, which is how the next
        // filled one notices the gap.
        if (m_bordes[std::size_t(c)] == m_bordes[std::size_t(c) + 1])
            continue;
        const Diezmado::Columna &k = m_columnas[std::size_t(c)];
        double bajo = k.minimo;
        double alto = k.maximo;
        if (std::isfinite(anterior) && std::isfinite(k.primero)) {
            // If the column before ended at 7 and this one spans 2 to 4, the stroke covers 2 to 7
            // and the two touch.
            if (columnaAnterior == c - 1) {
                bajo = std::min(bajo, anterior);
                alto = std::max(alto, anterior);
            } else {
                m_lineas.emplace_back(xAnterior, fila(anterior) + 0.5, centro(c), fila(k.primero) + 0.5);
            }
        }
        if (k.hay) {
            // The greatest value is the top row. Both end rows are included, so rows 40 to 43 give
            // a height of 4 and a single value still gets one pixel.
            const int arriba = fila(alto);
            m_trazos.emplace_back(a.left() + c, arriba, 1, fila(bajo) - arriba + 1);
        }
        // If the last value is not finite, the next column is not joined to this one.
        anterior = k.ultimo;
        xAnterior = centro(c);
        columnaAnterior = c;
    }
    if (const qint64 despues = m_bordes.back(); despues < m_muestras.fin() && std::isfinite(anterior)) {
        if (const double siguiente = m_muestras.valor(serie, despues); std::isfinite(siguiente))
            m_lineas.emplace_back(xAnterior, fila(anterior) + 0.5, centro((d.x(despues) - v.x.desde) * kx),
                                  fila(siguiente) + 0.5);
    }
    // When the direct fill reports false, the painter draws the same rectangles, without a pen so
    // that no outline widens them.
    if (!rellenoDirecto(p, m_trazos.data(), int(m_trazos.size()), lapiz.color().rgba(), v.recorte)) {
        p.setPen(Qt::NoPen);
        p.setBrush(lapiz.color());
        p.drawRects(m_trazos.data(), int(m_trazos.size()));
    }
    if (!m_lineas.empty()) {
        p.setPen(lapiz);
        p.drawLines(m_lineas.data(), int(m_lineas.size()));
    }
}

// Painting and mouse presses both take their boxes from here, so a click lands on what is drawn.
// Hidden series keep their entry, which is what lets a click show them again; the index in the
// result is the series number.
std::vector<QRect> Grafica::entradasLeyenda(const QRect &area) const
{
    std::vector<QRect> entradas;
    const QFontMetrics fm = fontMetrics();
    const int alto = fm.height() + 4;
    int x = area.left() + 6;
    int y = area.top() + 4;
    for (int s = 0; s < m_muestras.series(); ++s) {
        const int ancho = 18 + fm.horizontalAdvance(m_muestras.etiqueta(s)) + 6;
        // An entry that does not fit moves to the next row, unless it is already first in its row:
        // a label wider than the area would only leave an empty row above.
        if (x + ancho > area.right() - 6 && x > area.left() + 6) {
            x = area.left() + 6;
            y += alto;
        }
        entradas.emplace_back(x, y, ancho, alto);
        x += ancho + 4;
    }
    return entradas;
}

void Grafica::pintarLeyenda(QPainter &p, const Vista &v) const
{
    const std::vector<QRect> entradas = entradasLeyenda(v.area);
    for (std::size_t s = 0; s < entradas.size(); ++s) {
        const QRect &e = entradas[s];
        const bool visible = m_visibles[s];
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 220));
        p.drawRect(e);
        const QRect muestra(e.left() + 3, e.center().y() - 5, 11, 11);
        p.setPen(color(int(s)));
        // A hidden series is marked by a hollow square and grey text.
        p.setBrush(visible ? QBrush(color(int(s))) : QBrush(Qt::NoBrush));
        p.drawRect(muestra);
        p.setPen(visible ? Qt::black : Qt::gray);
        p.drawText(e.adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, m_muestras.etiqueta(int(s)));
    }
}

// ---- The cursor --------------------------------------------------------------

Grafica::Cursor Grafica::cursor() const
{
    if (!m_puntero)
        return {};
    return cursorEn(vista(rect()), m_posicion.x());
}

Grafica::Cursor Grafica::cursorEn(const Vista &v, double px) const
{
    Cursor c;
    if (m_muestras.cantidad() == 0 || px < v.area.left() || px > v.area.right())
        return c;
    // Pixel column c holds what stands at c to c + 1 pixels on the axis.
    const double x = v.x.desde + (px - v.area.left()) * (v.x.hasta - v.x.desde) / (v.area.width() - 1);
    const qint64 ultima = m_muestras.fin() - 1;
    qint64 m;
    if (m_eje == Eje::Muestras) {
        // The nearest sample number, held within the samples kept: 12.4 gives 12, and a pointer
        // past the newest gives the newest.
        m = std::clamp<qint64>(std::llround(x), m_muestras.primera(), ultima);
    } else {
        // muestraDesde may give a position past the end, hence the limit. The sample before is
        // then preferred if it is nearer: with m at 1.5 s and m - 1 at 1.0 s, a pointer at 1.2 s
        // takes the one at 1.0.
        m = std::min(m_muestras.muestraDesde(qint64(std::ceil(x * 1e6))), ultima);
        const Diezmado d(m_muestras, m_eje, 0, 1);
        if (m > m_muestras.primera() && x - d.x(m - 1) < d.x(m) - x)
            --m;
    }
    c.hay = true;
    c.muestra = m;
    c.x = Diezmado(m_muestras, m_eje, 0, 1).x(m);
    // Hidden series and unused slots stay NaN.
    c.valores.fill(NAN);
    for (int s = 0; s < m_muestras.series(); ++s) {
        if (m_visibles[std::size_t(s)])
            c.valores[std::size_t(s)] = m_muestras.valor(s, m);
    }
    return c;
}

void Grafica::pintarCursor(QPainter &p, const Vista &v) const
{
    const Cursor c = cursorEn(v, m_posicion.x());
    if (!c.hay)
        return;
    const double kx = (v.area.width() - 1) / (v.x.hasta - v.x.desde);
    // The line stands at the chosen sample, not at the pointer, so it jumps from sample to sample
    // when they are far apart.
    const int px = v.area.left() + int(std::floor((c.x - v.x.desde) * kx));
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 0, Qt::DashLine));
    p.drawLine(px, v.area.top(), px, v.area.bottom());

    QStringList lineas;
    lineas << (m_eje == Eje::Muestras ? tr("Muestra %1").arg(c.muestra)
                                      : tr("Muestra %1, %2 s").arg(c.muestra).arg(QLocale().toString(c.x, 'f', 3)));
    // Hidden series get no line, so the series number of each line is kept here: lineas[i + 1]
    // belongs to series[i], after the heading in lineas[0].
    std::vector<int> series;
    for (int s = 0; s < m_muestras.series(); ++s) {
        if (!m_visibles[std::size_t(s)])
            continue;
        const double valor = c.valores[std::size_t(s)];
        // Both texts go in one arg call, so a label that itself contains a place marker such as %2
        // is left as it is.
        lineas << QStringLiteral("%1: %2").arg(m_muestras.etiqueta(s),
                                               std::isfinite(valor) ? QLocale().toString(valor, 'g', 12) : tr("(sin valor)"));
        series.push_back(s);
    }
    const QFontMetrics fm = p.fontMetrics();
    int ancho = 0;
    for (const QString &l : std::as_const(lineas))
        ancho = std::max(ancho, fm.horizontalAdvance(l));
    const int alto = fm.height();
    // The 26 is 20 pixels before the text, for the colour square, and 6 after it.
    QRect caja(0, 0, ancho + 26, alto * int(lineas.size()) + 8);
    caja.moveTopLeft(QPoint(px + 10, int(m_posicion.y()) + 10));
    // Near the right edge the box flips to the other side of the line; near the bottom it is only
    // pushed up.
    if (caja.right() > v.area.right())
        caja.moveRight(px - 10);
    if (caja.bottom() > v.area.bottom())
        caja.moveBottom(v.area.bottom());
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(caja);
    p.setPen(Qt::black);
    p.drawText(QRect(caja.left() + 6, caja.top() + 4, ancho, alto), Qt::AlignLeft | Qt::AlignVCenter, lineas.front());
    for (std::size_t i = 0; i < series.size(); ++i) {
        const int y = caja.top() + 4 + alto * int(i + 1);
        p.fillRect(QRect(caja.left() + 6, y + alto / 2 - 4, 8, 8), color(series[i]));
        p.drawText(QRect(caja.left() + 20, y, ancho, alto), Qt::AlignLeft | Qt::AlignVCenter, lineas[qsizetype(i) + 1]);
    }
}

// ---- Pointer, drag and wheel ---------------------------------------------------

void Grafica::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Vista v = vista(rect());
    // The legend comes first: a press on an entry toggles its series and starts no drag.
    const std::vector<QRect> entradas = entradasLeyenda(v.area);
    for (std::size_t s = 0; s < entradas.size(); ++s) {
        if (entradas[s].contains(event->position().toPoint())) {
            ponerVisible(int(s), !m_visibles[s]);
            return;
        }
    }
    m_arrastrando = true;
    m_inicioArrastre = event->position();
    // The drag is measured against the view at the press, so rounding does not build up over many
    // moves and samples arriving meanwhile do not shift it.
    m_vistaArrastre = v;
}

void Grafica::mouseMoveEvent(QMouseEvent *event)
{
    m_puntero = true;
    m_posicion = event->position();
    if (m_arrastrando) {
        const Vista &v = m_vistaArrastre;
        const QPointF d = event->position() - m_inicioArrastre;
        // Each axis has its own threshold, so a level drag pauses the view but leaves autoscale
        // on.
        if (std::abs(d.x()) >= kArrastreMinimo) {
            // The pause stores the followed range in m_xPausa, so it must come before the dragged
            // range is written there.
            ponerPausa(true);
            // The range moves against the pointer so that the curve moves with it: over 0 to 1000
            // on 501 pixels, 50 to the right gives -100 to 900.
            const double dx = d.x() * (v.x.hasta - v.x.desde) / (v.area.width() - 1);
            m_xPausa = {v.x.desde - dx, v.x.hasta - dx};
        }
        if (std::abs(d.y()) >= kArrastreMinimo) {
            ponerAutoescala(false);
            // The sign is opposite to that of x because rows grow downwards: dragging down raises
            // the range, and the curve goes down with the pointer.
            const double dy = d.y() * (v.y.hasta - v.y.desde) / (v.area.height() - 1);
            m_yFijo = {v.y.desde + dy, v.y.hasta + dy};
        }
    }
    update();
}

void Grafica::mouseReleaseEvent(QMouseEvent *)
{
    m_arrastrando = false;
}

void Grafica::leaveEvent(QEvent *)
{
    m_puntero = false;
    update();
}

void Grafica::wheelEvent(QWheelEvent *event)
{
    // A usual wheel notch is 120 units; finer devices give fractions of a step, which the power
    // below handles smoothly.
    const double pasos = event->angleDelta().y() / 120.0;
    if (pasos == 0)
        return;
    // Away from the user brings it closer: less of the axis shown.
    const double factor = std::pow(0.8, pasos);
    const Vista v = vista(rect());
    const QPointF en = event->position();
    if (event->modifiers() & Qt::ControlModifier) {
        // Must come before m_yFijo is set, as turning autoscale off writes the current range
        // there.
        ponerAutoescala(false);
        const double y = v.y.desde + (v.area.bottom() - en.y()) * (v.y.hasta - v.y.desde) / (v.area.height() - 1);
        // The value under the pointer stays in place: with 0 to 10, the pointer at 4 and a factor
        // of 0.8, the range becomes 0.8 to 8.8.
        m_yFijo = {y - (y - v.y.desde) * factor, y + (v.y.hasta - y) * factor};
    } else if (!m_pausa) {
        // While following, the newest sample stays at the right edge, so only the count changes,
        // starting from all those held if no limit is set. One notch takes 1000 to 800; the count
        // does not go below 100.
        const qint64 n = m_ultimas > 0 ? m_ultimas : m_muestras.cantidad();
        ponerUltimas(std::max<qint64>(100, std::llround(double(std::max<qint64>(n, 100)) * factor)));
    } else {
        // Paused, the zoom keeps the position under the pointer and leaves m_ultimas alone.
        const double x = v.x.desde + (en.x() - v.area.left()) * (v.x.hasta - v.x.desde) / (v.area.width() - 1);
        m_xPausa = {x - (x - v.x.desde) * factor, x + (v.x.hasta - x) * factor};
    }
    event->accept();
    update();
}
