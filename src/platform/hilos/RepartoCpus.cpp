#include "RepartoCpus.h"

#include "HilosSistema.h"

#include <algorithm>

namespace {

using Reloj = std::chrono::steady_clock;

// A trial lost waits twice as many long bursts as the last one, up to this.
constexpr std::uint32_t kCastigoMaximo = 1024;

} // namespace

bool RepartoCpus::antesDePaso(bool otroEnSeguida, int cpu, int cpuPrincipal)
{
    if (!otroEnSeguida) {
        m_seguidos = 0;
        m_midiendoJuntos = false;
        return m_apartado && devolver();
    }
    ++m_seguidos;
    if (m_seguidos == kMedida) {
        // Apart already, or left as it is for a while: nothing to try.
        m_midiendoJuntos = cpu == cpuPrincipal && cpu >= 0;
        if (m_midiendoJuntos && m_saltar > 0) {
            --m_saltar;
            m_midiendoJuntos = false;
        }
        if (m_midiendoJuntos)
            m_inicio = Reloj::now();
    } else if (m_seguidos == 2 * kMedida && m_midiendoJuntos) {
        m_juntos = Reloj::now() - m_inicio;
        m_midiendoJuntos = false;
        // Moved at once: the system takes a running thread off a CPU it may no longer use.
        m_apartado = apartarDeCpu(cpuPrincipal);
        return m_apartado;
    } else if (m_seguidos == 3 * kMedida && m_apartado) {
        // The first steps apart wake the main thread's spin and warm the caches: not timed.
        m_inicio = Reloj::now();
    } else if (m_seguidos == 4 * kMedida && m_apartado) {
        if (2 * (Reloj::now() - m_inicio) <= m_juntos) {
            m_castigo = 0;
        } else {
            m_castigo = std::min(2 * m_castigo + 1, kCastigoMaximo);
            m_saltar = m_castigo;
            return devolver();
        }
    }
    return false;
}

bool RepartoCpus::devolver()
{
    devolverCpus();
    m_apartado = false;
    return true;
}
