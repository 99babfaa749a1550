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
// for a paragraph of many rows, the rows known of it in islands
// (IslasDeFilas): a change re-wraps only what it can have moved, so text
// appended to a paragraph of any length costs the last rows and the new
// text, and a row far into a paragraph is found without wrapping all before
// it. After the width changes, row counts are estimates from the length
// until a paragraph is needed on screen or the idle work reaches it; huge
// paragraphs are then wrapped a slice at a time from their start. Rows far
// into a paragraph not yet wrapped that far are numbered from an estimate
// until then: readers that keep a place across frames keep its position,
// not its row number.
//
// Main thread only.
#pragma once

#include "AlmacenTexto.h"
#include "IslasDeFilas.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QRawFont>

#include <array>
#include <deque>
#include <map>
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

    // The room a row has, and how many characters of the font's average
    // width fit in it: what estimates go by. Rows that so many characters
    // take, by that measure.
    qreal ancho() const { return m_ancho; }
    qint64 letrasPorFila() const { return std::max<qint64>(1, qint64(m_ancho / m_avanceMedio)); }
    qint64 estimar(qint64 letras) const;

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
    using Sucio = IslasDeFilas::Cambio;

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
    qint64 largoDe(qint64 k) const { return m_texto.finParrafo(k) - m_texto.inicioParrafo(k); }

    void rehacer(qint64 k, const Sucio &s);
    void envolverDesdeElPrincipio(qint64 k);
    void guardar(qint64 k, IslasDeFilas &&m);
    IslasDeFilas tomar(qint64 k);
    IslasDeFilas *marcasDe(qint64 k);
    void renumerar(qint64 k, qint64 quitados, qint64 puestos);
    void ponerFilas(qint64 k, qint64 filas, bool exactas);
    void rehacerBloques(std::size_t desde);
    // From a known row start on, the first row of k that is the row sought
    // or ends past position hastaPos, or else k's last row; and its number.
    std::pair<qint64, Fila> buscarFila(qint64 k, const IslasDeFilas::Desde &desde, qint64 hastaPos) const;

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
    std::map<qint64, IslasDeFilas> m_marcas;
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
