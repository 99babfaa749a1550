// Where a worker runs a long burst of steps: beside the main thread, or on
// a CPU of its own.
//
// Sharing a CPU, each step costs both threads a switch, a few microseconds
// a step; apart, both spin and a step costs a cache line's trip between
// CPUs, a fraction of that, while the other CPU is free. On a machine whose
// other CPUs are busy, apart is slower: the worker then waits for its turn
// there. So a burst that the two serve on one CPU is timed a while as it
// is, then the worker moves off the main thread's CPU and is timed again,
// and it stays apart only if that served steps in at most half the time:
// both spin, so only then does it cost no more CPU. A trial lost is tried
// again after ever more bursts. The worker gets its CPUs back when the
// burst ends, unless someone else has set them meanwhile (HilosSistema.h).
//
// The worker's alone: it lives in the worker's slot.
#pragma once

#include <chrono>
#include <cstdint>

class RepartoCpus {
public:
    // Before each step. otroEnSeguida: another step follows at once, so the
    // burst goes on. cpu: where the worker runs; cpuPrincipal: where the
    // main thread serves. Tells whether the worker's CPUs changed.
    bool antesDePaso(bool otroEnSeguida, int cpu, int cpuPrincipal);

private:
    bool devolver();

    // Steps per measure: enough to time, few against a burst of a USB
    // adapter's hundreds of bytes.
    static constexpr std::uint32_t kMedida = 32;

    std::uint32_t m_seguidos = 0; // announced steps so far in this burst
    bool m_midiendoJuntos = false;
    bool m_apartado = false;
    std::chrono::steady_clock::time_point m_inicio;
    std::chrono::steady_clock::duration m_juntos{};
    std::uint32_t m_saltar = 0; // long bursts to leave as they are before the next trial
    std::uint32_t m_castigo = 0; // how many the last lost trial set
};
