// Where the caret goes: the moves of the keys (by character, word, row,
// paragraph and page), the word under a double click, and the character
// boundaries that every placing of the caret or a selection snaps to.
// Functions over the text and its rows, with no widget in sight.
//
// A character is what the user sees as one: a surrogate pair, or a
// character with the combining marks after it. A word is a run of letters,
// digits and underscores (with their marks); every other character is a
// word of its own kind: a run of spaces and tabs, or a run of anything else.
//
// Main thread only, like the text and rows it reads.
#pragma once

#include "AlmacenTexto.h"
#include "FilasTexto.h"

#include <utility>

class Navegacion {
public:
    Navegacion(const AlmacenTexto &texto, FilasTexto &filas) : m_texto(texto), m_filas(filas) {}

    // A row on screen: row `fila` of paragraph `parrafo`, and its bounds.
    struct Renglon {
        qint64 parrafo = 0;
        qint64 fila = 0;
        FilasTexto::Fila f;
    };

    // ---- Characters
    // The start of the character that holds pos (pos itself on a boundary).
    qint64 ajustar(qint64 pos) const;
    // [desde, hasta) widened to whole characters; empty, it stays empty.
    std::pair<qint64, qint64> ajustar(qint64 desde, qint64 hasta) const;
    qint64 anterior(qint64 pos) const;
    qint64 siguiente(qint64 pos) const;

    // ---- Words
    // Ctrl+Left: the start of the word before pos; Ctrl+Right: the end of the word after it.
    qint64 inicioPalabra(qint64 pos) const;
    qint64 finPalabra(qint64 pos) const;
    // The word, run of blanks or run of other characters that holds the
    // character at pos, within its paragraph; at the paragraph's end, the
    // one before. laDeAntes: when pos ends a word, that word (a double click
    // just right of a word's last letter means the word).
    std::pair<qint64, qint64> palabraEn(qint64 pos, bool laDeAntes) const;

    // ---- Rows
    Renglon renglonDe(qint64 pos);
    // The row of paragraph k that holds pos.
    Renglon renglonEn(qint64 k, qint64 pos);
    // The row below or above r (found by position: see FilasTexto::filaEn);
    // false at the last or first row of the text.
    bool bajar(Renglon &r);
    bool subir(Renglon &r);
    // Home and End: where the row that holds pos starts, and its last
    // position (before the next row's first, when the row wraps).
    qint64 inicioFila(qint64 pos);
    qint64 finFila(qint64 pos);
    // Up (negative) or down by `filas` rows, towards column xDeseada;
    // xDeseada < 0: the column of pos, written back for the next move. Page
    // Up and Down are the same moves by a page of rows.
    qint64 verticalmente(qint64 pos, qint64 filas, qreal &xDeseada);

    // ---- Paragraphs
    qint64 inicioParrafo(qint64 pos) const;
    qint64 finParrafo(qint64 pos) const;

    // What input methods and assistive tools are shown of the caret's
    // paragraph: from kAlrededor characters before the selection to as many
    // after it, on whole characters. A paragraph may hold megabytes.
    static constexpr qint64 kAlrededor = 1000;
    std::pair<qint64, qint64> alrededor(qint64 cursor, qint64 ancla) const;

private:
    enum class Clase { Palabra, Blanco, Otro, Salto };
    // The kind of the character that starts at pos.
    Clase clase(qint64 pos) const;
    char32_t letraEn(qint64 pos) const;

    const AlmacenTexto &m_texto;
    FilasTexto &m_filas;
};
