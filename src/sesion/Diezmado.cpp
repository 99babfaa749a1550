#include "Diezmado.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kPocas = MuestrasGrafica::kGrupoCorto * 2;

} // namespace

void Diezmado::bordes(int ancho, std::vector<qint64> &bordes) const
{
    bordes.resize(std::size_t(ancho) + 1);
    qint64 desde = m_muestras.primera();
    const qint64 fin = m_muestras.fin();
    if (m_eje == Eje::Muestras) {
        // Found from the formula turned round, then set right by the formula
        // itself, a step or two at most: rounding may have moved it.
        for (int c = 0; c <= ancho; ++c) {
            const double estimada = std::ceil(m_x0 + c / m_escala);
            qint64 i = std::clamp(estimada < double(desde) ? desde : estimada > double(fin) ? fin : qint64(estimada),
                                  desde, fin);
            while (i > desde && columna(i - 1) >= double(c))
                --i;
            while (i < fin && columna(i) < double(c))
                ++i;
            bordes[std::size_t(c)] = desde = i;
        }
        return;
    }
    for (int c = 0; c <= ancho; ++c) {
        // The first sample at or past column c; columns never go back.
        qint64 hasta = fin;
        while (desde < hasta) {
            const qint64 medio = desde + (hasta - desde) / 2;
            if (columna(medio) < double(c))
                desde = medio + 1;
            else
                hasta = medio;
        }
        bordes[std::size_t(c)] = desde;
    }
}

void Diezmado::columnas(int serie, const std::vector<qint64> &bordes, std::vector<Columna> &columnas) const
{
    const std::size_t n = bordes.empty() ? 0 : bordes.size() - 1;
    columnas.resize(n);
    for (std::size_t c = 0; c < n; ++c) {
        Columna &k = columnas[c];
        const qint64 a = bordes[c];
        const qint64 z = bordes[c + 1];
        if (a == z) {
            k = {false, NAN, NAN, NAN, NAN};
            continue;
        }
        // A column of a few samples, as when the last thousand are shown:
        // read where they lie, rather than looked up three times.
        if (const double *v = z - a <= kPocas ? m_muestras.seguidos(serie, a, z) : nullptr) {
            const int n = int(z - a);
            double minimo = INFINITY;
            double maximo = -INFINITY;
            for (int i = 0; i < n; ++i) {
                // Comparisons with NaN are false: gaps pass by.
                minimo = std::min(minimo, v[i]);
                maximo = std::max(maximo, v[i]);
            }
            k = {minimo <= maximo, v[0], v[n - 1], minimo, maximo};
            continue;
        }
        k.hay = m_muestras.extremos(serie, a, z, k.minimo, k.maximo);
        k.primero = m_muestras.valor(serie, a);
        k.ultimo = m_muestras.valor(serie, z - 1);
    }
}
