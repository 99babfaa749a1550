// Where the memo's paragraphs wrap into rows of the viewport's width.
//
// A row breaks after the last run of spaces that fits, or, in a word longer
// than the row, before the first character that does not fit; spaces at a
// row's end may hang past it. Latin-1 characters are measured from a table
// made once per font; others, which only a user can type, one by one through
// the font's metrics, cached.
//
// The work follows what changed. Every paragraph's row count is kept, and,
// for a paragraph of many rows, the start of every kCada-th row: a change
// re-wraps its paragraph from the mark before it, and stops as soon as a row
// starts where an old row started (the rest is then as it was). So text
// appended to a paragraph of any length costs the last rows and the new
// text. After the width changes, row counts are estimates from the length
// until a paragraph is needed on screen or the idle work reaches it; huge
// paragraphs are then wrapped a slice at a time.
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

    // Wraps what changed since the last call.
    void actualizar();
    bool hayCambios() const { return !m_sucios.empty(); }
    // Work left for idle time: estimates to replace by real row counts.
    bool quedaPorEnvolver() const;
    void envolverPendientes(const QDeadlineTimer &hasta);

    qint64 filas() const { return m_total; }
    qint64 filasDe(qint64 k) const { return std::abs(m_filas[std::size_t(k)]); }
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
    qint64 filaDe(qint64 k, qint64 pos);

    // The x of position pos within row f, and the position nearest to x.
    qreal x(const Fila &f, qint64 pos) const;
    qint64 posicionEnX(const Fila &f, qreal x) const;
    // Calls porLetra(pos, x, avance, letra) for each character of row f.
    template <class F>
    void recorrer(const Fila &f, F &&porLetra) const;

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
        qint64 fila;
    };
    // A paragraph of many rows, or one wrapped only in part.
    struct Marcas {
        std::vector<Marca> v; // v[0] is row 0 at offset 0
        qint64 conocido = 0; // rows are known up to this offset (a row start, or the length)
        qint64 filasConocidas = 0; // rows before it (all of them when completo)
        bool completo = false;
    };
    // A paragraph changed since the last update, in the old offsets: all
    // changes lie in [desde, finViejo), and the length moved by delta.
    struct Sucio {
        qint64 desde;
        qint64 finViejo;
        qint64 delta;
    };
    struct Resincro {
        std::vector<Marca> viejas;
        qint64 finViejo = 0;
        qint64 delta = 0;
        qint64 conocidoViejo = 0;
        qint64 filasViejas = 0;
        bool completoViejo = true;
    };

    // A tab at x reaches the next tab stop.
    qreal avanceTabulador(qreal x) const;
    qreal avanceAncho(char16_t c, char16_t antes) const;
    qint64 finDeFila(qint64 inicio, qint64 fin) const;
    qint64 estimar(qint64 letras) const;

    void rehacer(qint64 k, const Sucio &s);
    void seguir(qint64 k, Marcas &m, const Resincro &r, qint64 topeLetras, qint64 topeFila);
    void guardar(qint64 k, Marcas &&m);
    void envolverDesdeElPrincipio(qint64 k, qint64 topeLetras, qint64 topeFila);
    // Wraps more of k: whole if short, else up to row topeFila or topeLetras further.
    void asegurar(qint64 k, qint64 topeLetras, qint64 topeFila);
    Marcas *marcasDe(qint64 k);
    void renumerar(qint64 k, qint64 quitados, qint64 puestos);
    void ponerFilas(qint64 k, qint64 filas, bool exactas);
    void rehacerBloques(std::size_t desde);
    // From mark desde on, the first row of k that is row hastaFila or ends
    // past position hastaPos, or else k's last row; and its number.
    std::pair<qint64, Fila> buscarFila(qint64 k, const Marca &desde, qint64 hastaFila, qint64 hastaPos) const;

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
    std::map<qint64, Sucio> m_sucios; // by paragraph: a window not painted for long gathers many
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
            const qreal a = c <= 0xFF && c != u'\t' ? qreal(m_avance[c])
                : c == u'\t' ? avanceTabulador(x) : avanceAncho(c, antes);
            porLetra(pos + i, x, a, c);
            x += a;
            antes = c;
        }
        pos += n;
    }
}
