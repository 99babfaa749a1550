#include "TextoRecibido.h"

#include <QDateTime>

#include <algorithm>

namespace {

template <typename Letras>
constexpr std::array<Letras, 256> hacerDecimal()
{
    std::array<Letras, 256> t{};
    for (int x = 0; x < 256; ++x) {
        Letras &e = t[std::size_t(x)];
        if (x >= 0x20 && x <= 0x7E) {
            e.letras[0] = char16_t(x);
            e.largo = 1;
            continue;
        }
        qsizetype n = 0;
        e.letras[n++] = u' ';
        if (x >= 100)
            e.letras[n++] = char16_t(u'0' + x / 100);
        if (x >= 10)
            e.letras[n++] = char16_t(u'0' + x / 10 % 10);
        e.letras[n++] = char16_t(u'0' + x % 10);
        e.letras[n++] = u' ';
        e.largo = n;
    }
    return t;
}

template <typename Letras>
constexpr std::array<Letras, 256> hacerHexadecimal()
{
    constexpr char16_t cifras[] = u"0123456789ABCDEF";
    std::array<Letras, 256> t{};
    for (int x = 0; x < 256; ++x) {
        Letras &e = t[std::size_t(x)];
        e.letras[0] = cifras[x >> 4];
        e.letras[1] = cifras[x & 15];
        e.letras[2] = u' ';
        e.largo = 3;
    }
    return t;
}

void dosCifras(char16_t *destino, int n)
{
    destino[0] = char16_t(u'0' + n / 10);
    destino[1] = char16_t(u'0' + n % 10);
}

} // namespace

const TextoRecibido::Tabla &TextoRecibido::tablaDecimal()
{
    static constexpr Tabla tabla = hacerDecimal<Letras>();
    return tabla;
}

const TextoRecibido::Tabla &TextoRecibido::tablaHexadecimal()
{
    static constexpr Tabla tabla = hacerHexadecimal<Letras>();
    return tabla;
}


TextoRecibido::TextoRecibido() : m_tabla(&tablaDecimal())
{
    const char16_t marco[] = u"[00:00:00.000] ";
    std::copy(marco, marco + kLargoMarca, m_marca);
}

void TextoRecibido::ponerHexadecimal(bool si)
{
    m_tabla = si ? &tablaHexadecimal() : &tablaDecimal();
    actualizarModo();
}

void TextoRecibido::ponerUtf8(bool si)
{
    m_utf8 = si;
    actualizarModo();
}

void TextoRecibido::ponerEscapes(Escapes e)
{
    m_escapes = e;
    actualizarModo();
}

void TextoRecibido::ponerCrIniciaLinea(bool si)
{
    m_crSalto = si;
    actualizarModo();
}

void TextoRecibido::actualizarModo()
{
    m_general = leeUtf8() || leeEscapes() || m_crSalto || !alDia();
}

void TextoRecibido::marcar()
{
    const qint64 ms = m_reloj ? m_reloj() : QDateTime::currentMSecsSinceEpoch();
    const qint64 segundo = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (segundo != m_segundo) {
        // The offset from UTC may change at any second (summer time).
        m_segundo = segundo;
        const QTime hora = QDateTime::fromMSecsSinceEpoch(segundo * 1000, Qt::LocalTime).time();
        dosCifras(m_marca + 1, hora.hour());
        dosCifras(m_marca + 4, hora.minute());
        dosCifras(m_marca + 7, hora.second());
    }
    const int milesimas = int(ms - segundo * 1000);
    m_marca[10] = char16_t(u'0' + milesimas / 100);
    dosCifras(m_marca + 11, milesimas % 100);
}

TextoRecibido::Texto TextoRecibido::conMarca(const Letras &l, bool salto)
{
    marcar();
    std::copy(m_marca, m_marca + kLargoMarca, m_salida);
    std::copy(l.letras, l.letras + l.largo, m_salida + kLargoMarca);
    return {m_salida, kLargoMarca + l.largo, salto, false};
}

void TextoRecibido::poner(const char16_t *letras, qsizetype largo)
{
    if (m_alPrincipio && m_marcas) {
        marcar();
        std::copy(m_marca, m_marca + kLargoMarca, m_salida + m_largoSalida);
        m_largoSalida += kLargoMarca;
    }
    m_alPrincipio = false;
    std::copy(letras, letras + largo, m_salida + m_largoSalida);
    m_largoSalida += largo;
}

// ---- With any option on: a state machine per byte ---------------------------

TextoRecibido::Texto TextoRecibido::textoGeneral(std::uint8_t x)
{
    m_largoSalida = 0;
    Texto r{m_salida, 0, false, false};
    if (m_saltoPendiente) {
        // Nothing is held back after a CR: it ended what was.
        m_saltoPendiente = false;
        if (x == 10) {
            // CR LF: the line starts once, after the LF, as it always did.
            comoByte(x, r);
            r.largo = m_largoSalida;
            actualizarModo();
            return r;
        }
        r.saltoAntes = true;
        m_alPrincipio = true;
    }
    procesar(x, r);
    r.largo = m_largoSalida;
    actualizarModo();
    return r;
}

void TextoRecibido::procesar(std::uint8_t x, Texto &r)
{
    // An option turned off while a sequence or a character was being read:
    // what it held is shown as it came.
    if (m_nRetenidos > 0
        && ((m_secuencia != Secuencia::Ninguna && !leeEscapes()) || (m_faltan > 0 && !leeUtf8()))) {
        soltarRetenidos();
        m_secuencia = Secuencia::Ninguna;
        m_faltan = 0;
    }
    if ((m_secuencia != Secuencia::Ninguna || leeEscapes()) && secuencia(x))
        return;
    if ((m_faltan > 0 || leeUtf8()) && caracter(x))
        return;
    comoByte(x, r);
}

void TextoRecibido::comoByte(std::uint8_t x, Texto &r)
{
    const Letras &l = (*m_tabla)[x];
    poner(l.letras, l.largo);
    if (x == 10) {
        r.salto = true;
        m_alPrincipio = true;
    } else if (x == 13 && m_crSalto) {
        m_saltoPendiente = true;
    }
}

bool TextoRecibido::secuencia(std::uint8_t x)
{
    Secuencia siguiente = m_secuencia;
    bool roto = false;
    switch (m_secuencia) {
    case Secuencia::Ninguna:
        if (x != 0x1B)
            return false;
        if (m_faltan > 0) {
            // A character cut short by the sequence: its bytes as they came.
            soltarRetenidos();
            m_faltan = 0;
        }
        siguiente = Secuencia::Esc;
        break;
    case Secuencia::Esc:
        if (x == '[') {
            siguiente = Secuencia::Csi;
        } else if (x == ']' || x == 'P' || x == 'X' || x == '^' || x == '_') {
            siguiente = Secuencia::Cadena; // OSC, DCS, SOS, PM, APC: up to BEL or ST
        } else if (x >= 0x20 && x <= 0x2F) {
            siguiente = Secuencia::Intermedia; // ESC ( B and the like
        } else if (x >= 0x30 && x <= 0x7E) {
            finDeSecuencia(); // ESC 7, ESC =, ESC M...
            return true;
        } else {
            roto = true;
        }
        break;
    case Secuencia::Intermedia:
        if (x >= 0x30 && x <= 0x7E) {
            finDeSecuencia();
            return true;
        }
        roto = x < 0x20 || x > 0x2F;
        break;
    case Secuencia::Csi:
        if (x >= 0x40 && x <= 0x7E) {
            finDeSecuencia();
            return true;
        }
        roto = x < 0x20 || x > 0x3F;
        break;
    case Secuencia::Cadena:
        if (x == 0x07) {
            finDeSecuencia();
            return true;
        }
        if (x == 0x1B)
            siguiente = Secuencia::CadenaEsc;
        else
            roto = x < 0x20; // a line break is never held back
        break;
    case Secuencia::CadenaEsc:
        if (x == '\\') {
            finDeSecuencia();
            return true;
        }
        // The ESC ended the string and starts a sequence of its own.
        m_retenidos[0] = 0x1B;
        m_nRetenidos = 1;
        m_secuencia = Secuencia::Esc;
        return secuencia(x);
    }
    if (!roto && m_nRetenidos < kLimiteSecuencia) {
        if (m_nRetenidos == 0)
            m_tablaRetenidos = m_tabla;
        m_retenidos[m_nRetenidos++] = x;
        m_secuencia = siguiente;
        return true;
    }
    // Broken, or longer than any sequence taken out: shown as the bytes it
    // held, and x as itself, which may start a sequence of its own.
    soltarRetenidos();
    m_secuencia = Secuencia::Ninguna;
    return x == 0x1B && secuencia(x);
}

void TextoRecibido::finDeSecuencia()
{
    m_nRetenidos = 0;
    m_secuencia = Secuencia::Ninguna;
}

bool TextoRecibido::caracter(std::uint8_t x)
{
    if (m_faltan > 0) {
        if (x >= m_min && x <= m_max) {
            m_retenidos[m_nRetenidos++] = x;
            m_valor = (m_valor << 6) | (x & 0x3Fu);
            m_min = 0x80;
            m_max = 0xBF;
            if (--m_faltan > 0)
                return true;
            if (m_valor < 0xA0) {
                soltarRetenidos(); // a C1 control: its bytes, as any other control's
            } else {
                char16_t letras[2];
                qsizetype n = 1;
                if (m_valor > 0xFFFF) {
                    letras[0] = char16_t(0xD7C0 + (m_valor >> 10));
                    letras[1] = char16_t(0xDC00 | (m_valor & 0x3FF));
                    n = 2;
                } else {
                    letras[0] = char16_t(m_valor);
                }
                poner(letras, n);
                m_nRetenidos = 0;
            }
            return true;
        }
        // Cut short: its bytes as they came, and x read afresh.
        soltarRetenidos();
        m_faltan = 0;
    }
    // Neither ASCII, nor a byte that cannot start a character (a lone
    // continuation, an overlong C0 or C1, beyond U+10FFFF).
    if (!leeUtf8() || x < 0xC2 || x > 0xF4)
        return false;
    m_tablaRetenidos = m_tabla;
    m_retenidos[0] = x;
    m_nRetenidos = 1;
    m_min = 0x80;
    m_max = 0xBF;
    if (x < 0xE0) {
        m_faltan = 1;
        m_valor = x & 0x1Fu;
    } else if (x < 0xF0) {
        m_faltan = 2;
        m_valor = x & 0x0Fu;
        if (x == 0xE0)
            m_min = 0xA0; // no overlongs
        else if (x == 0xED)
            m_max = 0x9F; // no surrogates
    } else {
        m_faltan = 3;
        m_valor = x & 0x07u;
        if (x == 0xF0)
            m_min = 0x90;
        else if (x == 0xF4)
            m_max = 0x8F;
    }
    return true;
}

void TextoRecibido::soltarRetenidos()
{
    for (int i = 0; i < m_nRetenidos; ++i) {
        const Letras &l = (*m_tablaRetenidos)[m_retenidos[i]];
        poner(l.letras, l.largo);
    }
    m_nRetenidos = 0;
}

TextoRecibido::Texto TextoRecibido::pendiente()
{
    m_largoSalida = 0;
    Texto r{m_salida, 0, false, false};
    soltarRetenidos();
    m_secuencia = Secuencia::Ninguna;
    m_faltan = 0;
    if (m_saltoPendiente) {
        m_saltoPendiente = false;
        r.salto = true;
        m_alPrincipio = true;
    }
    r.largo = m_largoSalida;
    actualizarModo();
    return r;
}
