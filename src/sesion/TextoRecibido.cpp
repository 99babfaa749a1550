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
    std::copy(marco, marco + kLargoMarca, m_buffer);
}

void TextoRecibido::ponerHexadecimal(bool si)
{
    m_tabla = si ? &tablaHexadecimal() : &tablaDecimal();
}

TextoRecibido::Texto TextoRecibido::conMarca(const Letras &l)
{
    const qint64 ms = m_reloj ? m_reloj() : QDateTime::currentMSecsSinceEpoch();
    const qint64 segundo = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    if (segundo != m_segundo) {
        // The offset from UTC may change at any second (summer time).
        m_segundo = segundo;
        const QTime hora = QDateTime::fromMSecsSinceEpoch(segundo * 1000, Qt::LocalTime).time();
        dosCifras(m_buffer + 1, hora.hour());
        dosCifras(m_buffer + 4, hora.minute());
        dosCifras(m_buffer + 7, hora.second());
    }
    const int milesimas = int(ms - segundo * 1000);
    m_buffer[10] = char16_t(u'0' + milesimas / 100);
    dosCifras(m_buffer + 11, milesimas % 100);
    std::copy(l.letras, l.letras + l.largo, m_buffer + kLargoMarca);
    return {m_buffer, kLargoMarca + l.largo};
}
