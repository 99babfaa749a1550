// What the plot draws of a series in each pixel column: the first and last
// value of the samples that fall in it, and the least and greatest finite
// one. A million samples in a thousand columns then draw as a thousand
// short vertical strokes, with the same extremes as drawing every point.
//
// A sample falls in column floor((x - x0) * pixelesPorUnidad), x being its
// number or its arrival in seconds (the axis). The columns' bounds are found
// by bisection with that very formula, and the extremes from the store's
// per-group extremes (MuestrasGrafica::extremos()).
#pragma once

#include "MuestrasGrafica.h"

#include <cmath>
#include <vector>

class Diezmado {
public:
    enum class Eje { Muestras, Tiempo };
    struct Columna {
        bool hay;       // a finite value in it
        double primero; // of its first sample; NaN: a gap
        double ultimo;  // of its last sample
        double minimo;
        double maximo;
    };

    Diezmado(const MuestrasGrafica &muestras, Eje eje, double x0, double pixelesPorUnidad)
        : m_muestras(muestras), m_eje(eje), m_x0(x0), m_escala(pixelesPorUnidad)
    {
    }

    // Where a sample stands on the axis: its number, or seconds.
    double x(qint64 muestra) const
    {
        return m_eje == Eje::Muestras ? double(muestra) : double(m_muestras.tiempoUs(muestra)) * 1e-6;
    }
    double columna(qint64 muestra) const { return std::floor((x(muestra) - m_x0) * m_escala); }

    // bordes[c], for c from 0 to ancho: the first kept sample in column c or
    // after it; column c holds [bordes[c], bordes[c + 1]).
    void bordes(int ancho, std::vector<qint64> &bordes) const;
    // One for each column between the bounds.
    void columnas(int serie, const std::vector<qint64> &bordes, std::vector<Columna> &columnas) const;

private:
    const MuestrasGrafica &m_muestras;
    Eje m_eje;
    double m_x0;
    double m_escala;
};
