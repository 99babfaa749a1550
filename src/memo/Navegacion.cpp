/*
 * Computes caret destinations from UTF-16 positions, holding no caret of its own. Snapping to
 * character boundaries is the base: word moves step by whole characters and sort each by its first
 * code point, so a combining mark stays with its letter. Row moves instead walk a Renglon from row
 * to row, finding each by a position inside it, and go through the row layout, which is why they
 * are not const.
 */
#include "Navegacion.h"

#include <QChar>

#include <algorithm>

char32_t Navegacion::letraEn(qint64 pos) const
{
    // A surrogate without its partner comes back as it is; D83D followed by DE00 gives 1F600.
    const char16_t c = m_texto.letra(pos);
    if (QChar::isHighSurrogate(c) && pos + 1 < m_texto.largo()) {
        const char16_t d = m_texto.letra(pos + 1);
        if (QChar::isLowSurrogate(d))
            return QChar::surrogateToUcs4(c, d);
    }
    return c;
}

Navegacion::Clase Navegacion::clase(qint64 pos) const
{
    const char32_t c = letraEn(pos);
    if (c == U'\n')
        return Clase::Salto;
    if (c == U' ' || c == U'\t')
        return Clase::Blanco;
    if (c == U'_' || QChar::isLetterOrNumber(c))
        return Clase::Palabra;
    return Clase::Otro;
}

qint64 Navegacion::ajustar(qint64 pos) const
{
    pos = std::clamp<qint64>(pos, 0, m_texto.largo());
    // The end of the text is a boundary already, and no character may be read there.
    while (pos > 0 && pos < m_texto.largo() && FilasTexto::unidaALaAnterior(m_texto.letra(pos)))
        --pos;
    return pos;
}

std::pair<qint64, qint64> Navegacion::ajustar(qint64 desde, qint64 hasta) const
{
    if (hasta <= desde)
        return {ajustar(desde), ajustar(desde)};
    desde = ajustar(desde);
    hasta = std::clamp<qint64>(hasta, desde, m_texto.largo());
    // The end moves forward while the start moves back: with a pair at 4 and 5, [4, 5) and [5, 6)
    // both become [4, 6).
    while (hasta < m_texto.largo() && FilasTexto::unidaALaAnterior(m_texto.letra(hasta)))
        ++hasta;
    return {desde, hasta};
}

qint64 Navegacion::anterior(qint64 pos) const
{
    if (pos <= 0)
        return 0;
    return ajustar(std::min(pos, m_texto.largo()) - 1);
}

qint64 Navegacion::siguiente(qint64 pos) const
{
    const qint64 largo = m_texto.largo();
    if (pos >= largo)
        return largo;
    ++pos;
    while (pos < largo && FilasTexto::unidaALaAnterior(m_texto.letra(pos)))
        ++pos;
    return pos;
}

qint64 Navegacion::inicioPalabra(qint64 pos) const
{
    pos = ajustar(pos);
    // Line breaks are skipped like any non-word character, so the move crosses paragraphs. In "ab,
    // cd" from 4, this loop reaches 2 and the next one 0.
    while (pos > 0 && clase(anterior(pos)) != Clase::Palabra)
        pos = anterior(pos);
    while (pos > 0 && clase(anterior(pos)) == Clase::Palabra)
        pos = anterior(pos);
    return pos;
}

qint64 Navegacion::finPalabra(qint64 pos) const
{
    const qint64 largo = m_texto.largo();
    pos = ajustar(pos);
    while (pos < largo && clase(pos) != Clase::Palabra)
        pos = siguiente(pos);
    while (pos < largo && clase(pos) == Clase::Palabra)
        pos = siguiente(pos);
    return pos;
}

std::pair<qint64, qint64> Navegacion::palabraEn(qint64 pos, bool laDeAntes) const
{
    pos = ajustar(pos);
    const qint64 inicio = inicioParrafo(pos);
    const qint64 fin = finParrafo(pos);
    if (inicio == fin)
        return {pos, pos};
    // The end test comes first, as at the end of the text there is no character to classify. With
    // laDeAntes, position 2 of "ab, cd" gives [0, 2); without it, [2, 3).
    if (pos == fin
        || (laDeAntes && pos > inicio && clase(pos) != Clase::Palabra && clase(anterior(pos)) == Clase::Palabra))
        pos = anterior(pos);
    const Clase c = clase(pos);
    qint64 a = pos;
    while (a > inicio && clase(anterior(a)) == c)
        a = anterior(a);
    qint64 b = siguiente(pos);
    while (b < fin && clase(b) == c)
        b = siguiente(b);
    return {a, b};
}

Navegacion::Renglon Navegacion::renglonEn(qint64 k, qint64 pos)
{
    Renglon r;
    r.parrafo = k;
    std::tie(r.fila, r.f) = m_filas.filaEn(k, pos);
    return r;
}

Navegacion::Renglon Navegacion::renglonDe(qint64 pos)
{
    pos = std::clamp<qint64>(pos, 0, m_texto.largo());
    return renglonEn(m_texto.parrafoDe(pos), pos);
}

bool Navegacion::bajar(Renglon &r)
{
    // A wrapped row's end is the next row's start; r is left untouched when there is no row below.
    if (r.f.fin < m_texto.finParrafo(r.parrafo))
        r = renglonEn(r.parrafo, r.f.fin);
    else if (r.parrafo + 1 < m_texto.parrafos())
        r = renglonEn(r.parrafo + 1, m_texto.inicioParrafo(r.parrafo + 1));
    else
        return false;
    return true;
}

bool Navegacion::subir(Renglon &r)
{
    // The position just before a row's start lies in the row above.
    if (r.f.inicio > m_texto.inicioParrafo(r.parrafo))
        r = renglonEn(r.parrafo, r.f.inicio - 1);
    else if (r.parrafo > 0)
        r = renglonEn(r.parrafo - 1, m_texto.finParrafo(r.parrafo - 1));
    else
        return false;
    return true;
}

qint64 Navegacion::inicioFila(qint64 pos)
{
    return renglonDe(pos).f.inicio;
}

qint64 Navegacion::finFila(qint64 pos)
{
    const Renglon r = renglonDe(pos);
    // A wrapped row's last position is the next row's first: stop before it.
    return r.f.fin < m_texto.finParrafo(r.parrafo) ? anterior(r.f.fin) : r.f.fin;
}

qint64 Navegacion::verticalmente(qint64 pos, qint64 filas, qreal &xDeseada)
{
    Renglon r = renglonDe(pos);
    // Kept by the caller between moves, the column survives passing through shorter rows.
    if (xDeseada < 0)
        xDeseada = m_filas.x(r.f, ajustar(pos));
    // Running out of rows goes to the very start or end of the text, dropping the column.
    for (; filas < 0; ++filas)
        if (!subir(r))
            return 0;
    for (; filas > 0; --filas)
        if (!bajar(r))
            return m_texto.largo();
    return m_filas.posicionEnX(r.f, xDeseada);
}

qint64 Navegacion::inicioParrafo(qint64 pos) const
{
    return m_texto.inicioParrafo(m_texto.parrafoDe(std::clamp<qint64>(pos, 0, m_texto.largo())));
}

qint64 Navegacion::finParrafo(qint64 pos) const
{
    return m_texto.finParrafo(m_texto.parrafoDe(std::clamp<qint64>(pos, 0, m_texto.largo())));
}

std::pair<qint64, qint64> Navegacion::alrededor(qint64 cursor, qint64 ancla) const
{
    // The anchor may lie in another paragraph, so both ends are held to the caret's. In a
    // paragraph [0, 9000), caret 5000 and anchor 5200 give [4000, 6200).
    const qint64 desde = std::max(inicioParrafo(cursor), std::min(cursor, ancla) - kAlrededor);
    const qint64 hasta = std::min(finParrafo(cursor), std::max(cursor, ancla) + kAlrededor);
    return {ajustar(desde), std::max(ajustar(desde), ajustar(hasta))};
}
