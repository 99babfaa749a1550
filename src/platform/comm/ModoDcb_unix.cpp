// BuildCommDCBA: the mode string read into the line-state record, as the
// Windows call reads it, in both of its forms.
#include "Comm.h"
#include "Puerto_unix.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <strings.h>

using namespace comm;

namespace {

bool leerEntero(const char *&c, std::uint64_t maximo, std::uint64_t &valor)
{
    if (*c < '0' || *c > '9')
        return false;
    valor = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        valor = valor * 10 + static_cast<std::uint64_t>(*c - '0');
        if (valor > maximo)
            return false;
    }
    return true;
}

// The MODE command's two-digit abbreviations, which the Windows parser
// also applies: 96 is 9600 baud, 19 is 19200.
bool leerVelocidad(const char *&c, DWORD &velocidad)
{
    std::uint64_t v = 0;
    if (!leerEntero(c, 0xFFFFFFFFu, v) || v == 0)
        return false;
    switch (v) {
    case 11: case 30: case 60: v *= 10; break;
    case 12: case 24: case 48: case 96: v *= 100; break;
    case 19: v = 19200; break;
    default: break;
    }
    velocidad = static_cast<DWORD>(v);
    return true;
}

bool leerParidad(char c, BYTE &paridad)
{
    switch (c) {
    case 'N': case 'n': paridad = NOPARITY; return true;
    case 'E': case 'e': paridad = EVENPARITY; return true;
    case 'O': case 'o': paridad = ODDPARITY; return true;
    case 'M': case 'm': paridad = MARKPARITY; return true;
    case 'S': case 's': paridad = SPACEPARITY; return true;
    default: return false;
    }
}

// The point is written by the program, never taken from the locale.
bool leerParada(const char *texto, std::size_t largo, BYTE &parada)
{
    const auto es = [&](const char *valor) { return std::strlen(valor) == largo && std::strncmp(texto, valor, largo) == 0; };
    if (es("1"))
        parada = ONESTOPBIT;
    else if (es("1.5"))
        parada = ONE5STOPBITS;
    else if (es("2"))
        parada = TWOSTOPBITS;
    else
        return false;
    return true;
}

// "speed,parity,data,stop": all four, and flow control off with DTR and RTS on.
bool formaDeComas(const char *c, DCB &dcb)
{
    std::uint64_t datos = 0;
    if (!leerVelocidad(c, dcb.BaudRate) || *c++ != ',' || !leerParidad(*c++, dcb.Parity) || *c++ != ','
        || !leerEntero(c, 8, datos) || datos < 5 || *c++ != ',' || !leerParada(c, std::strlen(c), dcb.StopBits))
        return false;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.ByteSize = static_cast<BYTE>(datos);
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDsrSensitivity = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    return true;
}

// "baud=9600 parity=N data=8 stop=1 xon=off octs=on dtr=on rts=hs", keys in
// any order, each optional, separated by spaces: only the fields named
// change. to= sets a timeout, which is not in the record: it is taken and
// changes nothing, as the Windows call does without a timeouts record.
bool formaDeClaves(const char *c, DCB &dcb)
{
    while (*c != '\0') {
        if (*c == ' ') {
            ++c;
            continue;
        }
        const char *igual = std::strchr(c, '=');
        if (igual == nullptr)
            return false;
        const std::size_t largoClave = std::size_t(igual - c);
        const auto clave = [&](const char *nombre) {
            return std::strlen(nombre) == largoClave && ::strncasecmp(c, nombre, largoClave) == 0;
        };
        const char *valor = igual + 1;
        const char *finValor = std::strchr(valor, ' ');
        if (finValor == nullptr)
            finValor = valor + std::strlen(valor);
        const std::size_t largo = std::size_t(finValor - valor);
        const auto es = [&](const char *texto) {
            return std::strlen(texto) == largo && ::strncasecmp(valor, texto, largo) == 0;
        };
        // 1 for on, 0 for off, -1 for anything else.
        const auto interruptor = [&]() { return es("on") ? 1 : es("off") ? 0 : -1; };
        if (clave("baud")) {
            const char *v = valor;
            if (!leerVelocidad(v, dcb.BaudRate) || v != finValor)
                return false;
        } else if (clave("parity")) {
            if (largo != 1 || !leerParidad(*valor, dcb.Parity))
                return false;
            dcb.fParity = dcb.Parity != NOPARITY;
        } else if (clave("data")) {
            if (largo != 1 || *valor < '5' || *valor > '8')
                return false;
            dcb.ByteSize = static_cast<BYTE>(*valor - '0');
        } else if (clave("stop")) {
            if (!leerParada(valor, largo, dcb.StopBits))
                return false;
        } else if (clave("xon") || clave("octs") || clave("odsr") || clave("idsr") || clave("to")) {
            const int si = interruptor();
            if (si < 0)
                return false;
            if (clave("xon"))
                dcb.fOutX = dcb.fInX = DWORD(si);
            else if (clave("octs"))
                dcb.fOutxCtsFlow = DWORD(si);
            else if (clave("odsr"))
                dcb.fOutxDsrFlow = DWORD(si);
            else if (clave("idsr"))
                dcb.fDsrSensitivity = DWORD(si);
        } else if (clave("dtr")) {
            const int si = interruptor();
            if (si < 0 && !es("hs"))
                return false;
            dcb.fDtrControl = si < 0 ? DTR_CONTROL_HANDSHAKE : si ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        } else if (clave("rts")) {
            const int si = interruptor();
            if (si < 0 && !es("hs") && !es("tg"))
                return false;
            dcb.fRtsControl = si < 0 ? (es("hs") ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_TOGGLE)
                                     : si ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        } else {
            return false;
        }
        c = finValor;
    }
    return true;
}

} // namespace

BOOL BuildCommDCBA(LPCSTR lpDef, DCB *lpDCB)
{
    constexpr std::size_t kLargoMaximo = 128;
    if (lpDef == nullptr || lpDCB == nullptr || ::strnlen(lpDef, kLargoMaximo + 1) > kLargoMaximo)
        return fallo(EINVAL);
    // Filled apart, so that a string refused halfway leaves the record untouched.
    DCB dcb = *lpDCB;
    const bool conClaves = std::strchr(lpDef, '=') != nullptr;
    if (*lpDef == '\0' || !(conClaves ? formaDeClaves(lpDef, dcb) : formaDeComas(lpDef, dcb)))
        return fallo(EINVAL);
    *lpDCB = dcb;
    return TRUE;
}
