#include "DcbTermios.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <termios.h>

bool dcbALinea(const DCB &dcb, LineaTermios &linea)
{
    std::uint32_t tamano = 0;
    switch (dcb.ByteSize) {
    case 5: tamano = CS5; break;
    case 6: tamano = CS6; break;
    case 7: tamano = CS7; break;
    case 8: tamano = CS8; break;
    default: errno = EINVAL; return false;
    }
    std::uint32_t paridad = 0;
    switch (dcb.Parity) {
    case NOPARITY: break;
    case ODDPARITY: paridad = PARENB | PARODD; break;
    case EVENPARITY: paridad = PARENB; break;
    case MARKPARITY: paridad = PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: paridad = PARENB | CMSPAR; break;
    default: errno = EINVAL; return false;
    }
    std::uint32_t parada = 0;
    switch (dcb.StopBits) {
    case ONESTOPBIT: break;
    case TWOSTOPBITS: parada = CSTOPB; break;
    // A UART's second stop bit lasts 1.5 bits with 5 data bits; the Windows
    // driver refuses 1.5 with more data bits, and so do we rather than send 1 or 2.
    case ONE5STOPBITS:
        if (dcb.ByteSize != 5) {
            errno = EINVAL;
            return false;
        }
        parada = CSTOPB;
        break;
    default: errno = EINVAL; return false;
    }
    // Linux has no DTR or DSR handshaking and no RTS toggling; XON and XOFF
    // must differ, as the Windows driver requires.
    const bool xonXoff = dcb.fOutX || dcb.fInX;
    if (dcb.BaudRate == 0 || dcb.fDtrControl == DTR_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE
        || dcb.fOutxDsrFlow || dcb.fDsrSensitivity || (xonXoff && dcb.XonChar == dcb.XoffChar)) {
        errno = EINVAL;
        return false;
    }

    // Raw and 8-bit clean: no echo, no line editing, no CR/LF translation, no
    // stripping. Bytes with a parity error pass as received (no INPCK), as they
    // do on Windows without an error character.
    linea.iflag &= ~static_cast<std::uint32_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR
                                               | ICRNL | IXON | IXOFF | IXANY | IMAXBEL | INPCK
                                               | IUCLC | IUTF8);
    if (dcb.fOutX)
        linea.iflag |= IXON;
    if (dcb.fInX)
        linea.iflag |= IXOFF;
    if (xonXoff) {
        linea.cc[VSTART] = static_cast<std::uint8_t>(dcb.XonChar);
        linea.cc[VSTOP] = static_cast<std::uint8_t>(dcb.XoffChar);
    }
    linea.oflag &= ~static_cast<std::uint32_t>(OPOST);
    linea.lflag &= ~static_cast<std::uint32_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    linea.cflag &= ~static_cast<std::uint32_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL: modem lines ignored, so a missing carrier never blocks or hangs up the port.
    linea.cflag |= tamano | paridad | parada | CREAD | CLOCAL;
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
        linea.cflag |= CRTSCTS;
    linea.baudios = dcb.BaudRate;
    return true;
}

void lineaADcb(const LineaTermios &linea, DCB &dcb)
{
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = linea.baudios;
    dcb.fBinary = 1;
    dcb.fParity = (linea.iflag & INPCK) != 0;
    const bool rtscts = (linea.cflag & CRTSCTS) != 0;
    dcb.fOutxCtsFlow = rtscts;
    dcb.fRtsControl = rtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = (linea.iflag & IXON) != 0;
    dcb.fInX = (linea.iflag & IXOFF) != 0;
    switch (linea.cflag & CSIZE) {
    case CS5: dcb.ByteSize = 5; break;
    case CS6: dcb.ByteSize = 6; break;
    case CS7: dcb.ByteSize = 7; break;
    default: dcb.ByteSize = 8; break;
    }
    if (!(linea.cflag & PARENB))
        dcb.Parity = NOPARITY;
    else if (linea.cflag & CMSPAR)
        dcb.Parity = (linea.cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else
        dcb.Parity = (linea.cflag & PARODD) ? ODDPARITY : EVENPARITY;
    if (!(linea.cflag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits = dcb.ByteSize == 5 ? ONE5STOPBITS : TWOSTOPBITS;
    dcb.XonChar = static_cast<char>(linea.cc[VSTART]);
    dcb.XoffChar = static_cast<char>(linea.cc[VSTOP]);
}

COMMTIMEOUTS timeoutsDeLinea(const LineaTermios &l)
{
    COMMTIMEOUTS t{};
    const DWORD decimas = l.cc[VTIME];
    if (l.cc[VMIN] != 0)
        t.ReadIntervalTimeout = decimas * 100;
    else if (decimas == 0)
        t.ReadIntervalTimeout = MAXDWORD;
    else
        t.ReadTotalTimeoutConstant = decimas * 100;
    return t;
}

namespace {

// Rounded up, at least one tenth, at most 255; in 64 bits, so that a time
// near 2^32 ms does not wrap into a short one.
std::uint8_t decimasDe(DWORD ms)
{
    const std::uint64_t d = (std::uint64_t{ms} + 99) / 100;
    return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(d, 1, 255));
}

} // namespace

void timeoutsALinea(const COMMTIMEOUTS &t, LineaTermios &l)
{
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
        && t.ReadTotalTimeoutConstant == 0) {
        l.cc[VMIN] = 0;
        l.cc[VTIME] = 0;
    } else if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
        l.cc[VMIN] = 0;
        l.cc[VTIME] = decimasDe(t.ReadTotalTimeoutConstant);
    } else {
        l.cc[VMIN] = 1;
        l.cc[VTIME] = t.ReadIntervalTimeout == 0 ? 0 : decimasDe(t.ReadIntervalTimeout);
    }
}
