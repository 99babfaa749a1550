// Where the memo's paragraphs wrap into rows of the viewport's width.
//
// A row breaks after the last run of blanks (spaces, tabs) that fits, or, in
// a word longer than the row, before the first character that does not fit.
// Blanks at a row's end may hang past it, by a row's width at most: a longer
// run of them goes on in rows of its own, so that no row, and no walk over
// one, is longer than twice the room whatever comes. Latin-1 characters are
// measured from a table made once per font; others, which only a user can
// type, one by one through the font's metrics, cached.
//
// The work follows what changed. Every paragraph's row count is kept, and,
// for a paragraph of many rows, the start of every kCada-th row: a change
// re-wraps its paragraph from the mark before it, and stops as soon as a row
// starts where an old row started (the rest is then as it was). So text
// appended to a paragraph of any length costs the last rows and the new
// text. After the width changes, row counts are estimates from the length
// until a paragraph is needed on screen or the idle work reaches it; huge
// paragraphs are then wrapped a slice at a time from their start.
//
// A row far into a paragraph not yet wrapped that far (the view at the end
// of a day of traffic without line feeds, after a resize) is not worth
// wrapping everything before it: it is found in an island, rows wrapped
// from a likely row start near it (just after a blank). The island's rows
// are right among themselves but numbered from an estimate; when the wrap
// from the paragraph's start reaches the island, a row that starts where an
// island row starts joins them, and they are right from there on. Readers
// that keep a place across frames keep its position, not its row number.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QRawFont>

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <vector>

class FilasTexto {
public:
    explicit FilasTexto(const AlmacenTexto &texto);

    void ponerLetra(const QFont &letra);
    // The room a row has, in pixels.
    void ponerAncho(qreal ancho);

    // Told of every change of the text, just after it was made. Paragraph
    // k changed at `desde` (an offset within it): `quitados` characters
    // gave way to `puestos`, and no line break came or went.
    void cambiado(qint64 k, qint64 desde, qint64 quitados, qint64 puestos);
    // Paragraphs [k, k + quitados) were replaced by `puestos` others.
    void reemplazados(qint64 k, qint64 quitados, qint64 puestos);
    void vaciar();

    // Wraps what changed since the last call; whatever reads rows does so first.
    void actualizar();
    bool hayCambios() const { return !m_sucios.empty(); }
    // Work left for idle time: estimates to replace by real row counts.
    bool quedaPorEnvolver() const;
    void envolverPendientes(const QDeadlineTimer &hasta);

    qint64 filas() const { return m_total; }
    qint64 filasDe(qint64 k) const { return std::abs(m_filas[std::size_t(k)]); }
    // Whether paragraph k's rows are all known, not estimated.
    bool exactas(qint64 k) const { return m_filas[std::size_t(k)] > 0; }
    qint64 filasAntesDe(qint64 k) const;
    // The paragraph that holds the given row of the whole text, and the row within it.
    std::pair<qint64, qint64> ubicar(qint64 fila) const;

    // A row: absolute positions [inicio, fin); fin excludes the line break.
    struct Fila {
        qint64 inicio = 0;
        qint64 fin = 0;
    };
    // Row r of paragraph k, and the row of paragraph k that holds pos. Both
    // wrap as much of k as they need to.
    Fila fila(qint64 k, qint64 r);
    qint64 filaDe(qint64 k, qint64 pos) { return filaEn(k, pos).first; }
    // The row of paragraph k that holds pos, and its number. Rows far into a
    // paragraph are numbered from an estimate that idle work may correct:
    // whoever walks from row to row walks by position, from this.
    std::pair<qint64, Fila> filaEn(qint64 k, qint64 pos);

    // The x of position pos within row f, and the position nearest to x.
    qreal x(const Fila &f, qint64 pos) const;
    qint64 posicionEnX(const Fila &f, qreal x) const;
    // Calls porLetra(pos, x, avance, letra) for each character of row f.
    template <class F>
    void recorrer(const Fila &f, F &&porLetra) const;
    // The room character c takes at x, after the character `antes`: the
    // one rule for measuring, wrapping and drawing.
    qreal avance(char16_t c, char16_t antes, qreal x) const
    {
        if (c == u'\t') // after a tab, on a stop: a whole tab, without reckoning it on every tab of a run
            return antes == u'\t' ? m_tabulador : avanceTabulador(x);
        return c <= 0xFF ? qreal(m_avance[c]) : avanceAncho(c, antes);
    }

    // Where the row that starts at inicio ends, fin at the latest: the rule
    // alone, as a wrap of the paragraph from its start with nothing kept
    // would find it. Once the idle work is done, every row the lookups
    // above give is one of those.
    qint64 finDeFila(qint64 inicio, qint64 fin) const;

    // The second half of a surrogate pair and combining marks stay with the
    // character before them: no row breaks and no caret stops before them.
    static bool unidaALaAnterior(char16_t c);

    qreal avanceEstrecho(uchar c) const { return m_avance[c]; }
    // The font as drawn, and the glyph of each Latin-1 character in it.
    const QRawFont &letraCruda() const { return m_cruda; }
    quint32 glifo(uchar c) const { return m_glifos[c]; }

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
    // A paragraph of many rows, or one wrapped only in part: the rows known
    // from its start, and maybe an island further on.
    struct Marcas {
        Seccion conocidas;
        std::optional<Seccion> isla;
    };
    // A paragraph changed since the last update, in the old offsets: all
    // changes lie in [desde, finViejo), and the length moved by delta.
    struct Sucio {
        qint64 desde;
        qint64 finViejo;
        qint64 delta;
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

    // A tab at x reaches the next tab stop.
    qreal avanceTabulador(qreal x) const;
    qreal avanceAncho(char16_t c, char16_t antes) const;
    // A row being filled: its width so far, where it may break (after the
    // last blank), the character before.
    struct Corte {
        qreal x = 0;
        qint64 corte = -1;
        char16_t antes = 0;
    };
    // Fills the row that starts at inicio with n characters at pos; the
    // position it breaks at, or -1 if all of them fit.
    template <class Letra>
    qint64 llenar(const Letra *letras, qint64 n, qint64 pos, qint64 inicio, Corte &c) const;
    qint64 estimar(qint64 letras) const;
    qint64 estimarHueco(qint64 letras) const { return letras > 0 ? estimar(letras) : 0; }
    qint64 largoDe(qint64 k) const { return m_texto.finParrafo(k) - m_texto.inicioParrafo(k); }

    void rehacer(qint64 k, const Sucio &s);
    void rehacerSeccion(qint64 k, Seccion &sec, const Sucio &s);
    // Whether a change at offset desde, past the known rows that end at
    // conocido, leaves every known row as it is.
    bool noLlegaAtras(qint64 k, qint64 conocido, qint64 desde) const;
    // Wraps on from sec's last mark until parada, topeLetras further or row
    // topeFila of the section, meeting r's rows again where it can.
    void seguir(qint64 k, Seccion &sec, const Resincro &r, qint64 parada, qint64 topeLetras, qint64 topeFila);
    static Resincro comoResincro(const Seccion &s);
    void envolverDesdeElPrincipio(qint64 k);
    // Row r of a section, and the row of a section that holds offset o.
    Fila enSeccion(qint64 k, const Seccion &sec, qint64 r) const;
    std::pair<qint64, Fila> filaEnSeccion(qint64 k, const Seccion &sec, qint64 o) const;
    static Seccion nuevaSeccion(qint64 inicio);
    // Wraps on from where sec's rows are known.
    void extender(qint64 k, Seccion &sec, const Resincro &r, qint64 topeLetras, qint64 topeFila);
    void extenderConocidas(qint64 k, Marcas &m, qint64 topeLetras, qint64 topeFila);
    // An island that holds offset o, made anew or grown back from the old one.
    void islaEn(qint64 k, Marcas &m, qint64 o);
    void crecerHaciaAtras(qint64 k, Marcas &m, qint64 o);
    // Where a row likely starts at or before offset o of paragraph k.
    qint64 inicioProbable(qint64 k, qint64 o) const;
    qint64 filasAntesDeIsla(const Marcas &m) const;
    void guardar(qint64 k, Marcas &&m);
    Marcas tomar(qint64 k);
    Marcas *marcasDe(qint64 k);
    void renumerar(qint64 k, qint64 quitados, qint64 puestos);
    void ponerFilas(qint64 k, qint64 filas, bool exactas);
    void rehacerBloques(std::size_t desde);
    // From mark desde on, the first row of k that is row hastaFila (counted
    // as the mark counts) or ends past position hastaPos, or else k's last
    // row; and its number. No row runs past offset corte, the next mark.
    std::pair<qint64, Fila> buscarFila(qint64 k, const Marca &desde, qint64 hastaFila, qint64 hastaPos,
                                       qint64 corte) const;

    const AlmacenTexto &m_texto;
    std::array<float, 256> m_avance{};
    std::array<quint32, 256> m_glifos{};
    QRawFont m_cruda;
    mutable QHash<char32_t, qreal> m_anchos;
    QFont m_letra;
    qreal m_ancho = 100;
    qreal m_tabulador = 80;
    qreal m_avanceMedio = 7;

    std::deque<qint32> m_filas; // per paragraph; negative: an estimate (a deque: see AlmacenTexto)
    std::vector<qint64> m_bloques; // sums of |m_filas| per kBloque paragraphs
    qint64 m_total = 0;
    std::map<qint64, Marcas> m_marcas;
    std::vector<std::pair<qint64, Sucio>> m_sucios; // by paragraph, in order
    qint64 m_siguientePerezoso = 0; // no estimate before this paragraph
};

template <class F>
void FilasTexto::recorrer(const Fila &f, F &&porLetra) const
{
    qreal x = 0;
    char16_t antes = 0;
    for (qint64 pos = f.inicio; pos < f.fin;) {
        const AlmacenTexto::Tramo t = m_texto.tramo(pos);
        const qint64 n = std::min(t.largo, f.fin - pos);
        for (qint64 i = 0; i < n; ++i) {
            const char16_t c = t[i];
            const qreal a = avance(c, antes, x);
            porLetra(pos + i, x, a, c);
            x += a;
            antes = c;
        }
        pos += n;
    }
}
