// The rows known of one paragraph of many rows, or of one wrapped only in
// part: FilasTexto keeps one for each such paragraph, and walks its rows
// from what this tells.
//
// Rows are kept as the starts of every kCada-th row (marks) in islands of
// consecutive rows: one from the paragraph's start, known up to some row
// start or to its end, and maybe one further on. A change re-wraps from the
// mark before it, and stops as soon as a row starts where an old row
// started (the rest is then as it was). So text appended to a paragraph of
// any length costs the last rows and the new text.
//
// A row far into a paragraph not yet wrapped that far (the view at the end
// of a day of traffic without line feeds, after a resize) is not worth
// wrapping everything before it: it is found in an island, rows wrapped
// from a likely row start near it (just after a blank). The island's rows
// are right among themselves but numbered from an estimate; when the wrap
// from the paragraph's start reaches the island, a row that starts where an
// island row starts joins them, and they are right from there on.
//
// Offsets are within the paragraph, whose number k every call is given
// (paragraphs move as text comes and goes). Main thread only.
#pragma once

#include <QtGlobal>

#include <limits>
#include <optional>
#include <utility>
#include <vector>

class AlmacenTexto;
class FilasTexto;

class IslasDeFilas {
public:
    // Past this length a paragraph whose rows are only estimated is wrapped a
    // slice at a time, not whole at once; a place further than this past the
    // known rows is found in an island.
    static constexpr qint64 kLargoPerezoso = 1 << 16;
    static constexpr qint64 kSinTope = std::numeric_limits<qint64>::max() / 4;

    // A paragraph changed since the last update, in the old offsets: all
    // changes lie in [desde, finViejo), and the length moved by delta.
    struct Cambio {
        qint64 desde;
        qint64 finViejo;
        qint64 delta;
    };
    // Where to walk from to reach a row: a row start and its number, the
    // number of the row sought (within what is known), and where the next
    // mark starts, which no row runs past (where an island was grown back,
    // its old first row starts there whatever the wrap before it would do).
    struct Desde {
        qint64 desplazamiento;
        qint64 fila;
        qint64 hastaFila;
        qint64 corte;
    };

    // Nothing known yet of the paragraph, wrapped by the rules of filas.
    IslasDeFilas(const FilasTexto &filas, const AlmacenTexto &texto);
    // All of it known, without marks: so many rows in so many characters.
    void conocidaEntera(qint64 largo, qint64 filas);

    void rehacer(qint64 k, const Cambio &c);
    // Wraps on from the rows known from the start, topeLetras further or up
    // to row topeFila at most.
    void extenderConocidas(qint64 k, qint64 topeLetras, qint64 topeFila);

    // Whether row r, or the row that holds offset o, is among those known
    // from the start; and where to walk from to it, then.
    bool conoceFila(qint64 r) const { return m_conocidas.completo || r < m_conocidas.filas; }
    bool conoceDesplazamiento(qint64 o) const { return m_conocidas.completo || o < m_conocidas.conocido; }
    Desde desdeFila(qint64 r) const { return enSeccion(m_conocidas, r, 0); }
    Desde desdeDesplazamiento(qint64 o) const { return enSeccionEn(m_conocidas, o, 0); }
    // Row r, or the row that holds offset o, wherever it is: wraps on from
    // the start, or makes or grows an island, as it is nearer.
    Desde haciaFila(qint64 k, qint64 r);
    Desde haciaDesplazamiento(qint64 k, qint64 o);

    // The paragraph's rows, those not wrapped yet estimated, and whether all
    // of them are known (an island is let go then).
    std::pair<qint64, bool> contar(qint64 k);
    // Whether there is anything worth keeping: a paragraph known whole with
    // no mark past its start has nothing.
    bool hacenFalta() const { return !m_conocidas.completo || m_conocidas.v.size() > 1; }

private:
    struct Marca {
        qint64 desplazamiento; // of the row's start within its paragraph
        qint64 fila; // from the section's first row
    };
    // Consecutive rows of one paragraph, wrapped from a row start.
    struct Seccion {
        std::vector<Marca> v; // v[0] is the first row, at the section's start
        qint64 conocido = 0; // rows are known up to this offset (a row start, or the length)
        qint64 filas = 0; // rows from the start up to conocido (all of them when completo)
        bool completo = false; // reaches the paragraph's end
        // An island's first row is numbered from the estimate of the rows
        // before it, moved by this much so that rows added above it leave
        // the numbers of its own rows as they were.
        qint64 ajuste = 0;
        // Where an island was grown back, a row was cut short at its old
        // start: only from here on are its rows a plain wrap, which another
        // wrap that meets them may take on.
        qint64 cortadoHasta = 0;
        qint64 inicio() const { return v.front().desplazamiento; }
    };
    // Old rows a new wrap may meet again: those that start at or after
    // finViejo (old offsets), moved by delta.
    struct Resincro {
        std::vector<Marca> viejas;
        qint64 finViejo = -1;
        qint64 delta = 0;
        qint64 conocidoViejo = 0;
        qint64 filasViejas = 0;
        bool completoViejo = true;
    };

    static Seccion nuevaSeccion(qint64 inicio);
    static Resincro comoResincro(const Seccion &s);
    qint64 largoDe(qint64 k) const;
    qint64 estimarHueco(qint64 letras) const;

    void rehacerSeccion(qint64 k, Seccion &sec, const Cambio &c);
    // Whether a change at offset desde, past the known rows that end at
    // conocido, leaves every known row as it is.
    bool noLlegaAtras(qint64 k, qint64 conocido, qint64 desde) const;
    // Wraps on from sec's last mark until parada, topeLetras further or row
    // topeFila of the section, meeting r's rows again where it can.
    void seguir(qint64 k, Seccion &sec, const Resincro &r, qint64 parada, qint64 topeLetras, qint64 topeFila);
    // Wraps on from where sec's rows are known.
    void extender(qint64 k, Seccion &sec, const Resincro &r, qint64 topeLetras, qint64 topeFila);
    // An island that holds offset o, made anew or grown back from the old one.
    void islaEn(qint64 k, qint64 o);
    void crecerHaciaAtras(qint64 k, qint64 o);
    // Where a row likely starts at or before offset o of paragraph k.
    qint64 inicioProbable(qint64 k, qint64 o) const;
    qint64 filasAntesDeIsla() const;
    // Row r of a section, and the row of a section that holds offset o; its
    // rows numbered from primera.
    static Desde enSeccion(const Seccion &sec, qint64 r, qint64 primera);
    static Desde enSeccionEn(const Seccion &sec, qint64 o, qint64 primera);

    const FilasTexto *m_filas;
    const AlmacenTexto *m_texto;
    Seccion m_conocidas;
    std::optional<Seccion> m_isla;
};
