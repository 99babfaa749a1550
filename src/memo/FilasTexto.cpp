/*
 * Each paragraph has one entry in m_filas, positive when its rows were counted and negative when
 * they are estimated, and block sums over those entries turn row numbers into paragraphs and back.
 * Edits of the text within a paragraph are only noted; the next lookup of a row, or the idle work,
 * calls actualizar first and re-wraps them. Wrapping takes a paragraph's islands out with tomar,
 * extends or corrects them, and puts them back with guardar, which also updates count and sums.
 * The store must already hold the new text when a change is told, because lengths and characters
 * are read from it.
 */
#include "FilasTexto.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Paragraphs' row counts summed per this many, to find a row quickly.
constexpr std::size_t kBloque = 1024;
constexpr qint64 kLargoPerezoso = IslasDeFilas::kLargoPerezoso;
constexpr qint64 kSinTope = IslasDeFilas::kSinTope;

} // namespace

FilasTexto::FilasTexto(const AlmacenTexto &texto) : m_texto(texto)
{
    // Gives m_filas an entry for every paragraph the store already has; the other methods index it
    // by paragraph without checking.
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
    // The raw font's tables are used only if they come back with exactly 256 entries, so that
    // index and character agree. Otherwise the glyphs become 0 and the widths come from
    // QFontMetricsF.
    const QList<quint32> glifos = m_cruda.isValid() ? m_cruda.glyphIndexesForString(todas) : QList<quint32>();
    const QList<QPointF> avances = glifos.size() == 256 ? m_cruda.advancesForGlyphIndexes(glifos) : QList<QPointF>();
    qreal suma = 0;
    for (int c = 0; c < 256; ++c) {
        m_glifos[std::size_t(c)] = glifos.size() == 256 ? glifos[c] : 0;
        m_avance[std::size_t(c)] = float(avances.size() == 256 ? avances[c].x() : medidas.horizontalAdvance(QChar(c)));
        if (c >= 0x20 && c < 0x7F)
            suma += m_avance[std::size_t(c)];
    }
    // The sum runs over 0x20 to 0x7E, which is 95 characters. The floor of 1 here and for the tab
    // keeps letrasPorFila and avanceTabulador from dividing by zero.
    m_avanceMedio = std::max<qreal>(1, suma / 95);
    m_tabulador = 8 * std::max<qreal>(1, m_avance[' ']);
    const qreal ancho = m_ancho;
    // The room is the same but every width may differ. ponerAncho never stores less than 1, so -1
    // matches no width and gets past its early return.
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
    // Pending changes can go: every paragraph with text becomes an estimate without marks, to be
    // wrapped later from the text as it then stands.
    m_sucios.clear();
    for (qint64 k = 0; k < m_texto.parrafos(); ++k) {
        const qint64 largo = m_texto.finParrafo(k) - m_texto.inicioParrafo(k);
        // An empty paragraph is one row at any width, so its count is exact at once. With 80
        // characters to a row, 250 characters are stored as -4. The cap comes before the sign is
        // turned, so the value fits 32 bits.
        m_filas[std::size_t(k)] = largo == 0 ? 1 : -qint32(std::min<qint64>(estimar(largo), INT32_MAX));
    }
    rehacerBloques(0);
    m_siguientePerezoso = 0;
}

qint64 FilasTexto::estimar(qint64 letras) const
{
    const qint64 porFila = letrasPorFila();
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
    // Blocks wholly before desde keep their sums, so those must be right already. With desde at
    // 2500, blocks 0 and 1 stay and block 2 is summed again from paragraph 2048.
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
    // The old count may be an estimate, so its size is compared without the sign. Going from -4 to
    // an exact 6 adds 2 to the block and to the total, and nothing has to be summed again.
    const qint64 diferencia = qint64(nuevo) - std::abs(actual);
    actual = exactas ? nuevo : -nuevo;
    m_bloques[std::size_t(k) / kBloque] += diferencia;
    m_total += diferencia;
}

qint64 FilasTexto::filasAntesDe(qint64 k) const
{
    // k may be the number of paragraphs, which gives the rows of the whole text.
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
    // A row past either end is taken as the first or last one. With paragraphs of 3, 1 and 4 rows,
    // row 5 loses 3 and then 1, and is row 1 of paragraph 2.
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
    // Latin-1 has no combining marks, so the comparison spares the Unicode lookup for such
    // characters.
    return QChar::isLowSurrogate(c) || (c > 0xFF && QChar::isMark(c));
}

qreal FilasTexto::avanceAncho(char16_t c, char16_t antes) const
{
    // The first half of a pair and combining marks take no room. The second half carries the
    // pair's whole width: for U+1F600, D83D gives 0 and DE00 gives the width of the joined
    // character, cached under its full code.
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

// Works on one piece of the store at a time; c carries the row over to the next piece. With room
// for 10 characters of width 1, "hello world" breaks at 6, after the blank, when the "d" would
// make 11. A word of 12 letters alone breaks at 10.
template <class Letra>
qint64 FilasTexto::llenar(const Letra *letras, qint64 n, qint64 pos, qint64 inicio, Corte &c) const
{
    for (qint64 i = 0; i < n; ++i) {
        const char16_t l = letras[i];
        const qint64 aqui = pos + i;
        const qreal a = avance(l, c.antes, c.x);
        // Set before any branch leaves the round, since the next character's width can depend on
        // it, even when a pair is split between two pieces.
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
        // One-byte pieces hold no surrogates or marks, so this test is left out for them.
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
        // Requiring principio to lie past inicio leaves each row at least one character, however
        // narrow the room. Without it a row could end where it starts and the loops that go from
        // row to row would never advance.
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
    // One entry per paragraph: later changes to it are merged below, so it is re-wrapped once
    // however many came between two reads.
    if (it == m_sucios.end() || it->first != k) {
        m_sucios.insert(it, {k, Sucio{desde, desde + quitados, puestos - quitados}});
        return;
    }
    Sucio &s = it->second;
    // The end of this change, taken back to the old offsets.
    const qint64 fin = desde + quitados;
    // If this change ends within what the earlier ones put, the old end stands. Example: 3
    // characters at 2 become 1, giving old range 2 to 5 and delta -2; then 1 character at 6
    // becomes 4. Its end, 7, was 9 in the old text, so the merged range is 2 to 9 with delta 1.
    const qint64 finViejo = fin > s.finViejo + s.delta ? fin - s.delta : s.finViejo;
    s.finViejo = std::max(s.finViejo, finViejo);
    // No shift is needed here: text before the earlier changes has the same offsets in the old and
    // new text.
    s.desde = std::min(s.desde, desde);
    s.delta += puestos - quitados;
}

void FilasTexto::reemplazados(qint64 k, qint64 quitados, qint64 puestos)
{
    const auto ku = std::size_t(k);
    // Nothing follows paragraphs added at the end, so no marks or pending changes need new
    // numbers.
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
    // Keeps the rule that no estimate lies before m_siguientePerezoso. With it at 10, replacing 2
    // paragraphs at 4 by 5 empty ones moves it to 13; if one of them has text, it goes back to 4.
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
    // All later entries shift by the same amount, so the list stays sorted, as the binary search
    // in cambiado needs.
    for (auto &[p, s] : m_sucios)
        if (p >= k + quitados)
            p += puestos - quitados;
    // Keys of a std::map cannot be changed in place, so the islands are moved into a new map.
    // Those of the replaced paragraphs are left behind and destroyed with the old one.
    std::map<qint64, IslasDeFilas> marcas;
    for (auto &[p, m] : m_marcas) {
        if (p < k)
            marcas.emplace(p, std::move(m));
        else if (p >= k + quitados)
            marcas.emplace(p + puestos - quitados, std::move(m));
    }
    m_marcas.swap(marcas);
}

IslasDeFilas *FilasTexto::marcasDe(qint64 k)
{
    const auto it = m_marcas.find(k);
    return it == m_marcas.end() ? nullptr : &it->second;
}

// The map's entry stays, moved from, until guardar replaces or erases it. Each tomar must
// therefore be followed by guardar for the same paragraph before anything reads its marks.
IslasDeFilas FilasTexto::tomar(qint64 k)
{
    if (IslasDeFilas *m = marcasDe(k))
        return std::move(*m);
    IslasDeFilas m(*this, m_texto);
    if (m_filas[std::size_t(k)] > 0)
        m.conocidaEntera(largoDe(k), m_filas[std::size_t(k)]); // without marks: one row, or few
    return m;
}

void FilasTexto::guardar(qint64 k, IslasDeFilas &&m)
{
    // Counted before m is moved into the map.
    const auto [filas, exactas] = m.contar(k);
    ponerFilas(k, filas, exactas);
    if (m.hacenFalta())
        m_marcas.insert_or_assign(k, std::move(m));
    else
        m_marcas.erase(k);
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
    // A paragraph that is only an estimate has no rows worth correcting: a long one gets a new
    // estimate, a shorter one is wrapped whole. Any other is corrected around the change.
    if (!marcasDe(k) && m_filas[std::size_t(k)] < 0) {
        if (largoDe(k) > kLargoPerezoso)
            ponerFilas(k, estimar(largoDe(k)), false); // still left to idle time
        else
            envolverDesdeElPrincipio(k);
        return;
    }
    IslasDeFilas m = tomar(k);
    m.rehacer(k, s);
    guardar(k, std::move(m));
}

void FilasTexto::envolverDesdeElPrincipio(qint64 k)
{
    IslasDeFilas m(*this, m_texto);
    m.extenderConocidas(k, kSinTope, kSinTope);
    guardar(k, std::move(m));
}

bool FilasTexto::quedaPorEnvolver() const
{
    // Also true while only exact paragraphs are left to pass over; envolverPendientes then just
    // steps through them.
    return m_siguientePerezoso < qint64(m_filas.size());
}

void FilasTexto::envolverPendientes(const QDeadlineTimer &hasta)
{
    actualizar(); // marks from before a change would wrap text that has moved
    int vueltas = 0;
    while (m_siguientePerezoso < qint64(m_filas.size())) {
        // Passing over an exact paragraph is cheap, so the clock is read once in 64 rounds; after
        // real wrapping it is read at once. Even a deadline already past lets some work through,
        // so repeated calls get to the end.
        if ((++vueltas & 63) == 0 && hasta.hasExpired())
            return;
        const qint64 k = m_siguientePerezoso;
        if (m_filas[std::size_t(k)] > 0) {
            ++m_siguientePerezoso;
            continue;
        }
        IslasDeFilas m = tomar(k);
        m.extenderConocidas(k, kLargoPerezoso, kSinTope);
        guardar(k, std::move(m));
        // A paragraph still estimated keeps its turn, and the next slice goes on from the marks
        // just stored.
        if (m_filas[std::size_t(k)] > 0)
            ++m_siguientePerezoso;
        else if (hasta.hasExpired())
            return;
    }
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::buscarFila(qint64 k, const IslasDeFilas::Desde &desde,
                                                            qint64 hastaPos) const
{
    const qint64 base = m_texto.inicioParrafo(k);
    const qint64 fin = m_texto.finParrafo(k);
    qint64 inicio = base + desde.desplazamiento;
    for (qint64 f = desde.fila;; ++f) {
        // A row that ends at the mark may still break before it: on a blank
        // further back, when the character after the mark does not fit.
        const qint64 siguiente = std::min(finDeFila(inicio, fin), base + desde.corte);
        // A position at a row's end belongs to the next row: with rows 0 to 80 and 80 to 160,
        // position 80 is in the second. The paragraph's own end has no next row and stays in the
        // last.
        if (f >= desde.hastaFila || siguiente > hastaPos || siguiente >= fin)
            return {f, {inicio, siguiente}};
        inicio = siguiente;
    }
}

FilasTexto::Fila FilasTexto::fila(qint64 k, qint64 r)
{
    actualizar();
    // If the row can be reached from what is known, nothing is stored. An exact paragraph without
    // marks is walked from its first row.
    if (const IslasDeFilas *m = marcasDe(k); m ? m->conoceFila(r) : exactas(k))
        return buscarFila(k, m ? m->desdeFila(r) : IslasDeFilas::Desde{0, 0, r, kSinTope}, kSinTope).second;
    IslasDeFilas m = tomar(k);
    // A copy, so it outlives the move of m into the map.
    const IslasDeFilas::Desde desde = m.haciaFila(k, r);
    guardar(k, std::move(m));
    return buscarFila(k, desde, kSinTope).second;
}

std::pair<qint64, FilasTexto::Fila> FilasTexto::filaEn(qint64 k, qint64 pos)
{
    actualizar();
    // A position outside the paragraph counts as its start or its end.
    const qint64 o = std::clamp<qint64>(pos - m_texto.inicioParrafo(k), 0, largoDe(k));
    if (const IslasDeFilas *m = marcasDe(k); m ? m->conoceDesplazamiento(o) : exactas(k))
        return m ? buscarFila(k, m->desdeDesplazamiento(o), m_texto.inicioParrafo(k) + o)
                 : buscarFila(k, {0, 0, kSinTope, kSinTope}, pos);
    IslasDeFilas m = tomar(k);
    const IslasDeFilas::Desde desde = m.haciaDesplazamiento(k, o);
    guardar(k, std::move(m));
    return buscarFila(k, desde, m_texto.inicioParrafo(k) + o);
}

qreal FilasTexto::x(const Fila &f, qint64 pos) const
{
    // Stays 0 when pos is the row's start, as no character is then walked.
    qreal resultado = 0;
    // Walked only as far as pos.
    recorrer({f.inicio, std::clamp(pos, f.inicio, f.fin)},
             [&](qint64, qreal x, qreal a, char16_t) { resultado = x + a; });
    return resultado;
}

qint64 FilasTexto::posicionEnX(const Fila &f, qreal x) const
{
    // Stands when x lies past the middle of the last character, or the row is empty.
    qint64 resultado = f.fin;
    bool hallado = false;
    recorrer(f, [&](qint64 p, qreal xl, qreal a, char16_t c) {
        if (hallado || (unidaALaAnterior(c) && !QChar::isLowSurrogate(c)))
            return;
        // The nearer edge wins: for a character at 20 that is 10 wide, 24 gives the position
        // before it and 25 the one after.
        if (x < xl + a / 2) {
            // A surrogate pair's width sits on its second half; the position is before the first.
            resultado = QChar::isLowSurrogate(c) ? p - 1 : p;
            hallado = true;
        }
    });
    // Leaves no caret between a character and what is joined to it. The row's end is not tested,
    // because the character there is not the row's.
    while (resultado > f.inicio && resultado < f.fin && unidaALaAnterior(m_texto.letra(resultado)))
        --resultado;
    return resultado;
}
