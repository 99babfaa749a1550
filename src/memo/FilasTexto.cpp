#include "FilasTexto.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// A mark every this many rows: finding a row wraps at most this many.
constexpr qint64 kCada = 64;
// Paragraphs' row counts summed per this many, to find a row quickly.
constexpr std::size_t kBloque = 1024;
// Past this length a paragraph whose rows are only estimated is wrapped a
// slice at a time, not whole at once; a place further than this past the
// known rows is found in an island.
constexpr qint64 kLargoPerezoso = 1 << 16;
constexpr qint64 kSinTope = std::numeric_limits<qint64>::max() / 4;

} // namespace

FilasTexto::FilasTexto(const AlmacenTexto &texto) : m_texto(texto)
{
    vaciar();
}

void FilasTexto::ponerLetra(const QFont &letra)
{
    m_letra = letra;
    m_anchos.clear();
    m_cruda = QRawFont::fromFont(letra);
    const QFontMetricsF medidas(letra);
    QString todas;
    for (int c = 0; c < 256; ++c)
        todas += QChar(c);
    const QList<quint32> glifos = m_cruda.isValid() ? m_cruda.glyphIndexesForString(todas) : QList<quint32>();
    const QList<QPointF> avances = glifos.size() == 256 ? m_cruda.advancesForGlyphIndexes(glifos) : QList<QPointF>();
    qreal suma = 0;
    for (int c = 0; c < 256; ++c) {
        m_glifos[std::size_t(c)] = glifos.size() == 256 ? glifos[c] : 0;
        m_avance[std::size_t(c)] = float(avances.size() == 256 ? avances[c].x() : medidas.horizontalAdvance(QChar(c)));
        if (c >= 0x20 && c < 0x7F)
            suma += m_avance[std::size_t(c)];
    }
    m_avanceMedio = std::max<qreal>(1, suma / 95);
    m_tabulador = 8 * std::max<qreal>(1, m_avance[' ']);
    const qreal ancho = m_ancho;
    m_ancho = -1;
    ponerAncho(ancho);
}

void FilasTexto::ponerAncho(qreal ancho)
{
    ancho = std::max<qreal>(ancho, 1);
    if (ancho == m_ancho)
        return;
    m_ancho = ancho;
    // Everything wraps anew, lazily: what is on screen first, the rest in idle time.
    m_marcas.clear();
    m_sucios.clear();
    for (qint64 k = 0; k < m_texto.parrafos(); ++k) {
        const qint64 largo = m_texto.finParrafo(k) - m_texto.inicioParrafo(k);
        m_filas[std::size_t(k)] = largo == 0 ? 1 : -qint32(std::min<qint64>(estimar(largo), INT32_MAX));
    }
    rehacerBloques(0);
    m_siguientePerezoso = 0;
}

qint64 FilasTexto::estimar(qint64 letras) const
{
    const qint64 porFila = std::max<qint64>(1, qint64(m_ancho / m_avanceMedio));
    return std::max<qint64>(1, (letras + porFila - 1) / porFila);
}

void FilasTexto::vaciar()
{
    std::deque<qint32>(std::size_t(m_texto.parrafos()), 1).swap(m_filas);
    m_marcas.clear();
    m_sucios.clear();
    m_siguientePerezoso = 0;
    rehacerBloques(0);
}

void FilasTexto::rehacerBloques(std::size_t desde)
{
    const std::size_t bloques = (m_filas.size() + kBloque - 1) / kBloque;
    const std::size_t b0 = std::min(desde / kBloque, bloques);
    m_bloques.resize(bloques);
    for (std::size_t b = b0; b < bloques; ++b) {
        qint64 suma = 0;
        for (std::size_t k = b * kBloque; k < std::min(m_filas.size(), (b + 1) * kBloque); ++k)
            suma += std::abs(m_filas[k]);
        m_bloques[b] = suma;
    }
    m_total = 0;
    for (const qint64 s : m_bloques)
        m_total += s;
}

void FilasTexto::ponerFilas(qint64 k, qint64 filas, bool exactas)
{
    const auto nuevo = qint32(std::min<qint64>(std::max<qint64>(filas, 1), INT32_MAX));
    qint32 &actual = m_filas[std::size_t(k)];
    const qint64 diferencia = qint64(nuevo) - std::abs(actual);
    actual = exactas ? nuevo : -nuevo;
    m_bloques[std::size_t(k) / kBloque] += diferencia;
    m_total += diferencia;
}

qint64 FilasTexto::filasAntesDe(qint64 k) const
{
    k = std::clamp<qint64>(k, 0, qint64(m_filas.size()));
    const std::size_t b = std::size_t(k) / kBloque;
    qint64 suma = 0;
    for (std::size_t i = 0; i < b; ++i)
        suma += m_bloques[i];
    for (std::size_t i = b * kBloque; i < std::size_t(k); ++i)
        suma += std::abs(m_filas[i]);
    return suma;
}

std::pair<qint64, qint64> FilasTexto::ubicar(qint64 fila) const
{
    fila = std::clamp<qint64>(fila, 0, m_total - 1);
    std::size_t b = 0;
    while (b + 1 < m_bloques.size() && fila >= m_bloques[b]) {
        fila -= m_bloques[b];
        ++b;
    }
    std::size_t k = b * kBloque;
    while (k + 1 < m_filas.size() && fila >= std::abs(m_filas[k])) {
        fila -= std::abs(m_filas[k]);
        ++k;
    }
    return {qint64(k), std::min<qint64>(fila, std::abs(m_filas[k]) - 1)};
}

bool FilasTexto::unidaALaAnterior(char16_t c)
{
    return QChar::isLowSurrogate(c) || (c > 0xFF && QChar::isMark(c));
}

qreal FilasTexto::avanceAncho(char16_t c, char16_t antes) const
{
    if (QChar::isHighSurrogate(c) || (unidaALaAnterior(c) && !QChar::isLowSurrogate(c)))
        return 0;
    const char32_t clave = QChar::isLowSurrogate(c) && QChar::isHighSurrogate(antes)
        ? QChar::surrogateToUcs4(antes, c) : char32_t(c);
    auto it = m_anchos.constFind(clave);
    if (it == m_anchos.cend()) {
        const char32_t una[] = {clave};
        it = m_anchos.insert(clave, QFontMetricsF(m_letra).horizontalAdvance(QString::fromUcs4(una, 1)));
    }
    return *it;
}

qreal FilasTexto::avanceTabulador(qreal x) const
{
    // x is never negative: truncating is flooring, without a call to the
    // library on every tab of a row walked.
    return qreal(qint64(x / m_tabulador) + 1) * m_tabulador - x;
}

template <class Letra>
qint64 FilasTexto::llenar(const Letra *letras, qint64 n, qint64 pos, qint64 inicio, Corte &c) const
{
    for (qint64 i = 0; i < n; ++i) {
        const char16_t l = letras[i];
        const qint64 aqui = pos + i;
        const qreal a = avance(l, c.antes, c.x);
        c.antes = l;
        if (l == u' ' || l == u'\t') {
            // Blanks may hang past the edge, a row's width at most: a longer
            // run makes rows of its own, so that no walk over a row grows
            // with the run. The row may break after any of them.
            if (c.x + a > 2 * m_ancho && aqui > inicio)
                return aqui;
            c.x += a;
            c.corte = aqui + 1;
            continue;
        }
        qint64 principio = aqui; // of the character this code unit belongs to
        if constexpr (sizeof(Letra) > 1) {
            if (unidaALaAnterior(l)) {
                // It stays with the character before: a break just before it
                // moves after it, and a surrogate pair, whose width is counted
                // on its second half, may break only before its first.
                if (c.corte == aqui)
                    c.corte = aqui + 1;
                principio = QChar::isLowSurrogate(l) ? aqui - 1 : aqui;
                if (principio == aqui) {
                    c.x += a;
                    continue;
                }
            }
        }
        if (c.x + a > m_ancho && principio > inicio)
            return c.corte > inicio && c.corte <= principio ? c.corte : principio;
        c.x += a;
    }
    return -1;
}

qint64 FilasTexto::finDeFila(qint64 inicio, qint64 fin) const
{
    Corte c;
    for (qint64 pos = inicio; pos < fin;) {
        const AlmacenTexto::Tramo t = m_texto.tramo(pos);
        const qint64 n = std::min(t.largo, fin - pos);
        const qint64 corte = t.estrecho ? llenar(t.estrecho, n, pos, inicio, c) : llenar(t.ancho, n, pos, inicio, c);
        if (corte >= 0)
            return corte;
        pos += n;
    }
    return fin;
}

void FilasTexto::cambiado(qint64 k, qint64 desde, qint64 quitados, qint64 puestos)
{
    // Kept by paragraph, in order: text arrives in the last paragraph, found
    // at once at the end; a memo not painted for long gathers many.
    auto it = m_sucios.end();
    if (!m_sucios.empty() && m_sucios.back().first >= k)
        it = std::lower_bound(m_sucios.begin(), m_sucios.end(), k,
                              [](const std::pair<qint64, Sucio> &a, qint64 b) { return a.first < b; });
    if (it == m_sucios.end() || it->first != k) {
        m_sucios.insert(it, {k, Sucio{desde, desde + quitados, puestos - quitados}});
        return;
    }
    Sucio &s = it->second;
    // The end of this change, taken back to the old offsets.
    const qint64 fin = desde + quitados;
    const qint64 finViejo = fin > s.finViejo + s.delta ? fin - s.delta : s.finViejo;
    s.finViejo = std::max(s.finViejo, finViejo);
    s.desde = std::min(s.desde, desde);
    s.delta += puestos - quitados;
}

void FilasTexto::reemplazados(qint64 k, qint64 quitados, qint64 puestos)
{
    const auto ku = std::size_t(k);
    const bool alFinal = ku == m_filas.size() && quitados == 0;
    if (!alFinal)
        renumerar(k, quitados, puestos);

    m_filas.erase(m_filas.begin() + std::ptrdiff_t(ku), m_filas.begin() + std::ptrdiff_t(ku + std::size_t(quitados)));
    m_filas.insert(m_filas.begin() + std::ptrdiff_t(ku), std::size_t(puestos), 1);
    bool estimados = false;
    for (qint64 j = k; j < k + puestos; ++j) {
        const qint64 largo = m_texto.finParrafo(j) - m_texto.inicioParrafo(j);
        if (largo > 0) {
            m_filas[std::size_t(j)] = -qint32(std::min<qint64>(estimar(largo), INT32_MAX));
            estimados = true;
        }
    }
    if (estimados || (m_siguientePerezoso > k && m_siguientePerezoso < k + quitados))
        m_siguientePerezoso = std::min(m_siguientePerezoso, k);
    else if (m_siguientePerezoso >= k + quitados)
        m_siguientePerezoso += puestos - quitados;
    if (!alFinal) {
        rehacerBloques(ku);
        return;
    }
    // A line break at the end, the usual case: only the new rows are added.
    while (m_bloques.size() * kBloque < m_filas.size())
        m_bloques.push_back(0);
    for (std::size_t j = ku; j < m_filas.size(); ++j) {
        m_bloques[j / kBloque] += std::abs(m_filas[j]);
        m_total += std::abs(m_filas[j]);
    }
}

void FilasTexto::renumerar(qint64 k, qint64 quitados, qint64 puestos)
{
    // What was told or kept of the paragraphs after the change moves with them.
    m_sucios.erase(std::remove_if(m_sucios.begin(), m_sucios.end(),
                                  [&](const std::pair<qint64, Sucio> &a) { return a.first >= k && a.first < k + quitados; }),
                   m_sucios.end());
    for (auto &[p, s] : m_sucios)
        if (p >= k + quitados)
            p += puestos - quitados;
    std::map<qint64, Marcas> marcas;
    for (auto &[p, m] : m_marcas) {
        if (p < k)
            marcas.emplace(p, std::move(m));
        else if (p >= k + quitados)
            marcas.emplace(p + puestos - quitados, std::move(m));
    }
    m_marcas.swap(marcas);
}

FilasTexto::Marcas *FilasTexto::marcasDe(qint64 k)
{
    const auto it = m_marcas.find(k);
    return it == m_marcas.end() ? nullptr : &it->second;
}

FilasTexto::Seccion FilasTexto::nuevaSeccion(qint64 inicio)
{
    Seccion s;
    s.v.push_back({inicio, 0});
    s.conocido = inicio;
    return s;
}

FilasTexto::Marcas FilasTexto::tomar(qint64 k)
{
    if (Marcas *m = marcasDe(k))
        return std::move(*m);
    Marcas m;
    m.conocidas = nuevaSeccion(0);
    if (m_filas[std::size_t(k)] > 0) {
        // Known whole without marks: one row, or few.
        m.conocidas.conocido = largoDe(k);
        m.conocidas.filas = m_filas[std::size_t(k)];
        m.conocidas.completo = true;
    }
    return m;
}

qint64 FilasTexto::filasAntesDeIsla(const Marcas &m) const
{
    const qint64 hueco = m.isla->inicio() - m.conocidas.conocido;
    return m.conocidas.filas + std::max<qint64>(hueco > 0 ? 1 : 0, estimarHueco(hueco) + m.isla->ajuste);
}

void FilasTexto::guardar(qint64 k, Marcas &&m)
{
    const Seccion &c = m.conocidas;
    if (c.completo) {
        m.isla.reset();
        ponerFilas(k, c.filas, true);
        if (c.v.size() == 1) {
            m_marcas.erase(k);
            return;
        }
    } else if (m.isla) {
        const Seccion &i = *m.isla;
        ponerFilas(k, filasAntesDeIsla(m) + i.filas + (i.completo ? 0 : estimarHueco(largoDe(k) - i.conocido)), false);
    } else {
        ponerFilas(k, c.filas + estimar(largoDe(k) - c.conocido), false);
    }
    m_marcas[k] = std::move(m);
}

void FilasTexto::actualizar()
{
    if (m_sucios.empty())
        return;
    std::vector<std::pair<qint64, Sucio>> sucios;
    sucios.swap(m_sucios);
    for (const auto &[k, s] : sucios)
        rehacer(k, s);
    sucios.clear();
    m_sucios.swap(sucios); // keeps the room it has
}

void FilasTexto::rehacer(qint64 k, const Sucio &s)
{
    if (!marcasDe(k) && m_filas[std::size_t(k)] < 0) {
        if (largoDe(k) > kLargoPerezoso)
            ponerFilas(k, estimar(largoDe(k)), false); // still left to idle time
        else
            envolverDesdeElPrincipio(k);
        return;
    }
    Marcas m = tomar(k);
    if (m.isla) {
        Seccion &i = *m.isla;
        if (s.finViejo <= i.inicio() && s.desde < i.inicio()) {
            // All of it before the island: the island moves with its text.
            for (Marca &a : i.v)
                a.desplazamiento += s.delta;
            i.conocido += s.delta;
            i.cortadoHasta += s.delta;
        } else if (s.desde < i.inicio()) {
            m.isla.reset();
        } else {
            rehacerSeccion(k, i, s);
        }
    }
    rehacerSeccion(k, m.conocidas, s);
    if (m.isla && m.conocidas.conocido >= m.isla->inicio())
        m.isla.reset();
    guardar(k, std::move(m));
}

bool FilasTexto::noLlegaAtras(qint64 k, qint64 conocido, qint64 desde) const
{
    // The last known row ended before the first word after it because that
    // word did not fit. A change can make it fit only while it changes that
    // word within a row's width of its start.
    const qint64 base = m_texto.inicioParrafo(k);
    qreal x = 0;
    char16_t antes = 0;
    for (qint64 o = conocido; o < desde; ++o) {
        const char16_t c = m_texto.letra(base + o);
        if (c == u' ' || c == u'\t')
            return true;
        x += avance(c, antes, x);
        antes = c;
        if (x > m_ancho)
            return true;
    }
    return false;
}

void FilasTexto::rehacerSeccion(qint64 k, Seccion &sec, const Sucio &s)
{
    if (!sec.completo && s.desde >= sec.conocido && noLlegaAtras(k, sec.conocido, s.desde))
        return; // all of it past the known rows
    // Rows before the mark ahead of the change stay; the one before that
    // too, since a change at a row's start may pull text back a row.
    auto i = std::size_t(std::upper_bound(sec.v.begin(), sec.v.end(), s.desde,
                                          [](qint64 d, const Marca &a) { return d < a.desplazamiento; })
                         - sec.v.begin());
    i = i > 1 ? i - 2 : 0;
    Resincro r = comoResincro(sec);
    r.viejas.erase(r.viejas.begin(), r.viejas.begin() + std::ptrdiff_t(i + 1));
    r.finViejo = std::max(s.finViejo, sec.cortadoHasta);
    r.delta = s.delta;
    // Past what the old rows knew, a partly wrapped paragraph stays so.
    const qint64 parada = sec.completo ? kSinTope : std::max(sec.conocido, s.finViejo) + s.delta;
    sec.v.resize(i + 1);
    seguir(k, sec, r, parada, kSinTope, kSinTope);
}

FilasTexto::Resincro FilasTexto::comoResincro(const Seccion &s)
{
    Resincro r;
    r.viejas = s.v;
    r.conocidoViejo = s.conocido;
    r.filasViejas = s.filas;
    r.completoViejo = s.completo;
    r.finViejo = s.cortadoHasta;
    return r;
}

void FilasTexto::seguir(qint64 k, Seccion &sec, const Resincro &r, qint64 parada, qint64 topeLetras,
                        qint64 topeFila)
{
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 largo = m_texto.finParrafo(k) - base;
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
        const qint64 siguiente = finDeFila(base + pos, base + largo) - base;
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

void FilasTexto::extender(qint64 k, Seccion &sec, const Resincro &r, qint64 topeLetras, qint64 topeFila)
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

void FilasTexto::extenderConocidas(qint64 k, Marcas &m, qint64 topeLetras, qint64 topeFila)
{
    extender(k, m.conocidas, m.isla ? comoResincro(*m.isla) : Resincro(), topeLetras, topeFila);
    if (m.isla && m.conocidas.conocido >= m.isla->inicio())
        m.isla.reset();
}

qint64 FilasTexto::inicioProbable(qint64 k, qint64 o) const
{
    // A row likely starts just after a blank; within two rows' worth
    // before o, the last one found. Else o itself.
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 tope = std::max<qint64>(0, o - 2 * std::max<qint64>(1, qint64(m_ancho / m_avanceMedio)));
    for (qint64 p = o; p > tope; --p) {
        const char16_t c = m_texto.letra(base + p - 1);
        if ((c == u' ' || c == u'\t') && !unidaALaAnterior(m_texto.letra(base + p)))
            return p;
    }
    while (o > 0 && unidaALaAnterior(m_texto.letra(base + o)))
        --o;
    return o;
}

void FilasTexto::islaEn(qint64 k, Marcas &m, qint64 o)
{
    // Islands start and grow back a good many rows at a time: where one was
    // grown back, its old first row starts a row of its own.
    const qint64 trecho = kCada * std::max<qint64>(1, qint64(m_ancho / m_avanceMedio));
    if (m.isla && o < m.isla->inicio() && m.isla->inicio() - o <= kLargoPerezoso) {
        crecerHaciaAtras(k, m, std::min(o, m.isla->inicio() - trecho));
        return;
    }
    const qint64 inicio = std::max(inicioProbable(k, std::max(o - trecho, qint64(0))), m.conocidas.conocido);
    Seccion nueva = nuevaSeccion(inicio);
    seguir(k, nueva, Resincro(), kSinTope, o - inicio + 1, kSinTope);
    m.isla = std::move(nueva);
}

void FilasTexto::crecerHaciaAtras(qint64 k, Marcas &m, qint64 o)
{
    // The rows before the island are wrapped up to its start, the last one
    // cut there, so that the rows already shown keep their places and their
    // numbers: only new rows come in above them.
    const Seccion &vieja = *m.isla;
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 hasta = vieja.inicio();
    const qint64 filasAntes = filasAntesDeIsla(m);
    Seccion nueva = nuevaSeccion(std::max(inicioProbable(k, o), m.conocidas.conocido));
    qint64 pos = nueva.inicio();
    qint64 fila = 0;
    for (; pos < hasta; ++fila) {
        if (fila - nueva.v.back().fila >= kCada)
            nueva.v.push_back({pos, fila});
        pos = std::min(finDeFila(base + pos, base + largoDe(k)) - base, hasta);
    }
    if (nueva.v.back().desplazamiento == hasta)
        nueva.v.pop_back();
    for (const Marca &a : vieja.v)
        nueva.v.push_back({a.desplazamiento, a.fila + fila});
    nueva.conocido = vieja.conocido;
    nueva.filas = vieja.filas + fila;
    nueva.completo = vieja.completo;
    nueva.cortadoHasta = std::max(hasta, vieja.cortadoHasta); // a cut further on, from growing it before, stays
    m.isla = std::move(nueva);
    m.isla->ajuste = 0;
    m.isla->ajuste = filasAntes - fila - filasAntesDeIsla(m);
}

void FilasTexto::envolverDesdeElPrincipio(qint64 k)
{
    Marcas m;
    m.conocidas = nuevaSeccion(0);
    seguir(k, m.conocidas, Resincro(), kSinTope, kSinTope, kSinTope);
    guardar(k, std::move(m));
}

bool FilasTexto::quedaPorEnvolver() const
{
    return m_siguientePerezoso < qint64(m_filas.size());
}

void FilasTexto::envolverPendientes(const QDeadlineTimer &hasta)
{
    actualizar(); // marks from before a change would wrap text that has moved
    int vueltas = 0;
    while (m_siguientePerezoso < qint64(m_filas.size())) {
        if ((++vueltas & 63) == 0 && hasta.hasExpired())
            return;
        const qint64 k = m_siguientePerezoso;
        if (m_filas[std::size_t(k)] > 0) {
            ++m_siguientePerezoso;
            continue;
        }
        Marcas m = tomar(k);
        extenderConocidas(k, m, kLargoPerezoso, kSinTope);
        guardar(k, std::move(m));
        if (m_filas[std::size_t(k)] > 0)
            ++m_siguientePerezoso;
        else if (hasta.hasExpired())
            return;
    }
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::buscarFila(qint64 k, const Marca &desde, qint64 hastaFila,
                                                            qint64 hastaPos, qint64 corte) const
{
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 fin = m_texto.finParrafo(k);
    qint64 inicio = base + desde.desplazamiento;
    for (qint64 f = desde.fila;; ++f) {
        // A row that ends at the mark may still break before it: on a blank
        // further back, when the character after the mark does not fit.
        const qint64 siguiente = std::min(finDeFila(inicio, fin), base + corte);
        if (f >= hastaFila || siguiente > hastaPos || siguiente >= fin)
            return {f, {inicio, siguiente}};
        inicio = siguiente;
    }
}

namespace {

// The last mark at or before valor, and where the next one starts (a row
// never runs past a mark: where an island was grown back, its old first
// row starts there whatever the wrap before it would do).
template <class Marcas, class Menor>
auto marcaAntes(const Marcas &v, qint64 valor, Menor menor)
{
    const auto it = std::upper_bound(v.begin(), v.end(), valor, menor);
    return std::make_pair(*(it - 1), it == v.end() ? std::numeric_limits<qint64>::max() / 4 : it->desplazamiento);
}

} // namespace

FilasTexto::Fila FilasTexto::enSeccion(qint64 k, const Seccion &sec, qint64 r) const
{
    r = std::clamp<qint64>(r, 0, sec.completo ? sec.filas - 1 : sec.filas);
    const auto [desde, corte] = marcaAntes(sec.v, r, [](qint64 f, const Marca &a) { return f < a.fila; });
    return buscarFila(k, desde, r, kSinTope, corte).second;
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::filaEnSeccion(qint64 k, const Seccion &sec, qint64 o) const
{
    const auto [desde, corte] = marcaAntes(sec.v, o, [](qint64 d, const Marca &a) { return d < a.desplazamiento; });
    return buscarFila(k, desde, kSinTope, m_texto.inicioParrafo(k) + o, corte);
}

FilasTexto::Fila FilasTexto::fila(qint64 k, qint64 r)
{
    actualizar();
    if (const Marcas *m = marcasDe(k); m ? m->conocidas.completo || r < m->conocidas.filas : exactas(k))
        return m ? enSeccion(k, m->conocidas, r) : buscarFila(k, {0, 0}, r, kSinTope, kSinTope).second;
    Marcas m = tomar(k);
    const bool enIsla = m.isla && r >= filasAntesDeIsla(m);
    // Rows reckoned at as many characters as the estimates say.
    const qint64 porFila = std::max<qint64>(1, qint64(m_ancho / m_avanceMedio));
    Fila f;
    if (!enIsla && (r - m.conocidas.filas) * porFila < kLargoPerezoso) {
        extenderConocidas(k, m, kSinTope, r + 1);
        f = enSeccion(k, m.conocidas, r);
    } else {
        if (!enIsla && m.isla && (filasAntesDeIsla(m) - r) * porFila <= kLargoPerezoso) {
            // Just above the island: grown back until it holds row r.
            while (r < filasAntesDeIsla(m) && m.isla->inicio() > m.conocidas.conocido)
                islaEn(k, m, m.isla->inicio() - (filasAntesDeIsla(m) - r) * porFila);
        } else if (!enIsla
                   || (!m.isla->completo && (r - filasAntesDeIsla(m) - m.isla->filas) * porFila >= kLargoPerezoso)) {
            // Where row r would be by the estimates: its island then starts
            // at or before row r.
            islaEn(k, m, std::min(largoDe(k), m.conocidas.conocido + (r - m.conocidas.filas) * porFila));
        }
        const qint64 fila0 = filasAntesDeIsla(m);
        extender(k, *m.isla, Resincro(), kSinTope, r - fila0 + 1);
        f = enSeccion(k, *m.isla, r - fila0);
    }
    guardar(k, std::move(m));
    return f;
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::filaEn(qint64 k, qint64 pos)
{
    actualizar();
    const qint64 o = std::clamp<qint64>(pos - m_texto.inicioParrafo(k), 0, largoDe(k));
    if (const Marcas *m = marcasDe(k); m ? m->conocidas.completo || o < m->conocidas.conocido : exactas(k))
        return m ? filaEnSeccion(k, m->conocidas, o) : buscarFila(k, {0, 0}, kSinTope, pos, kSinTope);
    Marcas m = tomar(k);
    const bool enIsla = m.isla && o >= m.isla->inicio();
    std::pair<qint64, Fila> f;
    if (!enIsla && o < m.conocidas.conocido + kLargoPerezoso) {
        // Known rows reach past o after this, so the walk from the mark
        // before o is short.
        extenderConocidas(k, m, o - m.conocidas.conocido + 1, kSinTope);
        f = filaEnSeccion(k, m.conocidas, o);
    } else {
        if (!enIsla || (!m.isla->completo && o >= m.isla->conocido + kLargoPerezoso))
            islaEn(k, m, o);
        else if (!m.isla->completo && o >= m.isla->conocido)
            extender(k, *m.isla, Resincro(), o - m.isla->conocido + 1, kSinTope);
        f = filaEnSeccion(k, *m.isla, o);
        f.first += filasAntesDeIsla(m);
    }
    guardar(k, std::move(m));
    return f;
}

qreal FilasTexto::x(const Fila &f, qint64 pos) const
{
    qreal resultado = 0;
    // Walked only as far as pos.
    recorrer({f.inicio, std::clamp(pos, f.inicio, f.fin)},
             [&](qint64, qreal x, qreal a, char16_t) { resultado = x + a; });
    return resultado;
}

qint64 FilasTexto::posicionEnX(const Fila &f, qreal x) const
{
    qint64 resultado = f.fin;
    bool hallado = false;
    recorrer(f, [&](qint64 p, qreal xl, qreal a, char16_t c) {
        if (hallado || (unidaALaAnterior(c) && !QChar::isLowSurrogate(c)))
            return;
        if (x < xl + a / 2) {
            // A surrogate pair's width sits on its second half; the position is before the first.
            resultado = QChar::isLowSurrogate(c) ? p - 1 : p;
            hallado = true;
        }
    });
    while (resultado > f.inicio && resultado < f.fin && unidaALaAnterior(m_texto.letra(resultado)))
        --resultado;
    return resultado;
}
