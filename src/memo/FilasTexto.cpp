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
// slice at a time, not whole at once.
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
    return (std::floor(x / m_tabulador) + 1) * m_tabulador - x;
}

qint64 FilasTexto::finDeFila(qint64 inicio, qint64 fin) const
{
    const qreal ancho = m_ancho;
    qreal x = 0;
    qint64 corte = -1; // after the last space seen
    char16_t antes = 0;
    for (qint64 pos = inicio; pos < fin;) {
        const AlmacenTexto::Tramo t = m_texto.tramo(pos);
        const qint64 n = std::min(t.largo, fin - pos);
        if (t.estrecho) {
            const uchar *e = t.estrecho;
            for (qint64 i = 0; i < n; ++i) {
                const uchar c = e[i];
                if (c == ' ') {
                    x += qreal(m_avance[' ']);
                    corte = pos + i + 1;
                    continue;
                }
                if (c == '\t') {
                    x += avanceTabulador(x);
                    corte = pos + i + 1;
                    continue;
                }
                const qreal a = qreal(m_avance[c]);
                if (x + a > ancho && pos + i > inicio)
                    return corte > inicio ? corte : pos + i;
                x += a;
            }
            antes = e[n - 1];
        } else {
            for (qint64 i = 0; i < n; ++i) {
                const char16_t c = t.ancho[i];
                if (c == u' ' || c == u'\t') {
                    x += c == u'\t' ? avanceTabulador(x) : qreal(m_avance[' ']);
                    corte = pos + i + 1;
                    antes = c;
                    continue;
                }
                const qreal a = c <= 0xFF ? qreal(m_avance[c]) : avanceAncho(c, antes);
                if (x + a > ancho && pos + i > inicio && !unidaALaAnterior(c))
                    return corte > inicio ? corte : pos + i;
                x += a;
                antes = c;
            }
        }
        pos += n;
    }
    return fin;
}

void FilasTexto::cambiado(qint64 k, qint64 desde, qint64 quitados, qint64 puestos)
{
    const auto [it, nuevo] = m_sucios.try_emplace(k, Sucio{desde, desde + quitados, puestos - quitados});
    if (nuevo)
        return;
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
    std::map<qint64, Sucio> sucios;
    for (const auto &[p, s] : m_sucios) {
        if (p < k)
            sucios.emplace(p, s);
        else if (p >= k + quitados)
            sucios.emplace(p + puestos - quitados, s);
    }
    m_sucios.swap(sucios);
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

void FilasTexto::actualizar()
{
    std::map<qint64, Sucio> sucios;
    sucios.swap(m_sucios);
    for (const auto &[k, s] : sucios)
        rehacer(k, s);
}

void FilasTexto::rehacer(qint64 k, const Sucio &s)
{
    const qint64 largo = m_texto.finParrafo(k) - m_texto.inicioParrafo(k);
    Marcas *m = marcasDe(k);
    if (!m) {
        if (m_filas[std::size_t(k)] < 0 && largo > kLargoPerezoso) {
            ponerFilas(k, estimar(largo), false); // still left to idle time
            return;
        }
        envolverDesdeElPrincipio(k, kSinTope, kSinTope);
        return;
    }
    if (!m->completo && s.desde >= m->conocido) {
        ponerFilas(k, m->filasConocidas + estimar(largo - m->conocido), false);
        return;
    }
    // Rows before the mark ahead of the change stay; the one before that
    // too, since a change at a row's start may pull text back a row.
    auto i = std::size_t(std::upper_bound(m->v.begin(), m->v.end(), s.desde,
                                          [](qint64 d, const Marca &a) { return d < a.desplazamiento; })
                         - m->v.begin()) - 1;
    if (i > 0)
        --i;
    Resincro r;
    r.viejas.assign(m->v.begin() + std::ptrdiff_t(i + 1), m->v.end());
    r.finViejo = s.finViejo;
    r.delta = s.delta;
    r.conocidoViejo = m->conocido;
    r.filasViejas = m->filasConocidas;
    r.completoViejo = m->completo;
    m->v.resize(i + 1);
    Marcas propias = std::move(*m);
    seguir(k, propias, r, kSinTope, kSinTope);
    guardar(k, std::move(propias));
}

void FilasTexto::seguir(qint64 k, Marcas &m, const Resincro &r, qint64 topeLetras, qint64 topeFila)
{
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 largo = m_texto.finParrafo(k) - base;
    qint64 pos = m.v.back().desplazamiento;
    qint64 fila = m.v.back().fila;
    const qint64 desde = pos;
    // Past what the old rows knew, a partly wrapped paragraph stays so.
    const qint64 parada = r.completoViejo ? kSinTope : std::max(r.conocidoViejo, r.finViejo) + r.delta;
    std::size_t j = 0;
    for (;;) {
        while (j < r.viejas.size()
               && (r.viejas[j].desplazamiento <= r.finViejo || r.viejas[j].desplazamiento + r.delta < pos))
            ++j;
        if (j < r.viejas.size() && r.viejas[j].desplazamiento + r.delta == pos) {
            // From here on the rows are the old ones, moved.
            const qint64 dFila = fila - r.viejas[j].fila;
            for (; j < r.viejas.size(); ++j)
                m.v.push_back({r.viejas[j].desplazamiento + r.delta, r.viejas[j].fila + dFila});
            m.conocido = r.conocidoViejo + r.delta;
            m.filasConocidas = r.filasViejas + dFila;
            m.completo = r.completoViejo;
            return;
        }
        if (fila - m.v.back().fila >= kCada)
            m.v.push_back({pos, fila});
        if (pos >= parada || pos - desde >= topeLetras || fila >= topeFila) {
            m.conocido = pos;
            m.filasConocidas = fila;
            m.completo = false;
            return;
        }
        const qint64 siguiente = finDeFila(base + pos, base + largo) - base;
        if (siguiente >= largo) {
            m.conocido = largo;
            m.filasConocidas = fila + 1;
            m.completo = true;
            return;
        }
        pos = siguiente;
        ++fila;
    }
}

void FilasTexto::guardar(qint64 k, Marcas &&m)
{
    const qint64 largo = m_texto.finParrafo(k) - m_texto.inicioParrafo(k);
    if (m.completo)
        ponerFilas(k, m.filasConocidas, true);
    else
        ponerFilas(k, m.filasConocidas + estimar(largo - m.conocido), false);
    if (m.completo && m.v.size() == 1)
        m_marcas.erase(k);
    else
        m_marcas[k] = std::move(m);
}

void FilasTexto::envolverDesdeElPrincipio(qint64 k, qint64 topeLetras, qint64 topeFila)
{
    Marcas nuevas;
    nuevas.v.push_back({0, 0});
    seguir(k, nuevas, Resincro(), topeLetras, topeFila);
    guardar(k, std::move(nuevas));
}

void FilasTexto::asegurar(qint64 k, qint64 topeLetras, qint64 topeFila)
{
    Marcas *m = marcasDe(k);
    if (!m) {
        if (m_filas[std::size_t(k)] > 0)
            return;
        envolverDesdeElPrincipio(k, topeLetras, topeFila);
        return;
    }
    if (m->completo || m->filasConocidas > topeFila)
        return;
    Marcas propias = std::move(*m);
    // Goes on from the last known row, which may lie past the last mark.
    Resincro r;
    if (propias.v.back().desplazamiento != propias.conocido)
        propias.v.push_back({propias.conocido, propias.filasConocidas});
    seguir(k, propias, r, topeLetras, topeFila);
    // A mark added only to resume from may sit closer than kCada to the one before: harmless.
    guardar(k, std::move(propias));
}

bool FilasTexto::quedaPorEnvolver() const
{
    return m_siguientePerezoso < qint64(m_filas.size());
}

void FilasTexto::envolverPendientes(const QDeadlineTimer &hasta)
{
    int vueltas = 0;
    while (m_siguientePerezoso < qint64(m_filas.size())) {
        if ((++vueltas & 63) == 0 && hasta.hasExpired())
            return;
        const qint64 k = m_siguientePerezoso;
        if (m_filas[std::size_t(k)] > 0) {
            ++m_siguientePerezoso;
            continue;
        }
        asegurar(k, kLargoPerezoso, kSinTope);
        if (m_filas[std::size_t(k)] > 0)
            ++m_siguientePerezoso;
        else if (hasta.hasExpired())
            return;
    }
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::buscarFila(qint64 k, const Marca &desde, qint64 hastaFila,
                                                            qint64 hastaPos) const
{
    const qint64 fin = m_texto.finParrafo(k);
    qint64 inicio = m_texto.inicioParrafo(k) + desde.desplazamiento;
    for (qint64 f = desde.fila;; ++f) {
        const qint64 siguiente = finDeFila(inicio, fin);
        if (f >= hastaFila || siguiente > hastaPos || siguiente >= fin)
            return {f, {inicio, siguiente}};
        inicio = siguiente;
    }
}

FilasTexto::Fila FilasTexto::fila(qint64 k, qint64 r)
{
    asegurar(k, kSinTope, r + 1);
    Marca desde{0, 0};
    if (const Marcas *m = marcasDe(k)) {
        r = std::min(r, m->completo ? m->filasConocidas - 1 : m->filasConocidas);
        const auto it = std::upper_bound(m->v.begin(), m->v.end(), r,
                                         [](qint64 f, const Marca &a) { return f < a.fila; });
        desde = *(it - 1);
    }
    return buscarFila(k, desde, r, kSinTope).second;
}

qint64 FilasTexto::filaDe(qint64 k, qint64 pos)
{
    const qint64 o = pos - m_texto.inicioParrafo(k);
    // Known rows reach past pos after this, so the walk from the mark
    // before pos is short.
    asegurar(k, o + 1, kSinTope);
    Marca desde{0, 0};
    if (const Marcas *m = marcasDe(k)) {
        const auto it = std::upper_bound(m->v.begin(), m->v.end(), o,
                                         [](qint64 d, const Marca &a) { return d < a.desplazamiento; });
        desde = *(it - 1);
    }
    return buscarFila(k, desde, kSinTope, pos).first;
}

qreal FilasTexto::x(const Fila &f, qint64 pos) const
{
    qreal resultado = 0;
    bool hallado = false;
    recorrer(f, [&](qint64 p, qreal x, qreal a, char16_t) {
        if (p == pos) {
            resultado = x;
            hallado = true;
        } else if (!hallado) {
            resultado = x + a;
        }
    });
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
