// What each received byte is shown as in the memo: printable ASCII as
// itself and any other byte as its decimal value between two spaces, as the
// window always showed them; or, in the hexadecimal view, every byte as two
// upper-case hex digits and a space. With time stamps on, the first byte of
// each line comes after "[HH:MM:SS.mmm] ", the local time it arrived: the
// stamp waits for that byte rather than being written with the LF before
// it, so a prompt that sits idle does not carry a stale time.
//
// Beyond that, each off until chosen, and each from the next byte on:
// - UTF-8: a character's bytes shown as the character, however the reads
//   split them; a sequence that is not UTF-8, or a C1 control, as the
//   decimals of its bytes.
// - Escape sequences (CSI, OSC and the other strings, and the short ones
//   such as ESC ( B) taken out of what is shown. A sequence still open
//   after kLimiteSecuencia bytes, or broken by a byte it cannot hold, is
//   shown as the bytes it held, and what follows is shown as it comes.
// - CR starts a line: a lone CR starts a line, and CR LF still one.
// The hexadecimal view shows every byte: UTF-8 and escape sequences are not
// read while it is on.
//
// Main thread only. texto() runs once per received byte: with the options
// above off it looks a table up and, once a line, formats a stamp; with any
// on, a small state machine over fixed buffers. Neither allocates nor locks.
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
        // A line starts after the letters (an LF, or a CR with CR inicia
        // línea), or before them (the byte after a lone CR).
        bool salto;
        bool saltoAntes;
    };
    // Milliseconds since the epoch, UTC.
    using Reloj = std::function<qint64()>;

    // As bytes (the window's own way), or taken out. Shown in colour they
    // are not: the memo holds characters alone.
    enum class Escapes { TalCual, Quitadas };

    static constexpr qsizetype kLargoMarca = 15; // "[HH:MM:SS.mmm] "
    // The longest escape sequence taken out; a longer one is shown.
    static constexpr int kLimiteSecuencia = 256;

    TextoRecibido();

    // Each takes effect from the next byte; what is shown stays as it is.
    void ponerHexadecimal(bool si);
    void ponerMarcas(bool si) { m_marcas = si; }
    void ponerUtf8(bool si);
    void ponerEscapes(Escapes e);
    void ponerCrIniciaLinea(bool si);
    bool hexadecimal() const { return m_tabla == &tablaHexadecimal(); }
    bool marcas() const { return m_marcas; }
    bool utf8() const { return m_utf8; }
    Escapes escapes() const { return m_escapes; }
    bool crIniciaLinea() const { return m_crSalto; }
    // Nothing received yet, or the last byte was an LF.
    bool alPrincipio() const { return m_alPrincipio; }
    // The wall clock unless another is given (tests).
    void ponerReloj(Reloj reloj) { m_reloj = std::move(reloj); }

    // The text for byte x; valid until the next call. Its letters hold no
    // line break: those are the flags.
    Texto texto(std::uint8_t x)
    {
        if (m_general)
            return textoGeneral(x);
        const Letras &l = (*m_tabla)[x];
        const bool marcar = m_marcas && m_alPrincipio;
        m_alPrincipio = x == 10;
        if (marcar)
            return conMarca(l, x == 10);
        return {l.letras, l.largo, x == 10, false};
    }

    // What is held back and not shown yet (a character or a sequence cut
    // short, the line a lone CR starts), shown as it would be if nothing
    // more came: the port closed. Valid until the next call.
    Texto pendiente();
    // Nothing held back.
    bool alDia() const { return m_nRetenidos == 0 && !m_saltoPendiente; }

private:
    struct Letras {
        char16_t letras[5];
        qsizetype largo;
    };
    using Tabla = std::array<Letras, 256>;
    static const Tabla &tablaDecimal();
    static const Tabla &tablaHexadecimal();

    enum class Secuencia { Ninguna, Esc, Intermedia, Csi, Cadena, CadenaEsc };

    Texto conMarca(const Letras &l, bool salto);
    void marcar();
    Texto textoGeneral(std::uint8_t x);
    void procesar(std::uint8_t x, Texto &r);
    // Each true when it took x.
    bool secuencia(std::uint8_t x);
    bool caracter(std::uint8_t x);
    void comoByte(std::uint8_t x, Texto &r);
    bool retener(std::uint8_t x);
    void soltarRetenidos();
    void finDeSecuencia();
    void poner(const char16_t *letras, qsizetype largo);
    bool leeUtf8() const { return m_utf8 && !hexadecimal(); }
    bool leeEscapes() const { return m_escapes != Escapes::TalCual && !hexadecimal(); }
    void actualizarModo();

    const Tabla *m_tabla;
    bool m_marcas = false;
    bool m_utf8 = false;
    Escapes m_escapes = Escapes::TalCual;
    bool m_crSalto = false;
    // Any of the above but the table and the stamps, or anything held back:
    // the byte takes the state machine.
    bool m_general = false;
    // Nothing received yet, or the last byte was an LF: the next byte starts a line.
    bool m_alPrincipio = true;
    // The last byte was a CR that starts a line: it starts with the next
    // byte, unless that is the LF of a CR LF.
    bool m_saltoPendiente = false;
    Reloj m_reloj;
    // The stamp's "HH:MM:SS" is worked out once a second, not once a line.
    qint64 m_segundo = -1;
    char16_t m_marca[kLargoMarca];

    // The bytes of the sequence or the character being read, and how they
    // are shown if it is given up: as they would have been when they came.
    std::uint8_t m_retenidos[kLimiteSecuencia];
    const Tabla *m_tablaRetenidos = nullptr;
    int m_nRetenidos = 0;
    Secuencia m_secuencia = Secuencia::Ninguna;
    // A UTF-8 character: the bytes it still needs, the range the next one
    // must be in, and its value so far.
    int m_faltan = 0;
    std::uint8_t m_min = 0x80;
    std::uint8_t m_max = 0xBF;
    char32_t m_valor = 0;

    // What one byte shows at most: a stamp, then a sequence given up as
    // its bytes, then the byte itself.
    char16_t m_salida[kLargoMarca + 5 * (kLimiteSecuencia + 1)];
    qsizetype m_largoSalida = 0;
};
