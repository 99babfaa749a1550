#include "Comm.h"
#include "DcbTermios.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

thread_local DWORD t_ultimoError = 0;

// What a HANDLE points at. The read-ahead lets one system call serve many
// one-byte reads; only the thread that reads touches it, except PurgeComm,
// which the owner calls while no read is under way.
struct Puerto {
    int fd = -1;
    bool exclusivo = false;
    COMMTIMEOUTS timeouts{};
    std::size_t inicio = 0;
    std::size_t fin = 0;
    unsigned char adelanto[4096];
};

Puerto *puertoDe(HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return nullptr;
    return static_cast<Puerto *>(h);
}

BOOL fallo(int codigo)
{
    SetLastError(static_cast<DWORD>(codigo));
    return FALSE;
}

long long ahoraMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The device keeps its read timing in VMIN/VTIME (tenths of a second), so
// timeouts found at open are read from there and those set are left there.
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

std::uint8_t decimasDe(DWORD ms)
{
    const DWORD d = (ms + 99) / 100;
    return static_cast<std::uint8_t>(d == 0 ? 1 : (d > 255 ? 255 : d));
}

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

std::size_t entregar(Puerto &p, unsigned char *destino, std::size_t cuanto)
{
    const std::size_t n = std::min(cuanto, p.fin - p.inicio);
    std::memcpy(destino, p.adelanto + p.inicio, n);
    p.inicio += n;
    return n;
}

} // namespace

DWORD GetLastError()
{
    return t_ultimoError;
}

void SetLastError(DWORD codigo)
{
    t_ultimoError = codigo;
}

std::string describirError(DWORD codigo)
{
    return std::strerror(static_cast<int>(codigo));
}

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
    if (dcb.BaudRate == 0) {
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

// Opens only existing terminal devices; share mode 0 makes the use exclusive.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   SECURITY_ATTRIBUTES *, DWORD dwCreationDisposition, DWORD, HANDLE)
{
    if (dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(EINVAL);
        return INVALID_HANDLE_VALUE;
    }
    const std::string ruta = rutaDispositivo(lpFileName != nullptr ? lpFileName : "");
    if (ruta.empty()) {
        SetLastError(ENOENT);
        return INVALID_HANDLE_VALUE;
    }
    const bool lee = (dwDesiredAccess & GENERIC_READ) != 0;
    const bool escribe = (dwDesiredAccess & GENERIC_WRITE) != 0;
    const int acceso = lee && escribe ? O_RDWR : (escribe ? O_WRONLY : O_RDONLY);
    const int fd = ::open(ruta.c_str(), acceso | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return INVALID_HANDLE_VALUE;
    }
    auto rechazar = [fd](int codigo) {
        ::close(fd);
        SetLastError(static_cast<DWORD>(codigo));
        return INVALID_HANDLE_VALUE;
    };
    if (!::isatty(fd))
        return rechazar(ENOTTY);

    auto *p = new Puerto;
    p->fd = fd;
    if (dwShareMode == 0) {
        // TIOCEXCL refuses further opens only to non-root users; the lock
        // refuses them to everyone, root and this very process included.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            delete p;
            return rechazar(errno == EWOULDBLOCK ? EBUSY : errno);
        }
        if (::ioctl(fd, TIOCEXCL) != 0) {
            delete p;
            return rechazar(errno);
        }
        p->exclusivo = true;
    }
    LineaTermios linea;
    if (!leerLinea(fd, linea)) {
        const int codigo = errno;
        if (p->exclusivo)
            ::ioctl(fd, TIOCNXCL);
        delete p;
        return rechazar(codigo);
    }
    p->timeouts = timeoutsDeLinea(linea);
    return p;
}

// Reports the timeouts this handle reads with.
BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS *lpCommTimeouts)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr || lpCommTimeouts == nullptr)
        return fallo(p == nullptr ? EBADF : EINVAL);
    *lpCommTimeouts = p->timeouts;
    return TRUE;
}

// Fails, keeping the old timeouts, when the device refuses the change (it is gone).
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS *lpCommTimeouts)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr || lpCommTimeouts == nullptr)
        return fallo(p == nullptr ? EBADF : EINVAL);
    LineaTermios linea;
    if (!leerLinea(p->fd, linea))
        return fallo(errno);
    timeoutsALinea(*lpCommTimeouts, linea);
    if (!aplicarLinea(p->fd, linea))
        return fallo(errno);
    p->timeouts = *lpCommTimeouts;
    return TRUE;
}

// Fills the record from the device's current line state.
BOOL GetCommState(HANDLE hFile, DCB *lpDCB)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr || lpDCB == nullptr)
        return fallo(p == nullptr ? EBADF : EINVAL);
    LineaTermios linea;
    if (!leerLinea(p->fd, linea))
        return fallo(errno);
    lineaADcb(linea, *lpDCB);
    return TRUE;
}

namespace {

bool leerEntero(const char *&c, unsigned long maximo, unsigned long &valor)
{
    if (*c < '0' || *c > '9')
        return false;
    valor = 0;
    for (; *c >= '0' && *c <= '9'; ++c) {
        valor = valor * 10 + static_cast<unsigned long>(*c - '0');
        if (valor > maximo)
            return false;
    }
    return true;
}

} // namespace

// Only the comma form "speed,parity,data,stop" that this program builds.
BOOL BuildCommDCBA(LPCSTR lpDef, DCB *lpDCB)
{
    constexpr std::size_t kLargoMaximo = 64;
    if (lpDef == nullptr || lpDCB == nullptr || ::strnlen(lpDef, kLargoMaximo + 1) > kLargoMaximo)
        return fallo(EINVAL);

    const char *c = lpDef;
    unsigned long velocidad = 0;
    unsigned long datos = 0;
    if (!leerEntero(c, 4000000, velocidad) || velocidad == 0 || *c++ != ',')
        return fallo(EINVAL);

    BYTE paridad = 0;
    switch (*c++) {
    case 'N': case 'n': paridad = NOPARITY; break;
    case 'E': case 'e': paridad = EVENPARITY; break;
    case 'O': case 'o': paridad = ODDPARITY; break;
    case 'M': case 'm': paridad = MARKPARITY; break;
    case 'S': case 's': paridad = SPACEPARITY; break;
    default: return fallo(EINVAL);
    }
    if (*c++ != ',' || !leerEntero(c, 8, datos) || datos < 5 || *c++ != ',')
        return fallo(EINVAL);

    // The point is written by the program, never taken from the locale.
    BYTE parada = 0;
    if (std::strcmp(c, "1") == 0)
        parada = ONESTOPBIT;
    else if (std::strcmp(c, "1.5") == 0)
        parada = ONE5STOPBITS;
    else if (std::strcmp(c, "2") == 0)
        parada = TWOSTOPBITS;
    else
        return fallo(EINVAL);

    lpDCB->BaudRate = static_cast<DWORD>(velocidad);
    lpDCB->Parity = paridad;
    lpDCB->fParity = paridad != NOPARITY;
    lpDCB->ByteSize = static_cast<BYTE>(datos);
    lpDCB->StopBits = parada;
    lpDCB->fOutX = 0;
    lpDCB->fInX = 0;
    lpDCB->fOutxCtsFlow = 0;
    lpDCB->fOutxDsrFlow = 0;
    lpDCB->fDsrSensitivity = 0;
    lpDCB->fDtrControl = DTR_CONTROL_ENABLE;
    lpDCB->fRtsControl = RTS_CONTROL_ENABLE;
    return TRUE;
}

// Applies through the ioctl and reads back: glibc's tcsetattr reports EINVAL
// whenever the kernel ignored a part, as a pseudo-terminal does with data
// bits and parity, so its result says nothing about what the line does.
BOOL SetCommState(HANDLE hFile, DCB *lpDCB)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr || lpDCB == nullptr)
        return fallo(p == nullptr ? EBADF : EINVAL);
    LineaTermios linea;
    if (!leerLinea(p->fd, linea))
        return fallo(errno);
    if (!dcbALinea(*lpDCB, linea))
        return fallo(errno);
    if (!aplicarLinea(p->fd, linea))
        return fallo(errno);

    LineaTermios aplicada;
    if (!leerLinea(p->fd, aplicada))
        return fallo(errno);
    constexpr std::uint32_t kCrudo = ICANON | ECHO | ISIG;
    const bool crudo = (aplicada.lflag & kCrudo) == 0 && (aplicada.oflag & OPOST) == 0
                       && (aplicada.cflag & CREAD) != 0;
    // A UART may round the divisor (56000 becomes 57600 on a 16550); only a
    // speed far from the one asked for is a refusal.
    const double pedida = linea.baudios;
    const double diferencia = aplicada.baudios > pedida ? aplicada.baudios - pedida
                                                         : pedida - aplicada.baudios;
    if (!crudo || diferencia > pedida * 0.05)
        return fallo(EINVAL);
    return TRUE;
}

// PURGE_RXABORT and PURGE_TXABORT abort overlapped operations; this program
// has none, so they do nothing.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(EBADF);
    if (dwFlags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return fallo(EINVAL);
    if (dwFlags & PURGE_RXCLEAR) {
        p->inicio = p->fin = 0;
        if (::tcflush(p->fd, TCIFLUSH) != 0)
            return fallo(errno);
    }
    if ((dwFlags & PURGE_TXCLEAR) && ::tcflush(p->fd, TCOFLUSH) != 0)
        return fallo(errno);
    return TRUE;
}

// Returns as the timeouts say; reads ahead up to 4096 bytes so that a burst
// costs one system call, not one per byte.
BOOL ReadFile(HANDLE hFile, void *lpBuffer, DWORD nNumberOfBytesToRead,
              DWORD *lpNumberOfBytesRead, void *lpOverlapped)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(EBADF);
    if (lpNumberOfBytesRead == nullptr || lpOverlapped != nullptr
        || (lpBuffer == nullptr && nNumberOfBytesToRead != 0))
        return fallo(EINVAL);
    auto *destino = static_cast<unsigned char *>(lpBuffer);
    std::size_t hechos = entregar(*p, destino, nNumberOfBytesToRead);
    *lpNumberOfBytesRead = static_cast<DWORD>(hechos);
    const COMMTIMEOUTS &t = p->timeouts;
    if (hechos == nNumberOfBytesToRead || (hechos > 0 && t.ReadIntervalTimeout == MAXDWORD))
        return TRUE;

    const bool alInstante = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
                            && t.ReadTotalTimeoutConstant == 0;
    // MAXDWORD interval and multiplier: back with whatever arrives first.
    const bool loQueHaya = t.ReadIntervalTimeout == MAXDWORD
                           && t.ReadTotalTimeoutMultiplier == MAXDWORD;
    const bool conTotal = !alInstante
                          && (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0);
    const long long total = loQueHaya ? t.ReadTotalTimeoutConstant
                                      : static_cast<long long>(t.ReadTotalTimeoutMultiplier)
                                                * nNumberOfBytesToRead
                                            + t.ReadTotalTimeoutConstant;
    const long long limite = ahoraMs() + total;
    const bool conIntervalo = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
    long long limiteIntervalo = 0;

    for (;;) {
        int espera = -1;
        if (alInstante) {
            espera = 0;
        } else {
            long long resto = -1;
            if (conTotal)
                resto = std::max(0LL, limite - ahoraMs());
            if (conIntervalo && hechos > 0) {
                const long long r = std::max(0LL, limiteIntervalo - ahoraMs());
                resto = resto < 0 ? r : std::min(resto, r);
            }
            espera = resto < 0 ? -1 : static_cast<int>(resto);
        }
        pollfd pfd{p->fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, espera);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return hechos > 0 ? TRUE : fallo(errno);
        }
        if (r == 0)
            return TRUE; // timed out with what there is
        if (pfd.revents & POLLIN) {
            const ssize_t n = ::read(p->fd, p->adelanto, sizeof p->adelanto);
            if (n > 0) {
                p->inicio = 0;
                p->fin = static_cast<std::size_t>(n);
                hechos += entregar(*p, destino + hechos, nNumberOfBytesToRead - hechos);
                *lpNumberOfBytesRead = static_cast<DWORD>(hechos);
                if (hechos == nNumberOfBytesToRead || loQueHaya || alInstante)
                    return TRUE;
                limiteIntervalo = ahoraMs() + t.ReadIntervalTimeout;
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // 0 is end of file: the other end hung up.
            const int codigo = n == 0 ? EIO : errno;
            return hechos > 0 ? TRUE : fallo(codigo);
        }
        // Hang-up or error without data: the device is gone.
        return hechos > 0 ? TRUE : fallo((pfd.revents & POLLNVAL) ? EBADF : EIO);
    }
}

// Never blocks: when the output buffer is full the byte is refused (EAGAIN).
BOOL TransmitCommChar(HANDLE hFile, char cChar)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(EBADF);
    for (;;) {
        const ssize_t n = ::write(p->fd, &cChar, 1);
        if (n == 1)
            return TRUE;
        if (n < 0 && errno == EINTR)
            continue;
        return fallo(n < 0 ? errno : EAGAIN);
    }
}

DWORD leidosPorAdelantado(HANDLE hFile)
{
    const Puerto *p = puertoDe(hFile);
    return p == nullptr ? 0 : static_cast<DWORD>(p->fin - p->inicio);
}

// On a pseudo-terminal TIOCEXCL outlives the descriptor, so it is cleared first.
BOOL CloseHandle(HANDLE hObject)
{
    Puerto *p = puertoDe(hObject);
    if (p == nullptr)
        return fallo(EBADF);
    if (p->exclusivo) {
        (void)::ioctl(p->fd, TIOCNXCL); // the device may be gone; closing goes on
        (void)::flock(p->fd, LOCK_UN);
    }
    const int r = ::close(p->fd);
    const int codigo = errno;
    delete p;
    return r == 0 ? TRUE : fallo(codigo);
}
