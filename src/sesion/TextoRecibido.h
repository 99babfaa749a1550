// What each received byte is shown as in the memo: printable ASCII as
// itself and any other byte as its decimal value between two spaces, as the
// window always showed them; or, in the hexadecimal view, every byte as two
// upper-case hex digits and a space. With time stamps on, the first byte of
// each line comes after "[HH:MM:SS.mmm] ", the local time it arrived: the
// stamp waits for that byte rather than being written with the LF before
// it, so a prompt that sits idle does not carry a stale time.
//
// Main thread only. texto() runs once per received byte: it looks a table
// up and, once a line, formats a stamp into a buffer of its own; it neither
// allocates nor locks.
#pragma once

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <functional>

class TextoRecibido {
public:
    struct Texto {
        const char16_t *letras;
        qsizetype largo;
    };
    // Milliseconds since the epoch, UTC.
    using Reloj = std::function<qint64()>;

    static constexpr qsizetype kLargoMarca = 15; // "[HH:MM:SS.mmm] "

    TextoRecibido();

    // Each takes effect from the next byte; what is shown stays as it is.
    void ponerHexadecimal(bool si);
    void ponerMarcas(bool si) { m_marcas = si; }
    bool hexadecimal() const { return m_tabla == &tablaHexadecimal(); }
    bool marcas() const { return m_marcas; }
    // Nothing received yet, or the last byte was an LF.
    bool alPrincipio() const { return m_alPrincipio; }
    // The wall clock unless another is given (tests).
    void ponerReloj(Reloj reloj) { m_reloj = std::move(reloj); }

    // The text for byte x; valid until the next call. An LF's text does not
    // hold the line break that follows it in the memo.
    Texto texto(std::uint8_t x)
    {
        const Letras &l = (*m_tabla)[x];
        const bool marcar = m_marcas && m_alPrincipio;
        m_alPrincipio = x == 10;
        if (marcar)
            return conMarca(l);
        return {l.letras, l.largo};
    }

private:
    struct Letras {
        char16_t letras[5];
        qsizetype largo;
    };
    using Tabla = std::array<Letras, 256>;
    static const Tabla &tablaDecimal();
    static const Tabla &tablaHexadecimal();

    Texto conMarca(const Letras &l);

    const Tabla *m_tabla;
    bool m_marcas = false;
    // Nothing received yet, or the last byte was an LF: the next byte starts a line.
    bool m_alPrincipio = true;
    Reloj m_reloj;
    // The stamp's "HH:MM:SS" is worked out once a second, not once a line.
    qint64 m_segundo = -1;
    char16_t m_buffer[kLargoMarca + 5];
};
