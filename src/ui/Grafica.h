// The plot itself: the series of a sample store (MuestrasGrafica) as curves
// against the sample's number or its arrival, with axes, a legend and a
// cursor.
//
// What it shows:
//   - following (not paused): the last N samples (all when N is 0), moving
//     on as they come;
//   - paused: a fixed stretch of the axis, while samples go on arriving; a
//     drag sideways pauses it, resuming shows the newest again;
//   - the vertical range found from what is shown (auto-scale), or fixed:
//     a vertical drag or Ctrl+wheel fixes it;
//   - the wheel zooms: the number of samples shown while following, the
//     stretch around the pointer while paused;
//   - under the pointer, the sample nearest to it and every shown series'
//     value there;
//   - a legend of labels and colours; a click on an entry hides or shows
//     its series.
//
// Painted at most once a frame: the store says when it has news, at most
// once between paints, and the paint waits for the rest of the frame, or
// longer when painting is dear: news never has the plot take more than
// 1/kVecesCoste of the main thread, whose time the line's reading and the
// other windows need as well. What the user does (pointer, wheel, a
// setting) is painted at once. Each series is drawn a pixel column at a
// time (Diezmado), so the cost of a paint follows the width, not the
// number of samples.
//
// Main thread only. The store must outlive the widget's use of it: the
// widget does not touch it when it goes.
#pragma once

#include "Diezmado.h"

#include <QElapsedTimer>
#include <QLineF>
#include <QRect>
#include <QPointF>
#include <QTimer>
#include <QWidget>

#include <array>
#include <vector>

class QPainter;

class Grafica : public QWidget {
    Q_OBJECT

public:
    using Eje = Diezmado::Eje;
    static constexpr int kFrameMs = 16;
    static constexpr int kVecesCoste = 40;

    explicit Grafica(MuestrasGrafica &muestras, QWidget *parent = nullptr);

    Eje eje() const { return m_eje; }
    void ponerEje(Eje eje);
    // The samples shown while following; 0 for all.
    qint64 ultimas() const { return m_ultimas; }
    void ponerUltimas(qint64 n);
    bool pausa() const { return m_pausa; }
    void ponerPausa(bool si);
    bool autoescala() const { return m_autoescala; }
    void ponerAutoescala(bool si);
    bool visible(int serie) const { return m_visibles[std::size_t(serie)]; }
    void ponerVisible(int serie, bool si);
    // The colour a series is drawn in.
    static QColor color(int serie);

    // What is shown now, in the axis' units (sample number, or seconds).
    struct Rango {
        double desde;
        double hasta;
    };
    Rango rangoX() const { return vista(rect()).x; }
    Rango rangoY() const { return vista(rect()).y; }
    // The plotting area within the widget.
    QRect area() const { return vista(rect()).area; }

    // The sample under the pointer and the shown series' values there.
    struct Cursor {
        bool hay = false;
        qint64 muestra = 0;
        double x = 0; // its place on the axis
        std::array<double, MuestrasGrafica::kSeries> valores{};
    };
    Cursor cursor() const;

    // The whole plot, as on the screen, into any painter (the screen, an
    // image, an SVG file) over a box of that size; the cursor only on the screen.
    void pintar(QPainter &p, const QRect &caja, bool conCursor = false) const;

signals:
    void pausaCambiada(bool si);
    void autoescalaCambiada(bool si);
    void ultimasCambiadas(qint64 n);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Vista {
        QRect area;
        Rango x;
        Rango y;
        bool bordes = false; // m_bordes already holds this view's columns
        QRect recorte;       // what of the area this paint may touch
    };
    Vista vista(const QRect &caja) const;
    qint64 esperaNs() const;
    void pintar(QPainter &p, const QRect &caja, const QRect &recorte, bool conCursor) const;
    Rango rangoXSiguiendo() const;
    void pedirPintura();
    Cursor cursorEn(const Vista &v, double px) const;
    // Each series' entry in the legend, in the box's coordinates.
    std::vector<QRect> entradasLeyenda(const QRect &area) const;
    void pintarCurvas(QPainter &p, const Vista &v) const;
    void pintarTrazos(QPainter &p, const Vista &v, const Diezmado &d, int serie, const QPen &lapiz) const;
    void pintarEjes(QPainter &p, const Vista &v) const;
    void pintarLeyenda(QPainter &p, const Vista &v) const;
    void pintarCursor(QPainter &p, const Vista &v) const;

    MuestrasGrafica &m_muestras;
    Eje m_eje = Eje::Muestras;
    qint64 m_ultimas = 1000;
    bool m_pausa = false;
    Rango m_xPausa{0, 1};
    bool m_autoescala = true;
    Rango m_yFijo{0, 1};
    std::array<bool, MuestrasGrafica::kSeries> m_visibles;

    // Pointer and drag.
    bool m_puntero = false;
    QPointF m_posicion;
    bool m_arrastrando = false;
    QPointF m_inicioArrastre;
    Vista m_vistaArrastre;

    // Frame pacing. What the last paints took: the least of them is what a
    // paint costs, the others may have been kept waiting by other programs.
    QElapsedTimer m_desdePintura;
    QTimer m_frame;
    std::array<qint64, 8> m_costesNs{};
    std::size_t m_ultimoCoste = 0;

    // Reused from paint to paint.
    mutable std::vector<qint64> m_bordes;
    mutable std::vector<Diezmado::Columna> m_columnas;
    mutable std::vector<QPointF> m_puntos;
    mutable std::vector<QRect> m_trazos;
    mutable std::vector<QLineF> m_lineas;
};
