#include "ServidorPasos.h"

#include "Despertador.h"

#include <chrono>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using Reloj = std::chrono::steady_clock;

// How long a worker spins for its step before it sleeps, and how long the
// main thread keeps looking for the next step: a byte stream asks again
// within a few microseconds.
constexpr auto kEsperaActiva = std::chrono::microseconds(30);
// At most this long per turn, so the event loop still paints and runs timers.
constexpr auto kTurnoMaximo = std::chrono::milliseconds(2);
// Reading the clock costs more than a turn of a spin on some virtual
// machines, so spins look at it only every so many turns.
constexpr unsigned kVueltasPorLectura = 32;

// One turn of a spin. It never gives the core away: on a busy machine a
// yield hands it to another process for a whole time slice, and a byte
// stream then crawls at one byte per slice; the spin's own limit is short.
void esperarUnPoco()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

} // namespace

ServidorPasos &ServidorPasos::instancia()
{
    // Never destroyed: worker threads may still reach it while statics are torn down.
    static ServidorPasos *const servidor = new ServidorPasos;
    return *servidor;
}

ServidorPasos::ServidorPasos() : m_hiloPrincipal(std::this_thread::get_id())
{
    m_despertador = new Despertador([this] { servirTurno(); });
}

int ServidorPasos::reservar()
{
    for (int i = 0; i < kRanuras; ++i) {
        bool libre = false;
        if (m_ranuras[i].ocupada.compare_exchange_strong(libre, true)) {
            int enUso = m_enUso.load();
            while (enUso < i + 1 && !m_enUso.compare_exchange_weak(enUso, i + 1)) {
            }
            return i;
        }
    }
    throw std::runtime_error("too many threads");
}

void ServidorPasos::liberar(int ranura)
{
    m_ranuras[ranura].estado.store(kLibre);
    m_ranuras[ranura].ocupada.store(false);
}

void ServidorPasos::ejecutar(int ranura, void (*paso)(void *), void *contexto)
{
    if (enHiloPrincipal()) {
        paso(contexto);
        return;
    }
    Ranura &r = m_ranuras[ranura];
    r.paso = paso;
    r.contexto = contexto;
    r.estado.store(kPendiente);
    // Store the step, then look whether the main thread listens: the main
    // thread stops listening, then looks at the slots once more. Between
    // the two, no step is left unseen.
    const bool escucha = m_escuchando.load();
    if (!escucha)
        llamarPrincipal();

    // A main thread that must first be woken takes longer than a spin lasts:
    // spinning then would only take a core from it on a busy machine.
    const auto limite = Reloj::now() + kEsperaActiva;
    for (unsigned vuelta = 1; escucha && r.estado.load(std::memory_order_acquire) != kHecho; ++vuelta) {
        if (vuelta % kVueltasPorLectura == 0 && Reloj::now() >= limite)
            break;
        esperarUnPoco();
    }
    if (r.estado.load(std::memory_order_acquire) != kHecho) {
        std::unique_lock<std::mutex> cerrojo(m_mutexDormir);
        int esperado = kPendiente;
        if (r.estado.compare_exchange_strong(esperado, kDurmiendo))
            m_cvDormir.wait(cerrojo, [&r] { return r.estado.load() == kHecho; });
    }
    r.estado.store(kLibre, std::memory_order_relaxed);
    if (r.excepcion) {
        std::exception_ptr e = std::move(r.excepcion);
        r.excepcion = nullptr;
        std::rethrow_exception(e);
    }
}

void ServidorPasos::llamarPrincipal()
{
    m_despertador->despertar();
    // A main thread inside esperar() sleeps on this, not on its event loop.
    std::lock_guard<std::mutex> cerrojo(m_mutexEspera);
    m_cvEspera.notify_all();
}

bool ServidorPasos::servirPendientes()
{
    bool servido = false;
    const int enUso = m_enUso.load();
    for (int i = 0; i < enUso; ++i) {
        Ranura &r = m_ranuras[i];
        const int estado = r.estado.load(std::memory_order_acquire);
        if (estado != kPendiente && estado != kDurmiendo)
            continue;
        try {
            r.paso(r.contexto);
        } catch (...) {
            r.excepcion = std::current_exception();
        }
        if (r.estado.exchange(kHecho) == kDurmiendo) {
            std::lock_guard<std::mutex> cerrojo(m_mutexDormir);
            m_cvDormir.notify_all();
        }
        servido = true;
    }
    return servido;
}

bool ServidorPasos::hayPendientes() const
{
    const int enUso = m_enUso.load();
    for (int i = 0; i < enUso; ++i) {
        const int estado = m_ranuras[i].estado.load();
        if (estado == kPendiente || estado == kDurmiendo)
            return true;
    }
    return false;
}

void ServidorPasos::servirTurno()
{
    m_escuchando.store(true);
    const auto inicio = Reloj::now();
    auto ultimo = inicio;
    unsigned servidos = 0;
    unsigned vacias = 0;
    for (;;) {
        if (servirPendientes()) {
            vacias = 0;
            if (++servidos % kVueltasPorLectura == 0) {
                ultimo = Reloj::now();
                if (ultimo - inicio > kTurnoMaximo)
                    break;
            }
        } else {
            if (vacias++ == 0)
                ultimo = Reloj::now();
            else if (vacias % kVueltasPorLectura == 0 && Reloj::now() - ultimo > kEsperaActiva)
                break;
            esperarUnPoco();
        }
    }
    m_escuchando.store(false);
    // A step stored while we stopped listening, or a stream cut by the turn's
    // limit: come back after the events that are waiting.
    if (hayPendientes())
        m_despertador->despertar();
}

void ServidorPasos::esperar(const std::function<bool()> &acabado)
{
    for (;;) {
        servirPendientes();
        std::unique_lock<std::mutex> cerrojo(m_mutexEspera);
        if (acabado())
            return;
        m_cvEspera.wait(cerrojo, [&] { return acabado() || hayPendientes(); });
    }
}

void ServidorPasos::avisarFin()
{
    std::lock_guard<std::mutex> cerrojo(m_mutexEspera);
    m_cvEspera.notify_all();
}
