// The memo's text, kept compactly for a day of traffic: in pieces of at most
// a few thousand characters, one byte a character while a piece holds only
// Latin-1 (all that arrives from the port), two bytes only in a piece that
// holds text a user typed beyond it; and an index of where each paragraph
// (line of the text, ended by a line break) starts.
//
// Appending at the end costs a copy of the characters, however long the last
// paragraph. An insertion elsewhere moves at most one piece's characters;
// the starts of the pieces and paragraphs after it are moved lazily, all at
// once when the place of change moves (see Inicios).
//
// Positions count UTF-16 code units, as QString does. Main thread only.
#pragma once

#include <QString>

#include <deque>
#include <memory>
#include <vector>

class AlmacenTexto {
public:
    AlmacenTexto();
    AlmacenTexto(const AlmacenTexto &) = delete;
    AlmacenTexto &operator=(const AlmacenTexto &) = delete;

    qint64 largo() const { return m_largo; }
    qint64 parrafos() const { return qint64(m_parrafos.tamano()); }
    qint64 inicioParrafo(qint64 k) const { return m_parrafos[std::size_t(k)]; }
    // Where paragraph k ends: at its line break, or at the end of the text.
    qint64 finParrafo(qint64 k) const;
    qint64 parrafoDe(qint64 pos) const;

    char16_t letra(qint64 pos) const;
    QString texto(qint64 desde, qint64 hasta) const;
    QString texto() const { return texto(0, m_largo); }
    // Characters [desde, hasta) written to destino, which has room for them.
    void escribir(qint64 desde, qint64 hasta, char16_t *destino) const;

    // The characters from pos to the end of the piece that holds pos: either
    // one byte each (estrecho) or two (ancho). Empty at the end of the text.
    struct Tramo {
        const uchar *estrecho = nullptr;
        const char16_t *ancho = nullptr;
        qint64 largo = 0;
        char16_t operator[](qint64 i) const { return estrecho ? char16_t(estrecho[i]) : ancho[i]; }
    };
    Tramo tramo(qint64 pos) const;

    // A fixed copy of part of the text that shares the store's pieces:
    // taking it copies no characters, and the store copies a piece only when
    // it next writes into one that a copy still holds.
    class Copia {
    public:
        qint64 largo() const { return m_largo; }
        // Characters [desde, hasta) of the copy, written to destino.
        void escribir(qint64 desde, qint64 hasta, char16_t *destino) const;

    private:
        friend class AlmacenTexto;
        struct Pieza {
            std::shared_ptr<const uchar[]> datos;
            qint32 desde;
            qint32 largo;
            bool ancho;
        };
        std::vector<Pieza> m_piezas;
        std::vector<qint64> m_inicios; // of each piece within the copy
        qint64 m_largo = 0;
    };
    Copia copia(qint64 desde, qint64 hasta) const;

    void insertar(qint64 pos, const char16_t *texto, qint64 largo);
    void borrar(qint64 desde, qint64 hasta);
    void vaciar();

    // Bytes held for the text itself and its indexes, for the benchmarks.
    qint64 bytesOcupados() const;

private:
    struct Trozo {
        std::shared_ptr<uchar[]> datos; // Latin-1 bytes, or char16_t when ancho; shared with copies
        qint32 largo = 0;
        bool ancho = false;
        uchar *estrecho() const { return datos.get(); }
        char16_t *anchos() const { return reinterpret_cast<char16_t *>(datos.get()); }
    };

    // Ascending starts of consecutive pieces (of text, or of paragraphs). An
    // insertion shifts every start after it; the shift is kept pending for
    // all entries after m_desde and applied only when a change comes
    // elsewhere, so a run of insertions at one place costs nothing here.
    class Inicios {
    public:
        qint64 operator[](std::size_t i) const { return i > m_desde ? m_v[i] + m_delta : m_v[i]; }
        std::size_t tamano() const { return m_v.size(); }
        // Entries after i move by delta.
        void desplazar(std::size_t i, qint64 delta);
        void insertar(std::size_t i, qint64 valor);
        void borrar(std::size_t desde, std::size_t hasta);
        void vaciar();
        // The number of entries that are <= valor.
        std::size_t cuantosHasta(qint64 valor) const;

    private:
        void aplicar();
        std::deque<qint64> m_v;
        std::size_t m_desde = std::size_t(-1);
        qint64 m_delta = 0;
    };

    std::size_t trozoDe(qint64 pos) const;
    void insertarEnTrozo(std::size_t t, qint64 dentro, const char16_t *texto, qint64 largo);
    static Trozo nuevoTrozo(bool ancho);
    static void ensanchar(Trozo &t);
    // Before writing into a piece: its own characters, not a copy's.
    static void propio(Trozo &t);

    // In deques, not vectors: a vector of millions that doubles copies all of
    // it into fresh memory at once, and touching fresh memory is slow on some
    // machines (a stall of a tenth of a second at a few megabytes).
    std::deque<Trozo> m_trozos;
    Inicios m_inicios; // of each piece
    Inicios m_parrafos; // of each paragraph; the first starts at 0
    qint64 m_largo = 0;
};
