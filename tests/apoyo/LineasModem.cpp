/*
 * Answers modem-line requests for one device from a state held in memory. The program's ioctl
 * calls servir, which lets through the requests it knows when the descriptor is the served device,
 * and hands them to atender. TIOCMIWAIT goes on to esperar, which sleeps on an eventfd until
 * ponerEntradas changes an input, counts the change and writes to that eventfd. Line state,
 * counters and the log are shared between threads under m_mutex, which is released before any
 * sleep.
 */
#include "LineasModem.h"

#include "Averia.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// servirIoctl takes a plain function pointer, which carries no object, so the static servir finds
// its instance here.
std::atomic<LineasModem *> g_activa{nullptr};

// The position of a line in this table is also its index in m_cambios, so the two must keep the
// same order.
constexpr int kEntradas[] = {TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG};

} // namespace

LineasModem::LineasModem(const QString &ruta) : m_salidas(TIOCM_DTR | TIOCM_RTS)
{
    struct stat datos {};
    if (::stat(ruta.toLocal8Bit().constData(), &datos) != 0)
        throw std::runtime_error("stat of the served device failed");
    // The device number is compared rather than the path, so a descriptor opened through a link to
    // the device matches too.
    m_dispositivo = datos.st_rdev;
    m_aviso = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_reloj.start();
    // Set before the handler is installed, so that the first request offered already finds the
    // object. The destructor undoes the two in reverse.
    g_activa.store(this);
    servirIoctl(&LineasModem::servir);
}

LineasModem::~LineasModem()
{
    servirIoctl(nullptr);
    g_activa.store(nullptr);
    ::close(m_aviso);
}

bool LineasModem::servir(int fd, unsigned long peticion, void *argumento, int &resultado)
{
    switch (peticion) {
    case TIOCMGET: case TIOCMBIS: case TIOCMBIC: case TIOCMSET: case TIOCMIWAIT: case TIOCSBRK: case TIOCCBRK:
        break;
    default:
        return false;
    }
    LineasModem *activa = g_activa.load();
    if (activa == nullptr || !activa->esElDispositivo(fd))
        return false;
    resultado = activa->atender(peticion, argumento);
    return true;
}

bool LineasModem::esElDispositivo(int fd) const
{
    struct stat datos {};
    return ::fstat(fd, &datos) == 0 && S_ISCHR(datos.st_mode) && datos.st_rdev == m_dispositivo;
}

int LineasModem::atender(unsigned long peticion, void *argumento)
{
    // Handled before the lock is taken: esperar locks m_mutex itself, and a std::mutex cannot be
    // locked twice by one thread. This request carries its mask as the argument's value, where the
    // line requests below pass a pointer to an int.
    if (peticion == TIOCMIWAIT)
        return esperar(int(reinterpret_cast<std::uintptr_t>(argumento)));
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    if (peticion == m_rechazada && m_codigoRechazo != 0) {
        errno = m_codigoRechazo;
        return -1;
    }
    auto *lineas = static_cast<int *>(argumento);
    switch (peticion) {
    case TIOCMGET:
        ++m_lecturas;
        *lineas = m_entradas | m_salidas;
        return 0;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: {
        const int antes = m_salidas;
        const int pedidas = *lineas & (TIOCM_DTR | TIOCM_RTS);
        // With DTR and RTS up, a TIOCMBIC for RTS leaves DTR alone; antes and m_salidas then
        // differ only in RTS, so just "RTS-" is logged. Clearing RTS again changes nothing and
        // logs nothing.
        m_salidas = peticion == TIOCMSET ? pedidas : peticion == TIOCMBIS ? (antes | pedidas) : (antes & ~pedidas);
        const auto anotarCambio = [&](int linea, const char *sube, const char *baja) {
            if ((antes ^ m_salidas) & linea)
                anotar((m_salidas & linea) ? sube : baja);
        };
        anotarCambio(TIOCM_DTR, "DTR+", "DTR-");
        anotarCambio(TIOCM_RTS, "RTS+", "RTS-");
        return 0;
    }
    case TIOCSBRK:
    case TIOCCBRK:
        // A BREAK request that repeats the current state succeeds without being logged.
        if (m_break != (peticion == TIOCSBRK))
            anotar(peticion == TIOCSBRK ? "BREAK+" : "BREAK-");
        m_break = peticion == TIOCSBRK;
        return 0;
    default:
        errno = ENOTTY;
        return -1;
    }
}

// As the kernel: asleep until a line in the mask has changed since the call
// began, or a signal comes.
int LineasModem::esperar(int lineas)
{
    int desde[4] = {};
    {
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        ++m_esperas;
        if (m_sinEspera) {
            errno = ENOTTY;
            return -1;
        }
        // Change counts are remembered instead of line levels, so a line that rises and falls
        // again before this thread runs still ends the wait.
        std::copy(std::begin(m_cambios), std::end(m_cambios), desde);
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> cerrojo(m_mutex);
            for (int i = 0; i < 4; ++i) {
                if ((lineas & kEntradas[i]) && m_cambios[i] != desde[i])
                    return 0;
            }
        }
        // The eventfd stays readable until it is read, so a change made after the check above but
        // before this poll still wakes it.
        pollfd p{m_aviso, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0 && errno == EINTR)
            return -1;
        // The read sets the eventfd back to zero; left unread, it would make every later poll
        // return at once and turn the wait into a busy loop.
        std::uint64_t cuenta = 0;
        (void)!::read(m_aviso, &cuenta, sizeof cuenta); // another waiter may have taken it
    }
}

void LineasModem::ponerEntradas(int tiocm)
{
    {
        std::lock_guard<std::mutex> cerrojo(m_mutex);
        tiocm &= TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_RNG;
        for (int i = 0; i < 4; ++i) {
            // Only lines whose level differs are counted. Going from CTS to CTS and DSR raises the
            // DSR count alone, so a waiter for CTS is woken, finds its count unchanged and sleeps
            // again.
            if ((m_entradas ^ tiocm) & kEntradas[i])
                ++m_cambios[i];
        }
        m_entradas = tiocm;
    }
    const std::uint64_t uno = 1;
    (void)!::write(m_aviso, &uno, sizeof uno);
}

int LineasModem::salidas() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_salidas;
}

void LineasModem::ponerSalidas(int tiocm)
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    // Set directly, without anotar, so the test's own changes do not appear among the program's
    // requests.
    m_salidas = tiocm & (TIOCM_DTR | TIOCM_RTS);
}

bool LineasModem::enBreak() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_break;
}

QStringList LineasModem::peticiones() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_peticiones;
}

QList<qint64> LineasModem::instantes() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_instantes;
}

void LineasModem::olvidarPeticiones()
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    m_peticiones.clear();
    m_instantes.clear();
}

void LineasModem::rechazar(unsigned long peticion, int codigo)
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    m_rechazada = peticion;
    m_codigoRechazo = codigo;
}

void LineasModem::sinEsperaEnElNucleo(bool si)
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    m_sinEspera = si;
}

int LineasModem::lecturas() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_lecturas;
}

int LineasModem::esperas() const
{
    std::lock_guard<std::mutex> cerrojo(m_mutex);
    return m_esperas;
}

// The caller must hold m_mutex. Both lists grow together, so an entry and its time share one
// index.
void LineasModem::anotar(const char *que)
{
    m_peticiones << QLatin1String(que);
    m_instantes << m_reloj.elapsed();
}
