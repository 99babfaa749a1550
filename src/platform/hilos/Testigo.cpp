#include "Testigo.h"

#include "HilosSistema.h"

void Testigo::soltarPrincipal()
{
    m_cupo = kCupo;
    m_estado.store(kLibre, std::memory_order_release);
}

void Testigo::tomarPrincipal()
{
    for (;;) {
        int estado = kLibre;
        if (m_estado.compare_exchange_strong(estado, kPrincipal, std::memory_order_acquire))
            return;
        // A worker runs a step: ask for the baton, unless it has just given it back.
        if (estado == kHilo && !m_estado.compare_exchange_strong(estado, kReclamado, std::memory_order_acquire))
            continue;
        break;
    }
    // Asleep at once: spinning for the step, even for a few microseconds,
    // measured slower (bench_pasos), and the worker may have lost its CPU.
    while (m_estado.load(std::memory_order_acquire) != kPrincipal)
        dormirMientras(m_estado, kReclamado);
}

bool Testigo::tomar()
{
    if (m_estado.load(std::memory_order_relaxed) != kLibre)
        return false;
    int estado = kLibre;
    if (!m_estado.compare_exchange_strong(estado, kHilo, std::memory_order_acquire))
        return false;
    if (m_cupo == 0) {
        soltar();
        return false;
    }
    --m_cupo;
    return true;
}

void Testigo::soltar()
{
    int estado = kHilo;
    if (m_estado.compare_exchange_strong(estado, kLibre, std::memory_order_release))
        return;
    // The main thread asked for it: straight to it.
    m_estado.store(kPrincipal, std::memory_order_release);
    despertarA(m_estado);
}
