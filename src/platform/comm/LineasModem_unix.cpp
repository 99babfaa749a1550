// DTR, RTS, BREAK and the modem lines, over the terminal ioctls.
#include "Comm.h"
#include "Puerto_unix.h"
#include "Termios2.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>

using namespace comm;

namespace {

constexpr int kEntradas = TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;
constexpr DWORD kEventosDeModem = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
// A driver without TIOCMIWAIT has its lines read this often: a change shows
// within this time, at a few dozen system calls a second.
constexpr int kSondeoMs = 25;

int lineasDe(DWORD eventos)
{
    return ((eventos & EV_CTS) ? TIOCM_CTS : 0) | ((eventos & EV_DSR) ? TIOCM_DSR : 0)
           | ((eventos & EV_RLSD) ? TIOCM_CAR : 0) | ((eventos & EV_RING) ? TIOCM_RNG : 0);
}

DWORD eventosDe(int lineas)
{
    return ((lineas & TIOCM_CTS) ? EV_CTS : 0) | ((lineas & TIOCM_DSR) ? EV_DSR : 0)
           | ((lineas & TIOCM_CAR) ? EV_RLSD : 0) | ((lineas & TIOCM_RNG) ? EV_RING : 0);
}

// ENOTTY: the driver has no such request; EINVAL: it has it, not for this device.
bool noLaTiene(int codigo)
{
    return codigo == ENOTTY || codigo == EINVAL;
}

bool leerEntradas(int fd, int &lineas)
{
    if (::ioctl(fd, TIOCMGET, &lineas) != 0)
        return false;
    lineas &= kEntradas;
    return true;
}

// The signal that ends a wait in the kernel. Its handler does nothing: it
// is there so that the wait returns EINTR (no SA_RESTART), where SIGURG's
// default would let it sleep on. Nothing else here sends SIGURG.
void nada(int) {}

void prepararSenal()
{
    static std::once_flag hecho;
    std::call_once(hecho, [] {
        struct sigaction accion {};
        accion.sa_handler = nada;
        sigemptyset(&accion.sa_mask);
        ::sigaction(SIGURG, &accion, nullptr);
    });
    sigset_t senal;
    sigemptyset(&senal);
    sigaddset(&senal, SIGURG);
    ::pthread_sigmask(SIG_UNBLOCK, &senal, nullptr);
}

BOOL esperarCambio(Puerto &p, DWORD mascara, unsigned serie, DWORD &eventos)
{
    const int lineas = lineasDe(mascara);
    for (;;) {
        if (p.cambiosDeMascara.load() != serie)
            return TRUE; // released by SetCommMask: no event
        int ahora = 0;
        if (!leerEntradas(p.fd, ahora))
            return fallo(errno);
        int antes = p.referencia.load();
        if (antes < 0) {
            antes = ahora;
            p.referencia.store(ahora);
        }
        if (const int cambio = (ahora ^ antes) & lineas) {
            p.referencia.store(ahora);
            eventos = eventosDe(cambio);
            return TRUE;
        }
        if (p.sondear.load()) {
            (void)::poll(nullptr, 0, kSondeoMs); // a signal ends it early, to the same effect
            continue;
        }
        // The kernel compares with the lines as they are when it begins to
        // wait: a change in the microseconds since the reading above shows
        // at the next one.
        if (::ioctl(p.fd, TIOCMIWAIT, static_cast<unsigned long>(lineas)) == 0) {
            int despues = 0;
            if (!leerEntradas(p.fd, despues))
                return fallo(errno);
            p.referencia.store(despues);
            const int cambio = (despues ^ antes) & lineas;
            eventos = eventosDe(cambio != 0 ? cambio : lineas);
            return TRUE;
        }
        if (errno == EINTR)
            continue;
        if (!noLaTiene(errno))
            return fallo(errno); // EIO: the device hung up
        p.sondear.store(true);
    }
}

} // namespace

// Until the wait that began under the older mask has left. One just about
// to enter the kernel when the signal comes would sleep on through it, so
// the signal is sent again.
void comm::soltarEspera(Puerto &p)
{
    const unsigned serie = p.cambiosDeMascara.fetch_add(1) + 1;
    while (p.enEspera.load() && p.serieDeLaEspera.load() != serie) {
        (void)::pthread_kill(p.hiloEnEspera.load(), SIGURG); // it is alive until it leaves
        const timespec pausa{0, 200000};
        ::nanosleep(&pausa, nullptr);
    }
}

bool comm::aplicarLineasDeControl(int fd, const DCB &dcb)
{
    int lineas = 0;
    if (::ioctl(fd, TIOCMGET, &lineas) != 0)
        return noLaTiene(errno);
    int subir = 0;
    int bajar = 0;
    (dcb.fDtrControl == DTR_CONTROL_ENABLE ? subir : bajar) |= TIOCM_DTR;
    // Under RTS/CTS handshaking the driver moves RTS itself.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE)
        subir |= TIOCM_RTS;
    else if (dcb.fRtsControl == RTS_CONTROL_DISABLE)
        bajar |= TIOCM_RTS;
    // Only what changes: on a USB adapter each request is a transfer.
    subir &= ~lineas;
    bajar &= lineas;
    return (subir == 0 || ::ioctl(fd, TIOCMBIS, &subir) == 0) && (bajar == 0 || ::ioctl(fd, TIOCMBIC, &bajar) == 0);
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    unsigned long peticion = 0;
    int linea = 0;
    switch (dwFunc) {
    case SETDTR: peticion = TIOCMBIS; linea = TIOCM_DTR; break;
    case CLRDTR: peticion = TIOCMBIC; linea = TIOCM_DTR; break;
    case SETRTS:
    case CLRRTS: {
        LineaTermios l;
        if (!leerLinea(p->fd, l))
            return fallo(errno);
        if (l.cflag & CRTSCTS)
            return fallo(EINVAL);
        peticion = dwFunc == SETRTS ? TIOCMBIS : TIOCMBIC;
        linea = TIOCM_RTS;
        break;
    }
    case SETBREAK: return ::ioctl(p->fd, TIOCSBRK) == 0 ? TRUE : fallo(errno);
    case CLRBREAK: return ::ioctl(p->fd, TIOCCBRK) == 0 ? TRUE : fallo(errno);
    case SETXOFF: return ::tcflow(p->fd, TCOOFF) == 0 ? TRUE : fallo(errno);
    case SETXON: return ::tcflow(p->fd, TCOON) == 0 ? TRUE : fallo(errno);
    default: return fallo(EINVAL);
    }
    return ::ioctl(p->fd, peticion, &linea) == 0 ? TRUE : fallo(errno);
}

BOOL SetCommBreak(HANDLE hFile)
{
    return EscapeCommFunction(hFile, SETBREAK);
}

BOOL ClearCommBreak(HANDLE hFile)
{
    return EscapeCommFunction(hFile, CLRBREAK);
}

BOOL GetCommModemStatus(HANDLE hFile, DWORD *lpModemStat)
{
    Puerto *p = puertoYRegistro(hFile, lpModemStat);
    if (p == nullptr)
        return FALSE;
    int lineas = 0;
    if (!leerEntradas(p->fd, lineas))
        return fallo(errno);
    *lpModemStat = ((lineas & TIOCM_CTS) ? MS_CTS_ON : 0) | ((lineas & TIOCM_DSR) ? MS_DSR_ON : 0)
                   | ((lineas & TIOCM_RNG) ? MS_RING_ON : 0) | ((lineas & TIOCM_CAR) ? MS_RLSD_ON : 0);
    return TRUE;
}

BOOL SetCommMask(HANDLE hFile, DWORD dwEvtMask)
{
    Puerto *p = puertoDe(hFile);
    if (p == nullptr)
        return fallo(ERROR_INVALID_HANDLE);
    if (dwEvtMask & ~kEventosDeModem)
        return fallo(EINVAL);
    int lineas = -1;
    if (dwEvtMask != 0 && !leerEntradas(p->fd, lineas))
        lineas = -1; // the wait finds out, and fails as the device does
    p->referencia.store(lineas);
    p->mascara.store(dwEvtMask);
    soltarEspera(*p);
    return TRUE;
}

BOOL WaitCommEvent(HANDLE hFile, DWORD *lpEvtMask, void *lpOverlapped)
{
    Puerto *p = puertoYRegistro(hFile, lpEvtMask);
    if (p == nullptr)
        return FALSE;
    if (lpOverlapped != nullptr)
        return fallo(EINVAL);
    *lpEvtMask = 0;
    prepararSenal();
    p->hiloEnEspera.store(::pthread_self());
    p->enEspera.store(true);
    // Read after the wait shows, so that a SetCommMask either sees it and
    // wakes it, or changed the mask before these readings.
    const unsigned serie = p->cambiosDeMascara.load();
    p->serieDeLaEspera.store(serie);
    const DWORD mascara = p->mascara.load();
    const BOOL hecho = mascara == 0 ? fallo(EINVAL) : esperarCambio(*p, mascara, serie, *lpEvtMask);
    p->enEspera.store(false);
    return hecho;
}
