#include "IslasDeFilas.h"

#include "AlmacenTexto.h"
#include "FilasTexto.h"

#include <algorithm>

namespace {

// A mark every this many rows: finding a row wraps at most this many.
constexpr qint64 kCada = 64;

// The last mark at or before valor, and where the next one starts.
template <class Marcas, class Menor>
auto marcaAntes(const Marcas &v, qint64 valor, Menor menor)
{
    const auto it = std::upper_bound(v.begin(), v.end(), valor, menor);
    return std::make_pair(*(it - 1), it == v.end() ? IslasDeFilas::kSinTope : it->desplazamiento);
}

} // namespace

IslasDeFilas::IslasDeFilas(const FilasTexto &filas, const AlmacenTexto &texto)
    : m_filas(&filas), m_texto(&texto), m_conocidas(nuevaSeccion(0))
{
}

void IslasDeFilas::conocidaEntera(qint64 largo, qint64 filas)
{
    m_conocidas.conocido = largo;
    m_conocidas.filas = filas;
    m_conocidas.completo = true;
}

IslasDeFilas::Seccion IslasDeFilas::nuevaSeccion(qint64 inicio)
{
    Seccion s;
    s.v.push_back({inicio, 0});
    s.conocido = inicio;
    return s;
}

qint64 IslasDeFilas::largoDe(qint64 k) const
{
    return m_texto->finParrafo(k) - m_texto->inicioParrafo(k);
}

qint64 IslasDeFilas::estimarHueco(qint64 letras) const
{
    return letras > 0 ? m_filas->estimar(letras) : 0;
}

qint64 IslasDeFilas::filasAntesDeIsla() const
{
    const qint64 hueco = m_isla->inicio() - m_conocidas.conocido;
    return m_conocidas.filas + std::max<qint64>(hueco > 0 ? 1 : 0, estimarHueco(hueco) + m_isla->ajuste);
}

std::pair<qint64, bool> IslasDeFilas::contar(qint64 k)
{
    const Seccion &c = m_conocidas;
    if (c.completo) {
        m_isla.reset();
        return {c.filas, true};
    }
    if (m_isla) {
        const Seccion &i = *m_isla;
        return {filasAntesDeIsla() + i.filas + (i.completo ? 0 : estimarHueco(largoDe(k) - i.conocido)), false};
    }
    return {c.filas + m_filas->estimar(largoDe(k) - c.conocido), false};
}

void IslasDeFilas::rehacer(qint64 k, const Cambio &c)
{
    if (m_isla) {
        Seccion &i = *m_isla;
        if (c.finViejo <= i.inicio() && c.desde < i.inicio()) {
            // All of it before the island: the island moves with its text.
            for (Marca &a : i.v)
                a.desplazamiento += c.delta;
            i.conocido += c.delta;
            i.cortadoHasta += c.delta;
        } else if (c.desde < i.inicio()) {
            m_isla.reset();
        } else {
            rehacerSeccion(k, i, c);
        }
    }
    rehacerSeccion(k, m_conocidas, c);
    if (m_isla && m_conocidas.conocido >= m_isla->inicio())
        m_isla.reset();
}

bool IslasDeFilas::noLlegaAtras(qint64 k, qint64 conocido, qint64 desde) const
{
    // The last known row ended before the first word after it because that
    // word did not fit. A change can make it fit only while it changes that
    // word within a row's width of its start.
    const qint64 base = m_texto->inicioParrafo(k);
    qreal x = 0;
    char16_t antes = 0;
    for (qint64 o = conocido; o < desde; ++o) {
        const char16_t c = m_texto->letra(base + o);
        if (c == u' ' || c == u'\t')
            return true;
        x += m_filas->avance(c, antes, x);
        antes = c;
        if (x > m_filas->ancho())
            return true;
    }
    return false;
}

void IslasDeFilas::rehacerSeccion(qint64 k, Seccion &sec, const Cambio &c)
{
    if (!sec.completo && c.desde >= sec.conocido && noLlegaAtras(k, sec.conocido, c.desde))
        return; // all of it past the known rows
    // Rows before the mark ahead of the change stay; the one before that
    // too, since a change at a row's start may pull text back a row.
    auto i = std::size_t(std::upper_bound(sec.v.begin(), sec.v.end(), c.desde,
                                          [](qint64 d, const Marca &a) { return d < a.desplazamiento; })
                         - sec.v.begin());
    i = i > 1 ? i - 2 : 0;
    Resincro r = comoResincro(sec);
    r.viejas.erase(r.viejas.begin(), r.viejas.begin() + std::ptrdiff_t(i + 1));
    r.finViejo = std::max(c.finViejo, sec.cortadoHasta);
    r.delta = c.delta;
    // Past what the old rows knew, a partly wrapped paragraph stays so.
    const qint64 parada = sec.completo ? kSinTope : std::max(sec.conocido, c.finViejo) + c.delta;
    sec.v.resize(i + 1);
    seguir(k, sec, r, parada, kSinTope, kSinTope);
}

IslasDeFilas::Resincro IslasDeFilas::comoResincro(const Seccion &s)
{
    Resincro r;
    r.viejas = s.v;
    r.conocidoViejo = s.conocido;
    r.filasViejas = s.filas;
    r.completoViejo = s.completo;
    r.finViejo = s.cortadoHasta;
    return r;
}

void IslasDeFilas::seguir(qint64 k, Seccion &sec, const Resincro &r, qint64 parada, qint64 topeLetras,
                          qint64 topeFila)
{
    const qint64 base = m_texto->inicioParrafo(k);
    const qint64 largo = m_texto->finParrafo(k) - base;
    qint64 pos = sec.v.back().desplazamiento;
    qint64 fila = sec.v.back().fila;
    const qint64 desde = pos;
    std::size_t j = 0;
    for (;;) {
        while (j < r.viejas.size()
               && (r.viejas[j].desplazamiento < r.finViejo || r.viejas[j].desplazamiento + r.delta < pos))
            ++j;
        if (j < r.viejas.size() && r.viejas[j].desplazamiento + r.delta == pos
            && r.viejas[j].desplazamiento <= r.conocidoViejo) {
            // From here on the rows are the old ones, moved.
            const qint64 dFila = fila - r.viejas[j].fila;
            if (sec.v.back().desplazamiento == pos)
                sec.v.pop_back();
            for (; j < r.viejas.size(); ++j)
                sec.v.push_back({r.viejas[j].desplazamiento + r.delta, r.viejas[j].fila + dFila});
            sec.conocido = r.conocidoViejo + r.delta;
            sec.filas = r.filasViejas + dFila;
            sec.completo = r.completoViejo;
            return;
        }
        if (fila - sec.v.back().fila >= kCada)
            sec.v.push_back({pos, fila});
        if (pos >= parada || pos - desde >= topeLetras || fila >= topeFila) {
            sec.conocido = pos;
            sec.filas = fila;
            sec.completo = false;
            return;
        }
        const qint64 siguiente = m_filas->finDeFila(base + pos, base + largo) - base;
        if (siguiente >= largo) {
            sec.conocido = largo;
            sec.filas = fila + 1;
            sec.completo = true;
            return;
        }
        pos = siguiente;
        ++fila;
    }
}

void IslasDeFilas::extender(qint64 k, Seccion &sec, const Resincro &r, qint64 topeLetras, qint64 topeFila)
{
    if (sec.completo)
        return;
    // Goes on from the last known row, which may lie past the last mark. A
    // mark added only to resume from may sit closer than kCada to the one
    // before: harmless.
    if (sec.v.back().desplazamiento != sec.conocido)
        sec.v.push_back({sec.conocido, sec.filas});
    seguir(k, sec, r, kSinTope, topeLetras, topeFila);
}

void IslasDeFilas::extenderConocidas(qint64 k, qint64 topeLetras, qint64 topeFila)
{
    extender(k, m_conocidas, m_isla ? comoResincro(*m_isla) : Resincro(), topeLetras, topeFila);
    if (m_isla && m_conocidas.conocido >= m_isla->inicio())
        m_isla.reset();
}

qint64 IslasDeFilas::inicioProbable(qint64 k, qint64 o) const
{
    // A row likely starts just after a blank; within two rows' worth
    // before o, the last one found. Else o itself.
    const qint64 base = m_texto->inicioParrafo(k);
    const qint64 tope = std::max<qint64>(0, o - 2 * m_filas->letrasPorFila());
    for (qint64 p = o; p > tope; --p) {
        const char16_t c = m_texto->letra(base + p - 1);
        if ((c == u' ' || c == u'\t') && !FilasTexto::unidaALaAnterior(m_texto->letra(base + p)))
            return p;
    }
    while (o > 0 && FilasTexto::unidaALaAnterior(m_texto->letra(base + o)))
        --o;
    return o;
}

void IslasDeFilas::islaEn(qint64 k, qint64 o)
{
    // Islands start and grow back a good many rows at a time: where one was
    // grown back, its old first row starts a row of its own.
    const qint64 trecho = kCada * m_filas->letrasPorFila();
    if (m_isla && o < m_isla->inicio() && m_isla->inicio() - o <= kLargoPerezoso) {
        crecerHaciaAtras(k, std::min(o, m_isla->inicio() - trecho));
        return;
    }
    const qint64 inicio = std::max(inicioProbable(k, std::max(o - trecho, qint64(0))), m_conocidas.conocido);
    Seccion nueva = nuevaSeccion(inicio);
    seguir(k, nueva, Resincro(), kSinTope, o - inicio + 1, kSinTope);
    m_isla = std::move(nueva);
}

void IslasDeFilas::crecerHaciaAtras(qint64 k, qint64 o)
{
    // The rows before the island are wrapped up to its start, the last one
    // cut there, so that the rows already shown keep their places and their
    // numbers: only new rows come in above them.
    const Seccion &vieja = *m_isla;
    const qint64 base = m_texto->inicioParrafo(k);
    const qint64 hasta = vieja.inicio();
    const qint64 filasAntes = filasAntesDeIsla();
    Seccion nueva = nuevaSeccion(std::max(inicioProbable(k, o), m_conocidas.conocido));
    qint64 pos = nueva.inicio();
    qint64 fila = 0;
    for (; pos < hasta; ++fila) {
        if (fila - nueva.v.back().fila >= kCada)
            nueva.v.push_back({pos, fila});
        pos = std::min(m_filas->finDeFila(base + pos, base + largoDe(k)) - base, hasta);
    }
    if (nueva.v.back().desplazamiento == hasta)
        nueva.v.pop_back();
    for (const Marca &a : vieja.v)
        nueva.v.push_back({a.desplazamiento, a.fila + fila});
    nueva.conocido = vieja.conocido;
    nueva.filas = vieja.filas + fila;
    nueva.completo = vieja.completo;
    nueva.cortadoHasta = std::max(hasta, vieja.cortadoHasta); // a cut further on, from growing it before, stays
    m_isla = std::move(nueva);
    m_isla->ajuste = 0;
    m_isla->ajuste = filasAntes - fila - filasAntesDeIsla();
}

IslasDeFilas::Desde IslasDeFilas::enSeccion(const Seccion &sec, qint64 r, qint64 primera)
{
    r = std::clamp<qint64>(r, 0, sec.completo ? sec.filas - 1 : sec.filas);
    const auto [desde, corte] = marcaAntes(sec.v, r, [](qint64 f, const Marca &a) { return f < a.fila; });
    return {desde.desplazamiento, primera + desde.fila, primera + r, corte};
}

IslasDeFilas::Desde IslasDeFilas::enSeccionEn(const Seccion &sec, qint64 o, qint64 primera)
{
    const auto [desde, corte] = marcaAntes(sec.v, o, [](qint64 d, const Marca &a) { return d < a.desplazamiento; });
    return {desde.desplazamiento, primera + desde.fila, kSinTope, corte};
}

IslasDeFilas::Desde IslasDeFilas::haciaFila(qint64 k, qint64 r)
{
    const bool enIsla = m_isla && r >= filasAntesDeIsla();
    // Rows reckoned at as many characters as the estimates say.
    const qint64 porFila = m_filas->letrasPorFila();
    if (!enIsla && (r - m_conocidas.filas) * porFila < kLargoPerezoso) {
        extenderConocidas(k, kSinTope, r + 1);
        return desdeFila(r);
    }
    if (!enIsla && m_isla && (filasAntesDeIsla() - r) * porFila <= kLargoPerezoso) {
        // Just above the island: grown back until it holds row r.
        while (r < filasAntesDeIsla() && m_isla->inicio() > m_conocidas.conocido)
            islaEn(k, m_isla->inicio() - (filasAntesDeIsla() - r) * porFila);
    } else if (!enIsla || (!m_isla->completo && (r - filasAntesDeIsla() - m_isla->filas) * porFila >= kLargoPerezoso)) {
        // Where row r would be by the estimates: its island then starts
        // at or before row r.
        islaEn(k, std::min(largoDe(k), m_conocidas.conocido + (r - m_conocidas.filas) * porFila));
    }
    const qint64 fila0 = filasAntesDeIsla();
    extender(k, *m_isla, Resincro(), kSinTope, r - fila0 + 1);
    return enSeccion(*m_isla, r - fila0, fila0);
}

IslasDeFilas::Desde IslasDeFilas::haciaDesplazamiento(qint64 k, qint64 o)
{
    const bool enIsla = m_isla && o >= m_isla->inicio();
    if (!enIsla && o < m_conocidas.conocido + kLargoPerezoso) {
        // Known rows reach past o after this, so the walk from the mark
        // before o is short.
        extenderConocidas(k, o - m_conocidas.conocido + 1, kSinTope);
        return desdeDesplazamiento(o);
    }
    if (!enIsla || (!m_isla->completo && o >= m_isla->conocido + kLargoPerezoso))
        islaEn(k, o);
    else if (!m_isla->completo && o >= m_isla->conocido)
        extender(k, *m_isla, Resincro(), o - m_isla->conocido + 1, kSinTope);
    return enSeccionEn(*m_isla, o, filasAntesDeIsla());
}
