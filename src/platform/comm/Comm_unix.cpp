#include "Comm.h"
#include "DcbTermios.h"
#include "Puerto_unix.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace comm;

namespace {

// Handles are checked ids, never pointers: a slot of a fixed table in the
// low bits, the generation of its current port above them. A stale or
// foreign handle then fails as on Windows, instead of reaching freed memory,
// and the lookup the worker makes for every byte is one atomic load.
// Generations stay below the top bit, so no handle is INVALID_HANDLE_VALUE,
// and above 0, so none is null.
constexpr unsigned kBitsRanura = 6;
constexpr std::size_t kRanuras = std::size_t{1} << kBitsRanura; // ports open at once
constexpr std::uintptr_t kGeneracionMaxima = ~std::uintptr_t{0} >> (kBitsRanura + 1);

struct Ranura {
    std::atomic<bool> ocupada{false};
    std::atomic<std::uintptr_t> generacion{0}; // 0 while no handle is live here
    Puerto *puerto = nullptr; // written before generacion names it
};

Ranura g_ranuras[kRanuras];
std::atomic<std::uintptr_t> g_generaciones{0};

HANDLE darAlta(Puerto *p)
{
    for (std::size_t i = 0; i < kRanuras; ++i) {
        bool libre = false;
        Ranura &r = g_ranuras[i];
        if (!r.ocupada.compare_exchange_strong(libre, true))
            continue;
        const std::uintptr_t generacion = g_generaciones.fetch_add(1) % kGeneracionMaxima + 1;
        r.puerto = p;
        r.generacion.store(generacion, std::memory_order_release);
        return reinterpret_cast<HANDLE>(generacion << kBitsRanura | i);
    }
    return nullptr;
}

Ranura &ranuraDe(HANDLE h, std::uintptr_t &generacion)
{
    const auto id = reinterpret_cast<std::uintptr_t>(h);
    generacion = id >> kBitsRanura;
    return g_ranuras[id & (kRanuras - 1)];
}

// The handle stops naming its port: of two closes of one handle, one wins.
Puerto *darBaja(HANDLE h)
{
    std::uintptr_t generacion = 0;
    Ranura &r = ranuraDe(h, generacion);
    if (generacion == 0 || !r.generacion.compare_exchange_strong(generacion, 0))
        return nullptr;
    Puerto *p = r.puerto;
    r.ocupada.store(false, std::memory_order_release);
    return p;
}

} // namespace

Puerto *comm::puertoDe(HANDLE h)
{
    std::uintptr_t generacion = 0;
    const Ranura &r = ranuraDe(h, generacion);
    if (generacion == 0 || r.generacion.load(std::memory_order_acquire) != generacion)
        return nullptr;
    return r.puerto;
}

BOOL comm::fallo(int codigo)
{
    SetLastError(static_cast<DWORD>(codigo));
    return FALSE;
}

Puerto *comm::puertoYRegistro(HANDLE h, const void *registro)
{
    Puerto *p = puertoDe(h);
    if (p == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (registro == nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    return p;
}

namespace {

long long ahoraMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

std::size_t entregar(Puerto &p, unsigned char *destino, std::size_t cuanto)
{
    const std::size_t n = std::min(cuanto, p.fin - p.inicio);
    std::memcpy(destino, p.adelanto + p.inicio, n);
    p.inicio += n;
    return n;
}

} // namespace

// Opens only existing terminal devices; share mode 0 makes the use exclusive
// as far as Linux allows (see below).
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
    bool exclusivo = false;
    auto rechazar = [fd, &exclusivo](int codigo) {
        if (exclusivo)
            (void)::ioctl(fd, TIOCNXCL); // it outlives the descriptor on a pty
        ::close(fd);
        SetLastError(static_cast<DWORD>(codigo));
        return INVALID_HANDLE_VALUE;
    };

    // Only a terminal has a line state, so reading it is the terminal check.
    // A device that hung up since the open answers EIO: that, not "not a
    // terminal", is the reason.
    LineaTermios linea;
    if (!leerLinea(fd, linea))
        return rechazar(errno == EIO ? EIO : ENOTTY);

    if (dwShareMode == 0) {
        // What Linux offers, and what its serial tools do: the lock refuses
        // every other holder of the same lock, root and this very process
        // included; TIOCEXCL then refuses any further open to non-root users.
        // A root program that takes no lock still opens the port, and a
        // program that opened it before us without a lock keeps it.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            return rechazar(errno == EWOULDBLOCK ? EBUSY : errno);
        if (::ioctl(fd, TIOCEXCL) != 0)
            return rechazar(errno);
        exclusivo = true;
    }
    // Opened without blocking, so that a missing carrier cannot hold up the
    // open; from now on reads block, and wait as the device's VMIN/VTIME
    // say. TransmitCommChar asks for room before it writes.
    const int estado = ::fcntl(fd, F_GETFL);
    if (estado < 0 || ::fcntl(fd, F_SETFL, estado & ~O_NONBLOCK) != 0)
        return rechazar(errno);

    auto *p = new Puerto;
    p->fd = fd;
    p->exclusivo = exclusivo;
    p->timeouts = p->timeoutsHallados = timeoutsDeLinea(linea);
    p->vmin = p->vminHallado = linea.cc[VMIN];
    p->vtime = p->vtimeHallado = linea.cc[VTIME];
    const HANDLE h = darAlta(p);
    if (h == nullptr) {
        delete p;
        return rechazar(EMFILE); // as many ports open as the table holds
    }
    return h;
}

// Reports the timeouts this handle reads with.
BOOL GetCommTimeouts(HANDLE hFile, COMMTIMEOUTS *lpCommTimeouts)
{
    Puerto *p = puertoYRegistro(hFile, lpCommTimeouts);
    if (p == nullptr)
        return FALSE;
    *lpCommTimeouts = p->timeouts;
    return TRUE;
}

// Fails, keeping the old timeouts, when the device refuses the change (it is gone).
BOOL SetCommTimeouts(HANDLE hFile, const COMMTIMEOUTS *lpCommTimeouts)
{
    Puerto *p = puertoYRegistro(hFile, lpCommTimeouts);
    if (p == nullptr)
        return FALSE;
    LineaTermios linea;
    if (!leerLinea(p->fd, linea))
        return fallo(errno);
    const COMMTIMEOUTS &t = *lpCommTimeouts;
    const COMMTIMEOUTS &h = p->timeoutsHallados;
    if (t.ReadIntervalTimeout == h.ReadIntervalTimeout
        && t.ReadTotalTimeoutMultiplier == h.ReadTotalTimeoutMultiplier
        && t.ReadTotalTimeoutConstant == h.ReadTotalTimeoutConstant) {
        linea.cc[VMIN] = p->vminHallado;
        linea.cc[VTIME] = p->vtimeHallado;
    } else {
        timeoutsALinea(t, linea);
    }
    if (!aplicarLinea(p->fd, linea))
        return fallo(errno);
    p->timeouts = *lpCommTimeouts;
    p->vmin = linea.cc[VMIN];
    p->vtime = linea.cc[VTIME];
    return TRUE;
}

// Fills the record from the device's current line state.
BOOL GetCommState(HANDLE hFile, DCB *lpDCB)
{
    Puerto *p = puertoYRegistro(hFile, lpDCB);
    if (p == nullptr)
        return FALSE;
    LineaTermios linea;
    if (!leerLinea(p->fd, linea))
        return fallo(errno);
    lineaADcb(linea, *lpDCB);
    return TRUE;
}

// Applies through the ioctl and reads back: glibc's tcsetattr reports EINVAL
// whenever the kernel ignored a part, as a pseudo-terminal does with data
// bits and parity, so its result says nothing about what the line does.
BOOL SetCommState(HANDLE hFile, DCB *lpDCB)
{
    Puerto *p = puertoYRegistro(hFile, lpDCB);
    if (p == nullptr)
        return FALSE;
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
    return aplicarLineasDeControl(p->fd, *lpDCB) ? TRUE : fallo(errno);
}

// PURGE_RXABORT and PURGE_TXABORT abort overlapped operations; this program
// has none, so they do nothing.
BOOL PurgeComm(HANDLE hFile, DWORD dwFlags)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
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

namespace {

// A one-byte read whose only timeout is a total in whole tenths of a second,
// which the device holds as VTIME with VMIN 0: the device itself waits, and a
// wake-up costs one system call.
bool esperaElDispositivo(const Puerto &p)
{
    const COMMTIMEOUTS &t = p.timeouts;
    return t.ReadIntervalTimeout == 0 && t.ReadTotalTimeoutMultiplier == 0 && p.vmin == 0 && p.vtime != 0
           && t.ReadTotalTimeoutConstant == DWORD{p.vtime} * 100;
}

// The blocking read of such a wait; -1 when the descriptor turned out not
// to block, so the caller must wait by itself.
int leerConVtime(Puerto &p, unsigned char *destino, DWORD *leidos)
{
    for (;;) {
        const ssize_t n = ::read(p.fd, p.adelanto, sizeof p.adelanto);
        if (n > 0) {
            p.inicio = 0;
            p.fin = static_cast<std::size_t>(n);
            *leidos = static_cast<DWORD>(entregar(p, destino, 1));
            return TRUE;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return -1;
        if (n < 0)
            return fallo(errno); // EIO: a pseudo-terminal whose other end is gone
        // Nothing: the time ran out, or the device hung up, which reads as
        // nothing too. Only the second leaves a hang-up or an error to see.
        pollfd pfd{p.fd, 0, 0};
        if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)))
            return fallo((pfd.revents & POLLNVAL) ? EBADF : EIO);
        return TRUE;
    }
}

} // namespace

// Returns as the timeouts say; reads ahead up to 4096 bytes so that a burst
// costs one system call, not one per byte.
BOOL ReadFile(HANDLE hFile, void *lpBuffer, DWORD nNumberOfBytesToRead,
              DWORD *lpNumberOfBytesRead, void *lpOverlapped)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    if (lpNumberOfBytesRead == nullptr || lpOverlapped != nullptr
        || (lpBuffer == nullptr && nNumberOfBytesToRead != 0))
        return fallo(EINVAL);
    auto *destino = static_cast<unsigned char *>(lpBuffer);
    std::size_t hechos = entregar(*p, destino, nNumberOfBytesToRead);
    *lpNumberOfBytesRead = static_cast<DWORD>(hechos);
    const COMMTIMEOUTS &t = p->timeouts;
    if (hechos == nNumberOfBytesToRead || (hechos > 0 && t.ReadIntervalTimeout == MAXDWORD))
        return TRUE;

    const bool conEnvio = p->esperaConEnvio.load(std::memory_order_acquire);
    if (!conEnvio && nNumberOfBytesToRead == 1 && esperaElDispositivo(*p)) {
        const int r = leerConVtime(*p, destino, lpNumberOfBytesRead);
        if (r >= 0)
            return r;
    }
    const int aviso = conEnvio ? p->aviso.load(std::memory_order_acquire) : -1;

    const bool alInstante = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0
                            && t.ReadTotalTimeoutConstant == 0;
    // MAXDWORD interval and multiplier: back with whatever arrives first.
    const bool loQueHaya = t.ReadIntervalTimeout == MAXDWORD
                           && t.ReadTotalTimeoutMultiplier == MAXDWORD;
    const bool conTotal = !alInstante
                          && (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0);
    // In 64 bits without sign: a multiplier and a count near 2^32 each must
    // not wrap into a short wait. Anything past a few thousand years is forever.
    const std::uint64_t total = loQueHaya ? t.ReadTotalTimeoutConstant
                                          : std::uint64_t{t.ReadTotalTimeoutMultiplier}
                                                    * nNumberOfBytesToRead
                                                + t.ReadTotalTimeoutConstant;
    constexpr std::uint64_t kPorSiempre = std::uint64_t{1} << 52;
    const long long limite = ahoraMs() + static_cast<long long>(std::min(total, kPorSiempre));
    const bool conIntervalo = t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD;
    long long limiteIntervalo = 0;
    // With VMIN above 1 a blocking read would wait for that many bytes:
    // then only as many as are there are asked for.
    const bool soloLosQueHay = p->vmin > 1;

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
            espera = resto < 0 ? -1 : static_cast<int>(std::min<long long>(resto, INT_MAX));
        }
        // Bytes waiting to be sent end the wait once the line has room for one.
        const bool enviar = aviso >= 0 && p->envioPendiente.load(std::memory_order_acquire);
        pollfd pfd[2] = {{p->fd, static_cast<short>(POLLIN | (enviar ? POLLOUT : 0)), 0}, {aviso, POLLIN, 0}};
        const int r = ::poll(pfd, aviso >= 0 ? 2 : 1, espera);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return hechos > 0 ? TRUE : fallo(errno);
        }
        if (r == 0)
            return TRUE; // timed out with what there is
        if (pfd[1].revents & POLLIN) {
            // Bytes were queued: look again, now for room to send them too.
            std::uint64_t cuenta = 0;
            (void)!::read(aviso, &cuenta, sizeof cuenta); // EAGAIN: nothing left to take
            if (!(pfd[0].revents & (POLLIN | POLLOUT)))
                continue;
        }
        if (pfd[0].revents & POLLIN) {
            int disponibles = static_cast<int>(sizeof p->adelanto);
            if (soloLosQueHay && ::ioctl(p->fd, FIONREAD, &disponibles) != 0)
                disponibles = 1;
            const ssize_t n = ::read(p->fd, p->adelanto,
                                     std::clamp<std::size_t>(std::size_t(disponibles), 1, sizeof p->adelanto));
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
        if ((pfd[0].revents & POLLOUT) && !(pfd[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return TRUE; // room for the next byte to send
        // Hang-up or error without data: the device is gone.
        return hechos > 0 ? TRUE : fallo((pfd[0].revents & POLLNVAL) ? EBADF : EIO);
    }
}

// Never blocks: when the output buffer has no room the byte is refused
// (EAGAIN). The descriptor blocks, for the reads' sake, so room is asked
// for first; it stays there for the one byte as long as nothing else writes
// to the device meanwhile.
BOOL TransmitCommChar(HANDLE hFile, char cChar)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    for (;;) {
        pollfd pfd{p->fd, POLLOUT, 0};
        const int r = ::poll(&pfd, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return fallo(errno);
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
            return fallo((pfd.revents & POLLNVAL) ? EBADF : EIO);
        if (!(pfd.revents & POLLOUT))
            return fallo(EAGAIN);
        const ssize_t n = ::write(p->fd, &cChar, 1);
        if (n == 1)
            return TRUE;
        if (n < 0 && errno == EINTR)
            continue;
        return fallo(n < 0 ? errno : EAGAIN);
    }
}

namespace {

void despertarLector(const Puerto &p)
{
    const std::uint64_t uno = 1;
    // Fails only when the counter is full, which ends the wait all the same.
    (void)!::write(p.aviso.load(std::memory_order_acquire), &uno, sizeof uno);
}

} // namespace

BOOL esperarTambienEnvio(HANDLE hFile, BOOL activa)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    if (activa && p->aviso.load() < 0) {
        const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0)
            return fallo(errno);
        p->aviso.store(fd, std::memory_order_release);
    }
    p->esperaConEnvio.store(activa != FALSE, std::memory_order_release);
    // Bytes queued before: a wait under way ends for them too.
    if (activa && p->envioPendiente.load(std::memory_order_acquire))
        despertarLector(*p);
    return TRUE;
}

BOOL avisarEnvioPendiente(HANDLE hFile, BOOL pendiente)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    const bool antes = p->envioPendiente.exchange(pendiente != FALSE, std::memory_order_acq_rel);
    if (pendiente && !antes && p->esperaConEnvio.load(std::memory_order_acquire))
        despertarLector(*p);
    return TRUE;
}

BOOL sinSitioParaEnviar(DWORD codigo)
{
    return codigo == EAGAIN ? TRUE : FALSE;
}

DWORD leidosPorAdelantado(HANDLE hFile)
{
    const Puerto *p = puertoDe(hFile);
    return p == nullptr ? 0 : static_cast<DWORD>(p->fin - p->inicio);
}

// On a pseudo-terminal TIOCEXCL outlives the descriptor, so it is cleared first.
BOOL CloseHandle(HANDLE hObject)
{
    Puerto *p = darBaja(hObject);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    soltarEspera(*p); // a wait on the modem lines must not outlive the port
    if (p->exclusivo) {
        (void)::ioctl(p->fd, TIOCNXCL); // the device may be gone; closing goes on
        (void)::flock(p->fd, LOCK_UN);
    }
    const int r = ::close(p->fd);
    const int codigo = errno;
    if (p->aviso.load() >= 0)
        ::close(p->aviso.load());
    delete p;
    return r == 0 ? TRUE : fallo(codigo);
}
